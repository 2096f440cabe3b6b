#pragma once
// The host of the command line: the controls of the window are plain values set from
// the options, the log goes to standard output, Ctrl-C acts like "Arrêter", and the
// clock is a fake one so that a replay written to files does not wait between images.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include "cli/progress_bar.h"
#include "run/converter_state.h"
#include "run/host.h"

namespace trameline {

// While it lives, the first Ctrl-C (SIGINT), SIGTERM or SIGHUP only asks the run to
// stop (seen at the host's next pump point), so that the run ends as with "Arrêter"
// and puts its files in place; a second one ends the program as usual. A log that
// cannot be written (a closed pipe) no longer ends the program either: SIGPIPE is
// ignored and the host notes the failed write.
class InterruptStop {
 public:
  InterruptStop();
  ~InterruptStop();
  InterruptStop(const InterruptStop&) = delete;
  InterruptStop& operator=(const InterruptStop&) = delete;
  static bool Requested();
  static int Signal();    // the signal that asked for the stop, 0 if none
  static void Clear();    // for tests
  static void Request();  // what the signal handler does (for tests)
};

class CliHost : public Host {
 public:
  explicit CliHost(ConverterState& state);

  void SetTick(int id, bool ticked) { ticks_[id] = ticked; }
  // Log lines go to `out` (standard output by default); null keeps them quiet.
  void SetLogOutput(std::FILE* out) { logOut_ = out; }
  void SetProgressBar(ProgressBar* bar) { bar_ = bar; }
  // The answer to the questions before a run (--force).
  void SetAnswer(bool yes) { answer_ = yes; }
  // True once a log line could not be written in full; errno of that write.
  bool logLost() const { return logLost_; }
  int logError() const { return logError_; }
  // Called by RenderPreview while the preview's condition holds.
  void SetPreview(std::function<void()> preview) { preview_ = std::move(preview); }

  std::string ControlText(int id) override;
  void SetControlText(int id, std::string_view text) override;
  bool IsTicked(int id) override;
  void EnableControl(int, bool) override {}
  void ClearLog() override {}
  void AddLogLine(std::string_view line) override;
  void PumpOneMessage() override;
  void RenderPreview() override;
  // No real pause: each sleep moves the clock on by a whole image's pause.
  void PauseBriefly() override { tick_ += 50; }
  std::uint32_t TickCount() override { return tick_; }
  void ReportProgress(const RunProgress& progress) override;
  bool AskYesNo(std::string_view) override { return answer_; }

 private:
  ConverterState& state_;
  std::map<int, std::string> texts_;
  std::map<int, bool> ticks_;
  std::FILE* logOut_ = stdout;
  bool logIsTerminal_ = false;
  bool logLost_ = false;
  int logError_ = 0;
  bool answer_ = false;
  ProgressBar* bar_ = nullptr;
  std::function<void()> preview_;
  std::uint32_t tick_ = 0;
};

}  // namespace trameline
