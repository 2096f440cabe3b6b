#pragma once
// The main window as the host of a conversion run and a replay: controls by their
// dialog numbers, the log list, the preview, and the window's own event processing.
#include <QElapsedTimer>

#include "run/host.h"

namespace trameline {

class CConverterDlg;

class QtHost : public Host {
 public:
  explicit QtHost(CConverterDlg& window) : window_(window) {}

  void AddLogLine(std::string_view line) override;
  std::string ControlText(int id) override;
  void SetControlText(int id, std::string_view text) override;
  bool IsTicked(int id) override;
  void EnableControl(int id, bool enable) override;
  void ClearLog() override;
  // Qt gives no way to take exactly one event from the queue: this dispatches the
  // events pending now, in one pass, and returns without waiting for more; within
  // PumpInterval of the last pass it returns at once.
  void PumpOneMessage() override;
  static constexpr int PumpInterval = 4;  // milliseconds
  void RenderPreview() override;
  void PauseBriefly() override;
  std::uint32_t TickCount() override;
  void ReportProgress(const RunProgress& progress) override;
  void ReportReplayProgress(long long bytesDone, long long bytesTotal, int images) override;
  void StartReplaySound() override;
  // A question box whose default button is "Non".
  bool AskYesNo(std::string_view question) override;

 private:
  CConverterDlg& window_;
  QElapsedTimer sincePump_;
};

}  // namespace trameline
