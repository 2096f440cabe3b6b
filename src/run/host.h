#pragma once
// What the driver and the replay need of the program around them: the window, the
// command line and the tests are three hosts of the same code.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/log_sink.h"

namespace trameline {

// Controls are named by their dialog numbers.
enum ControlId : int {
  IdSizeCpc = 1001,
  IdSizeOriginal = 1002,
  IdKeepRatioLower = 1003,
  IdKeepRatioUpper = 1004,
  IdThresholdEdit = 1005,
  IdThresholdSlider = 1006,
  IdNoDither = 1007,
  IdDither1 = 1008,
  IdDither2 = 1009,
  IdDither3 = 1010,
  IdMatrix2 = 1011,
  IdMatrix3 = 1012,
  IdLevelEdit = 1013,
  IdLevelSlider = 1014,
  IdSourceButton = 1015,
  IdSourceEdit = 1016,
  IdFirstFrameEdit = 1017,
  IdLastFrameEdit = 1018,
  IdDestButton = 1019,
  IdDestEdit = 1020,
  IdStartButton = 1021,
  IdStopButton = 1022,
  IdShowImagesCheck = 1023,
  IdLogList = 1024,
  IdReplayButton = 1025,
  IdAutoStopCheck = 1026,
  IdUseNCheck = 1027,
  IdLossyCheck = 1030,
  IdImageLabel = 1031,
  IdAutoDetectCheck = 1033,
  IdMode0 = 1034,
  IdMode1 = 1035,
  IdMode2 = 1036,
  IdModeText = 1037,
  IdSemiGraphicsCheck = 1038,
  IdLearnedGlyphsCheck = 1039,  // "Motifs appris du film"
  IdFitCheck = 1070,            // "Tout le film dans le CPC" (past the window's own ids)
  IdSoundCheck = 1072,          // "Son": the soundtrack too (past the window's own ids)
};

// Where a run stands after a logged frame, for hosts that show progress.
struct RunProgress {
  int frameNumber = 0;      // sample number j just logged
  int rangeStart = 0;       // first frame of this stream's range that is converted
  int rangeEnd = 0;         // one past the last (the stream's end or last + 1)
  int framesConverted = 0;  // over the whole run
  int totalPacked = 0;      // bytes handed to the bank writer
};

// The share of the CPC's memory that the log and the progress bar show after a frame:
// totalPacked × 100 / 107503 in integers. 107503 is only the divisor of that
// percentage, not the room of the banks: within the bank limits the five banks hold at
// most 41952 + 4 × 16381 = 107476 bytes of records, so the last frame of a run that
// fills them shows 99 %.
constexpr int CpcMemoryPercentDivisor = 107503;
constexpr int CpcMemoryPercent(int totalPacked) {
  return static_cast<int>(static_cast<long long>(totalPacked) * 100 / CpcMemoryPercentDivisor);
}

class Host : public LogSink {
 public:
  // Text of an edit or label (at most the given length is read).
  virtual std::string ControlText(int id) = 0;
  virtual void SetControlText(int id, std::string_view text) = 0;
  virtual bool IsTicked(int id) = 0;  // the checkbox or radio
  virtual void EnableControl(int id, bool enable) = 0;
  virtual void ClearLog() = 0;
  // Takes at most one pending window message and dispatches it; never waits.
  virtual void PumpOneMessage() = 0;
  // Shows currentFrame as the CPC would, when the preview's condition holds.
  virtual void RenderPreview() = 0;
  // A short pause while the replay waits for its next image's time: 1 ms in the window;
  // a host without a real clock moves TickCount on instead.
  virtual void PauseBriefly() = 0;
  virtual std::uint32_t TickCount() = 0;  // milliseconds, wraps
  // Called after every logged frame of a run; the window has no use for it.
  virtual void ReportProgress(const RunProgress&) {}
  // Called after every image of a replay: the bytes of the bank files played so far of
  // all there are, and the images shown.
  virtual void ReportReplayProgress(long long /*bytesDone*/, long long /*bytesTotal*/,
                                    int /*images*/) {}
  // Called once, as a replay of banks that carry sound shows its first image: the host
  // starts their sound now, so that it plays with the pictures the replay paces by the
  // CPC's clock from then on.
  virtual void StartReplaySound() {}
  // A yes/no question before a run starts (earlier files that are read-only). The
  // answer without a user to ask is the safe one: no.
  virtual bool AskYesNo(std::string_view /*question*/) { return false; }
};

}  // namespace trameline
