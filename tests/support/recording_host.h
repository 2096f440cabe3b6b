#pragma once
// A host for the tests of the driver and the replay: the controls are plain maps with
// the window's defaults, every log line is kept, a hook runs at each pump point (to
// press "Arrêter" there), previews are counted and can keep a copy of the screen, and
// the clock is a fake one that each sleep moves on.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "run/converter_state.h"
#include "run/host.h"
#include "run/run_controls.h"

namespace trameline::testhost {

class RecordingHost : public Host {
 public:
  explicit RecordingHost(ConverterState& state) : state_(state) {
    ticks[IdShowImagesCheck] = true;
    ticks[IdAutoStopCheck] = true;
    ticks[IdAutoDetectCheck] = true;
    texts[IdFirstFrameEdit] = "0";
    texts[IdLastFrameEdit] = "9999";
    texts[IdImageLabel] = "Nb Images : 0";
  }

  std::string ControlText(int id) override { return texts[id]; }
  void SetControlText(int id, std::string_view text) override { texts[id].assign(text); }
  bool IsTicked(int id) override { return ticks[id]; }
  void EnableControl(int id, bool enable) override { enabled[id] = enable; }
  void ClearLog() override {
    log.clear();
    ++clears;
  }
  void AddLogLine(std::string_view line) override {
    log.emplace_back(line);
    if (onLog) onLog(log.back());
  }
  void PumpOneMessage() override {
    ++pumps;
    if (onPump) onPump(pumps);
  }
  void RenderPreview() override {
    ++previews;
    previewTicks.push_back(tick);
    if (keepShownFrames && PreviewShows(state_, *this)) {
      shownFrames.push_back(state_.currentFrame);
      shownPens.push_back(state_.pens);
    }
  }
  void PauseBriefly() override {
    ++sleeps;
    tick += tickPerSleep;
  }
  std::uint32_t TickCount() override { return tick; }
  void ReportProgress(const RunProgress& progress) override { lastProgress = progress; }
  void StartReplaySound() override { soundStartTicks.push_back(tick); }
  bool AskYesNo(std::string_view question) override {
    questions.emplace_back(question);
    return answer;
  }

  // The log lines that start with `prefix`.
  std::vector<std::string> LinesStartingWith(const std::string& prefix) const {
    std::vector<std::string> lines;
    for (const std::string& line : log) {
      if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    }
    return lines;
  }

  std::map<int, std::string> texts;
  std::map<int, bool> ticks;
  std::map<int, bool> enabled;
  std::vector<std::string> log;
  int clears = 0;
  int pumps = 0;
  int previews = 0;
  std::vector<std::uint32_t> previewTicks;     // the clock at every preview
  std::vector<std::uint32_t> soundStartTicks;  // and at every start of a replay's sound
  int sleeps = 0;
  std::function<void(int pumpNumber)> onPump;
  std::function<void(const std::string& line)> onLog;
  bool answer = false;  // to every question
  std::vector<std::string> questions;
  bool keepShownFrames = false;
  std::vector<CellFrame> shownFrames;
  std::vector<Pens> shownPens;  // with keepShownFrames: the pens each was shown in
  std::uint32_t tick = 1000;
  std::uint32_t tickPerSleep = 1;
  RunProgress lastProgress;

 private:
  ConverterState& state_;
};

}  // namespace trameline::testhost
