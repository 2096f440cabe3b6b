#include "run/conversion_driver.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "coding/frame_differencer.h"
#include "coding/frame_record.h"
#include "coding/player_cost.h"
#include "common/decimal_text.h"
#include "common/output_set.h"
#include "cpc/bank_writer.h"
#include "cpc/cpc_file_sizes.h"
#include "cpc/program_image.h"
#include "cpc/run_disc.h"
#include "image/conversion/cell_conversion.h"
#include "image/conversion/glyph_conversion.h"
#include "image/conversion/glyph_tables.h"
#include "run/frame_placement.h"
#include "run/picture_cells.h"
#include "run/run_checks.h"
#include "run/run_controls.h"
#include "run/run_glyphs.h"
#include "run/run_sound.h"
#include "run/run_summary.h"
#include "run/time_sampler.h"

namespace trameline {
namespace {

constexpr int StreamIndexCount = 256;
constexpr std::int64_t RecordPeriodUs = 40000;  // the player shows a record 40 ms at least

// The range edits' text is read into a 128-byte buffer.
constexpr std::size_t RangeTextLength = 127;

void SetDecimalText(Host& host, int id, int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  host.SetControlText(id, text);
}

// The counters of one run and the text buffers its lines are formed in.
struct RunCounters {
  int framesConverted = 0;
  int totalPacked = 0;
  bool autoStopped = false;
  int framesInRange = 0;
  int framesUndecoded = 0;  // samples of the range that did not decode
  bool writeFailed = false;
  bool lastBank = false;
  char line[96];
  char label[32];
  // For the run summary.
  int pictures = 0;           // records of a newly converted picture
  double frameRate = 0;       // the first stream's
  double coveredSeconds = 0;  // source time the records cover, over every stream
  bool lastAppended = false;  // the last record went to the banks
  // Keeping time: the player's clock as the cost model predicts it.
  PlayerClock clock{CalibratedPlayerCost()};
  // The player's time for the run's table: a learned table may keep more scan-line
  // pages than the mode's own, and each page costs drawing time.
  PlayerCostRow costRow;
  std::int64_t slotUs = 0;  // the last record's CPC time
  std::uint8_t costScratch[RecordBufferSize];
  // The sound: read at the first record, from the picture shown then.
  bool soundWanted = false;
  RunSound sound;
  VideoStream* soundStream = nullptr;  // the first stream's
  double shownTime = 0;                // source time of the picture in the WorkImage
  double recordSeconds = 0.04;         // source time a record stands for
  double soundSeconds = 0;             // of the range, and a little more
  int slots = 0;                       // picture records appended
};

// Before the first record, the sound head of bank 0; before every picture record, the
// 'S' records due. A soundtrack that cannot be read leaves the sound silent.
bool AppendSoundBefore(ConverterState& state, Host& host, OutputSet& outputs, RunCounters& run) {
  if (!run.sound.active()) {
    if (run.soundStream == nullptr ||
        !run.sound.Begin(*run.soundStream, run.shownTime, run.recordSeconds, run.soundSeconds)) {
      host.AddLogLine("Son : la piste son ne se lit pas, le son reste muet.");
      run.sound.BeginWith({}, run.recordSeconds);
    }
    const std::vector<std::uint8_t> head = run.sound.Head();
    state.bankWriter.SetBank0Head(head.data(), static_cast<int>(head.size()));
    run.totalPacked += static_cast<int>(head.size());
  }
  return run.sound.AppendBefore(run.slots, state.bankWriter, outputs, host, &run.totalPacked);
}

// The CPC time of the record just appended (and of a bank end before it when the record
// began a bank), as the player's cost model predicts it.
std::int64_t PredictSlotUs(const ConverterState& state, RunCounters& run, int bankBefore,
                           std::uint16_t length) {
  double us = 0;
  if (state.bankWriter.CurrentBankNumber() != bankBefore)
    us += run.clock.Slot(PredictWorkUs(run.costRow, BankEndFeatures()));
  PlayerCostFeatures features;
  const double work =
      RecordCostFeatures(state.recordChooser.packedRecord(), length, features, run.costScratch)
          ? PredictWorkUs(run.costRow, features)
          : 0;
  us += run.clock.Slot(work);
  return static_cast<std::int64_t>(std::llround(us));
}

// Appends the record just chosen to the banks, then applies the auto-stop and the last
// bank's stop, or logs the frame, counts it and reports the progress; the converted
// screen becomes the previous one.
void AppendChosenRecord(ConverterState& state, Host& host, OutputSet& outputs, int j,
                        RunCounters& run, const RunProgress& range, const RecordChoice& choice,
                        bool newPicture) {
  const ConversionSettings& s = state.settings;
  run.lastAppended = false;
  if (run.soundWanted && !AppendSoundBefore(state, host, outputs, run)) {
    run.writeFailed = true;
    state.stopRequested = true;
    return;
  }
  const int bankBefore = state.bankWriter.CurrentBankNumber();
  if (!state.bankWriter.AppendRecord(state.recordChooser.packedRecord(), choice.length, outputs,
                                     host) ||
      state.bankWriter.writeFailed()) {
    // A bank file could not be written: the writer has logged the file and the reason
    // once. The run ends here with its statistics; the record is not counted.
    run.writeFailed = true;
    state.stopRequested = true;
    return;
  }
  run.totalPacked += choice.length;
  run.lastAppended = true;
  ++run.slots;
  if (s.recordRate > 0 && s.keepTime)
    run.slotUs = PredictSlotUs(state, run, bankBefore, choice.length);

  if (host.IsTicked(IdAutoStopCheck) && state.bankWriter.CurrentBankNumber() >= PlayerBankCount) {
    state.stopRequested = true;
    run.autoStopped = true;
  } else if (state.bankWriter.CurrentBankNumber() > HighestBankNumber) {
    // As with the auto-stop, the bank this record opened is not written.
    state.stopRequested = true;
    run.lastBank = true;
    host.AddLogLine("Arr\u00eat apr\u00e8s la banque " + std::to_string(HighestBankNumber) +
                    " : la relecture ne lit pas plus de " + std::to_string(HighestBankNumber + 1) +
                    " banques.");
  } else {
    std::snprintf(run.line, sizeof run.line, "Image n\u00b0%d : %c %4d (%d - %d%%)", j, choice.kind,
                  static_cast<int>(choice.length), run.totalPacked,
                  CpcMemoryPercent(run.totalPacked));
    switch (choice.kind) {
      case 'O':
        ++state.countO;
        break;
      case 'D':
        ++state.countD;
        break;
      case 'I':
        ++state.countI;
        break;
      case 'N':
        ++state.countN;
        break;
      default:
        break;
    }
    host.AddLogLine(run.line);
    ++run.framesConverted;
    if (newPicture) ++run.pictures;
    std::snprintf(run.label, sizeof run.label, "Nb Images : %d", run.framesConverted);
    host.SetControlText(IdImageLabel, run.label);
    RunProgress progress = range;
    progress.frameNumber = j;
    progress.framesConverted = run.framesConverted;
    progress.totalPacked = run.totalPacked;
    host.ReportProgress(progress);
  }
  host.PumpOneMessage();
  state.previousFrame = state.currentFrame;
}

// Converts the picture placed in the WorkImage into cells, shows it, codes it against
// the previous screen and appends the record.
void ConvertOneFrame(ConverterState& state, Host& host, OutputSet& outputs, int j, RunCounters& run,
                     const RunProgress& range) {
  std::uint8_t* bits = state.workImage->bits;
  std::uint8_t* current = state.currentFrame.data();
  const ConversionSettings& s = state.settings;
  // With learned glyphs the first picture of the run takes its nearest glyphs freely,
  // the others against the glyph each cell shows.
  const std::uint8_t* previous = nullptr;
  if (state.glyphs.learned && state.glyphs.picturesConverted++ > 0) {
    previous = state.previousFrame.data();
  }
  ConvertRunPicture(state, bits, current, s.picture, host.IsTicked(IdSemiGraphicsCheck), previous);
  host.PumpOneMessage();
  host.RenderPreview();

  const bool useN = host.IsTicked(IdUseNCheck);
  const bool lossy = host.IsTicked(IdLossyCheck);
  const std::uint16_t runLength = DiffFrames(current, state.previousFrame.data(), state.runList,
                                             state.nRecordBuffer, lossy, useN);
  host.PumpOneMessage();

  const RecordChoice choice = state.recordChooser.ChooseRecord(runLength, useN, current,
                                                               state.runList, state.nRecordBuffer);
  AppendChosenRecord(state, host, outputs, j, run, range, choice, true);
}

// A record that holds the picture on the screen for one more period: 'I'.
void HoldPicture(ConverterState& state, Host& host, OutputSet& outputs, int j, RunCounters& run,
                 const RunProgress& range) {
  const bool useN = host.IsTicked(IdUseNCheck);
  const RecordChoice choice = state.recordChooser.ChooseRecord(0, useN, state.currentFrame.data(),
                                                               state.runList, state.nRecordBuffer);
  host.PumpOneMessage();
  AppendChosenRecord(state, host, outputs, j, run, range, choice, false);
}

// The samples of one stream by presentation time: every sample from the stream's start
// is decoded; before a picture is drawn into the WorkImage, the records due before its
// time show the picture drawn there before it (converted once, then held with 'I').
void ConvertStreamByTime(ConverterState& state, Host& host, OutputSet& outputs, VideoStream& stream,
                         RunCounters& run, const RunProgress& range, int first, int last) {
  const FrameFormat format = stream.Format();
  const int start = stream.FirstSample();
  const long long endWide = static_cast<long long>(start) + stream.Length();
  const int end = endWide > INT_MAX ? INT_MAX : static_cast<int>(endWide);
  const double frameRate = stream.FrameRate() > 0 ? stream.FrameRate() : 1e6 / RecordPeriodUs;
  TimeSampler sampler(state.settings.recordRate);
  const bool keepTime = state.settings.keepTime;
  int shownJ = -1;      // the picture in the WorkImage
  int convertedJ = -1;  // the picture currentFrame holds
  double previousTime = -1.0;
  auto giveDueRecords = [&] {
    while (!state.stopRequested && sampler.RecordDue()) {
      if (shownJ == convertedJ) {
        HoldPicture(state, host, outputs, shownJ, run, range);
      } else {
        ConvertOneFrame(state, host, outputs, shownJ, run, range);
        convertedJ = shownJ;
      }
      if (!run.lastAppended) break;
      sampler.RecordDone(keepTime ? run.slotUs : RecordPeriodUs);
    }
  };
  // j < end <= INT_MAX, so ++j cannot wrap.
  for (int j = start; j < end && !state.stopRequested && j <= last; ++j) {
    // A sample that does not decode leaves the last picture on, as it does in order.
    if (!stream.DecodeNext()) {
      if (j >= first) ++run.framesUndecoded;
      continue;
    }
    if (j < first) {
      DrawSourceFrame(stream, format, state.workImage->bits, state.settings);
      continue;
    }
    // Pictures without a time are taken as evenly spaced.
    double time = stream.PictureTime();
    if (time < 0) time = (j - start) / frameRate;
    sampler.PictureAt(time);
    giveDueRecords();
    if (state.stopRequested) break;
    DrawSourceFrame(stream, format, state.workImage->bits, state.settings);
    shownJ = j;
    previousTime = time;
    if (run.slots == 0) run.shownTime = time;
  }
  // The last picture lasts one frame of the stream's rate.
  if (shownJ >= 0 && !state.stopRequested) {
    sampler.PictureAt(previousTime + 1.0 / frameRate);
    giveDueRecords();
  }
  run.coveredSeconds += sampler.CoveredSeconds();
}

// Every sample of one stream from its start, converting those of the range.
void ConvertStream(ConverterState& state, Host& host, OutputSet& outputs, VideoStream& stream,
                   RunCounters& run) {
  const FrameFormat format = stream.Format();
  const int start = stream.FirstSample();
  const long long endWide = static_cast<long long>(start) + stream.Length();
  const int end = endWide > INT_MAX ? INT_MAX : static_cast<int>(endWide);
  int first = start;
  int last = end;
  if (host.IsTicked(IdAutoDetectCheck)) {
    SetDecimalText(host, IdFirstFrameEdit, start);
    SetDecimalText(host, IdLastFrameEdit, end);
  } else {
    first = DecimalValue(host.ControlText(IdFirstFrameEdit), RangeTextLength);
    last = DecimalValue(host.ControlText(IdLastFrameEdit), RangeTextLength);
  }
  RunProgress range;
  range.rangeStart = first > start ? first : start;
  range.rangeEnd = last < end ? last + 1 : end;
  if (range.rangeEnd > range.rangeStart) run.framesInRange += range.rangeEnd - range.rangeStart;

  const double frameRate = stream.FrameRate();
  if (run.frameRate == 0) run.frameRate = frameRate;
  if (run.soundWanted && !run.sound.active()) {
    // Two sound frames a record: a record stands for a source frame, or 40 ms by time.
    const double rate = frameRate > 0 ? frameRate : 25.0;
    run.soundStream = &stream;
    run.recordSeconds = state.settings.recordRate > 0 ? 0.04 : 1.0 / rate;
    run.soundSeconds = (range.rangeEnd - range.rangeStart) / rate + 2.0;
  }
  if (state.settings.recordRate > 0) {
    ConvertStreamByTime(state, host, outputs, stream, run, range, first, last);
    run.soundStream = nullptr;  // the stream ends here
    return;
  }
  const int convertedBefore = run.framesConverted;
  // j < end <= INT_MAX, so ++j cannot wrap.
  for (int j = start; j < end && !state.stopRequested && j <= last; ++j) {
    const bool decoded = PlaceSourceFrame(stream, format, state.workImage->bits, state.settings);
    if (j < first) continue;
    if (run.soundWanted && run.slots == 0) {
      const double time = stream.PictureTime();
      run.shownTime = time >= 0 ? time : (j - start) / (frameRate > 0 ? frameRate : 25.0);
    }
    if (!decoded) ++run.framesUndecoded;
    ConvertOneFrame(state, host, outputs, j, run, range);
  }
  run.coveredSeconds +=
      (run.framesConverted - convertedBefore) / (frameRate > 0 ? frameRate : 1e6 / RecordPeriodUs);
  run.soundStream = nullptr;  // the stream ends here
}

void LogStatistics(const ConverterState& state, Host& host, const RunCounters& run) {
  char text[64];
  std::snprintf(text, sizeof text, "Nombre d'images converties : %d", run.framesConverted);
  host.AddLogLine(text);
  if (run.framesConverted == 0) return;
  std::snprintf(text, sizeof text, "Nombre d'images O : %d", state.countO);
  host.AddLogLine(text);
  std::snprintf(text, sizeof text, "Nombre d'images D : %d", state.countD);
  host.AddLogLine(text);
  std::snprintf(text, sizeof text, "Nombre d'images I : %d", state.countI);
  host.AddLogLine(text);
  std::snprintf(text, sizeof text, "Nombre d'images N : %d", state.countN);
  host.AddLogLine(text);
  std::snprintf(text, sizeof text, "Taille moyenne image : %d",
                run.totalPacked / run.framesConverted);
  host.AddLogLine(text);
  if (run.sound.active() && run.slots > 0) {
    std::snprintf(text, sizeof text, "Son : %d octets, %d octets par seconde",
                  run.sound.soundBytes(),
                  static_cast<int>(run.sound.soundBytes() / (run.slots * 0.04)));
    host.AddLogLine(text);
  }
}

// Writes the rest of the run's files and puts the set in place when the run converted
// at least one frame and wrote every file; otherwise the earlier files stay as they
// were. Gives the failure sentence ("" when the files are in place).
std::string EndOutputSet(ConverterState& state, Host& host, OutputSet& outputs, RunCounters& run,
                         SnapshotSource* snapshots) {
  const bool complete = !run.writeFailed && run.framesConverted > 0;
  if (complete && !run.autoStopped && !run.lastBank) {
    state.bankWriter.FlushBank(outputs, host);
    if (state.bankWriter.writeFailed()) run.writeFailed = true;
  }
  if (!run.writeFailed && run.framesConverted > 0) {
    RunSummary summary;
    summary.sourceFrameRate = run.frameRate;
    summary.recordRate = state.settings.recordRate;
    summary.keepTime = state.settings.recordRate > 0 && state.settings.keepTime;
    summary.records = run.framesConverted;
    summary.pictures = run.pictures;
    summary.sourceSeconds = run.coveredSeconds;
    summary.predictedSeconds = run.clock.nowUs() / 1e6;
    summary.source = SummarySourcePath(state.settings.sourcePath);
    if (!WriteRunSummary(outputs, summary, host)) run.writeFailed = true;
  }
  // The disc image gathers what the player needs, once every bank of the run is written;
  // the snapshot holds the machine that has loaded them.
  if (!run.writeFailed && run.framesConverted > 0 && state.writeDiscImage) {
    if (!WriteRunDisc(outputs, host)) {
      run.writeFailed = true;
    } else if (snapshots != nullptr && state.writeSnapshot &&
               !WriteRunSnapshot(outputs, *snapshots, host, state.snapshotVersion)) {
      run.writeFailed = true;
    }
  }
  if (run.writeFailed) {
    outputs.Abandon();
    const std::string what =
        outputs.lastFailure().empty() ? outputs.destPath() : outputs.lastFailure();
    return "Erreur \u00e9criture " + what +
           " : les fichiers pr\u00e9c\u00e9dents sont gard\u00e9s.";
  }
  if (run.framesConverted == 0) {
    outputs.Abandon();
    return "Aucune image n'a \u00e9t\u00e9 convertie : les fichiers pr\u00e9c\u00e9dents sont "
           "gard\u00e9s.";
  }
  std::string reason;
  if (!outputs.Commit(reason)) {
    run.writeFailed = true;
    host.AddLogLine("Erreur \u00e9criture " + reason);
    const char* left =
        outputs.commitFailure() == CommitFailure::EarlierKept
            ? "les fichiers pr\u00e9c\u00e9dents sont gard\u00e9s."
        : outputs.commitFailure() == CommitFailure::Mixed
            ? "les fichiers de la destination m\u00ealent deux conversions, convertissez \u00e0 "
              "nouveau."
            : "la conversion suivante finira de le faire.";
    return "Les fichiers n'ont pas pu \u00eatre mis en place (" + reason + ") : " + left;
  }
  return {};
}

// A run refused before anything is read or written: the log has the Part's lines for
// a source that does not open, else the reason. Gives the reason.
std::string RefuseRun(ConverterState& state, Host& host, const RunCheck& check) {
  if (check.aboutSource) {
    host.AddLogLine("Erreur ouverture " + state.settings.sourcePath);
    host.AddLogLine("Nombre d'images converties : 0");
  } else {
    host.AddLogLine(check.failure);
  }
  return check.failure;
}

// The lock, the source among the outputs, read-only earlier files: "" when the run may go on.
std::string BeginOutputSet(Host& host, OutputSet& outputs, const std::string& source,
                           bool& declined) {
  std::string refusal = outputs.Begin(source);
  if (!refusal.empty()) return refusal;
  const std::vector<std::string> readOnly = outputs.ReadOnlyFiles();
  if (readOnly.empty()) return {};
  const std::string files = readOnly.size() > 1
                                ? readOnly.front() + " et " + std::to_string(readOnly.size() - 1) +
                                      " autre(s) fichier(s) de la destination"
                                : readOnly.front();
  if (host.AskYesNo(files + " : en lecture seule. Remplacer quand m\u00eame ?")) return {};
  declined = true;
  return files + " : en lecture seule, rien n'est remplac\u00e9 (--force pour remplacer).";
}

}  // namespace

RunOutcome RunConversion(ConverterState& state, Host& host, VideoLibrary& video,
                         SnapshotSource* snapshots) {
  RunOutcome outcome;
  state.stopRequested = false;
  SetRunButtons(host, true);
  RunCounters run;
  state.bankWriter.ResetBanks();
  state.previousFrame.fill(0);
  state.currentFrame.fill(0);
  host.ClearLog();
  state.settings.sourcePath = host.ControlText(IdSourceEdit);
  state.settings.destPath = host.ControlText(IdDestEdit);
  state.countI = state.countD = state.countO = state.countN = 0;
  state.glyphs.learned = false;
  host.AddLogLine("Examen du fichier animation en cours...");
  WarnIfBankNameUnusable(state.settings.destPath, host);

  // Nothing is read or written before the checks: the paths, the source as a video,
  // then the output set (the lock, the source among the outputs, read-only files).
  const std::string& source = state.settings.sourcePath;
  RunCheck check = CheckRunPaths(source, state.settings.destPath);
  std::unique_ptr<VideoFile> file;
  if (check.failure.empty()) {
    // Without a WorkImage (a host whose set-up failed) no frame can be placed: the run
    // ends as if the source could not be opened.
    file = state.workImage ? video.Open(source) : nullptr;
    if (!file) check = {SourceNotVideoText(source), true};
  }
  OutputSet outputs(state.settings.destPath);
  if (check.failure.empty())
    check.failure = BeginOutputSet(host, outputs, source, outcome.declined);
  if (!check.failure.empty()) {
    outcome.refused = true;
    outcome.failure = RefuseRun(state, host, check);
    SetRunButtons(host, false);
    return outcome;
  }

  outcome.sourceOpened = true;
  // Glyphs learned from the clip replace the mode's table in the program image.
  if (host.IsTicked(IdLearnedGlyphsCheck)) LearnRunGlyphs(state, host, video);
  const bool sound = state.settings.sound || host.IsTicked(IdSoundCheck);
  run.soundWanted = sound && file->HasSoundtrack();
  if (sound && !run.soundWanted)
    host.AddLogLine("Son : la source n'a pas de piste son, la conversion se fait sans son.");
  run.costRow = state.glyphs.learned
                    ? CostRowForPages(CalibratedPlayerCost(), GlyphTablePages(state.glyphs.table))
                    : CostRowOfMode(CalibratedPlayerCost(), state.settings.screenMode);
  // The mode and inks of the start of the run go to the CPC; later changes only
  // affect the conversion of the following frames.
  if (WriteProgramImage(outputs, host, state.settings.screenMode, state.pens.penInks,
                        state.glyphs.learned ? state.glyphs.table : CurrentGlyphTable(),
                        run.soundWanted) == 0) {
    run.writeFailed = true;  // logged with its reason; no frame is read
  } else {
    for (int i = 0; i < StreamIndexCount; ++i) {
      std::unique_ptr<VideoStream> stream = file->OpenVideoStream(i);
      if (!stream) continue;
      // Once stopped, the remaining streams are still opened but none of their frames
      // is read.
      ConvertStream(state, host, outputs, *stream, run);
    }
  }

  // The bank the last record went to, before the end fills the player's banks.
  outcome.lastBankNumber = state.bankWriter.CurrentBankNumber();
  LogStatistics(state, host, run);
  outcome.failure = EndOutputSet(state, host, outputs, run, snapshots);
  SetRunButtons(host, false);

  outcome.autoStopped = run.autoStopped;
  outcome.lastBankReached = run.lastBank;
  outcome.stoppedByUser =
      state.stopRequested && !run.autoStopped && !run.lastBank && !run.writeFailed;
  outcome.framesConverted = run.framesConverted;
  outcome.framesInRange = run.framesInRange;
  outcome.framesUndecoded = run.framesUndecoded;
  outcome.totalPacked = run.totalPacked;
  outcome.sourceFrameRate = run.frameRate;
  outcome.writeFailed = run.writeFailed;
  return outcome;
}

}  // namespace trameline
