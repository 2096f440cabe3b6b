#include "run/conversion_driver.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "coding/frame_differencer.h"
#include "coding/frame_record.h"
#include "coding/lz_packer.h"
#include "coding/lz_unpacker.h"
#include "coding/player_cost.h"
#include "common/decimal_text.h"
#include "cpc/bank_writer.h"
#include "cpc/blended_inks.h"
#include "cpc/cpc_file_sizes.h"
#include "cpc/output_set.h"
#include "cpc/palette_record.h"
#include "cpc/program_image.h"
#include "cpc/run_disc.h"
#include "image/colour_error.h"
#include "image/conversion/cell_conversion.h"
#include "image/conversion/cell_distances.h"
#include "image/conversion/cell_drawing.h"
#include "image/conversion/glyph_conversion.h"
#include "image/conversion/glyph_tables.h"
#include "run/fit_plan.h"
#include "run/fit_sound.h"
#include "run/frame_placement.h"
#include "run/picture_cells.h"
#include "run/picture_reader.h"
#include "run/run_checks.h"
#include "run/run_controls.h"
#include "run/run_glyphs.h"
#include "run/run_sound.h"
#include "run/run_status.h"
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
  int framesDecoded = 0;    // and that did
  bool writeFailed = false;
  bool lastBank = false;
  bool outOfMemory = false;             // the video input ran out of memory: the run ends
  const VideoLibrary* video = nullptr;  // asked after each sample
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
  // Inks per scene.
  int streamIndex = 0;        // of the stream being converted
  std::size_t nextScene = 1;  // the first scene's inks are the program image's
  bool scenePairs = false;    // blended inks per scene: 'P' records of both tables
  // With sound the sound head holds the code for the inks, and the first scene's 'P'
  // goes right behind it.
  SoundInks soundInks = SoundInks::None;
  bool firstPaletteDue = false;
  // The sound: read at the first record, from the picture shown then.
  bool soundWanted = false;
  // Pictures left out to keep time (--sync): not with sound, whose player times its
  // records from the pass's start (below).
  bool keepTime = false;
  // With sound (and no plan): the player's clock as the cost model predicts it. Picture
  // record k starts at k slots from the pass's start, or once the work before it is done;
  // a picture whose record would start more than a slot behind is held instead, so that
  // the CPC catches up and the 'S' records between the pictures stay ahead of the sound.
  bool soundTime = false;
  double soundNowUs = 0;  // the end of the last record's work
  int soundHeld = 0;      // pictures held to keep to the sound's clock
  RunSound sound;
  VideoStream* soundStream = nullptr;  // the first stream's
  double shownTime = 0;                // source time of the picture in the WorkImage
  double recordSeconds = 0.04;         // source time a record stands for
  double soundSeconds = 0;             // of the range, and a little more
  int slots = 0;                       // picture records appended
  // With --fit: the records were planned; the summary takes the plan's clock.
  bool fitted = false;
  double fitRate = 0;
  double fitClipUs = 0;
  double fitFirstPictureUs = 0;
  // With --fit and sound: the sound coded before the plan, written as planned.
  std::unique_ptr<FitSoundStream> fitSound;
  int fitSoundBytes = 0;  // the head's frames and the 'S' records written
};

// With --fit ("Tout le film dans le CPC"), the first pass: every sample of the range
// converted into the screen it would show, and a measure of how near those screens come
// to their source pictures.
struct FitTargets {
  double rate = 25;  // samples a second
  std::vector<CellFrame> targets;
  std::vector<int> frames;  // the source frame of each
  std::vector<std::uint8_t> newPicture;
  std::vector<int> sceneOf;  // with inks per scene: the scene each is converted in
  PictureError targetError;  // of every MeasureEvery-th new picture
  std::unique_ptr<WorkImage> source;
  std::unique_ptr<WorkImage> drawn;
  int newPictures = 0;
  static constexpr int MeasureEvery = 50;
  // The soundtrack from sample 0's source time on, read at the end of the first stream.
  double firstSeconds = -1;
  bool soundTried = false;
  bool soundRead = false;
  std::vector<float> soundSamples;
};

void AppendPalette(ConverterState& state, Host& host, OutputSet& outputs, RunCounters& run,
                   std::size_t scene, const std::uint8_t* packed, int length);
int PackPalette(const Pens& pens, bool pairs, std::uint8_t* packed);

// "Encres mélangées (A/B) : ...": the pens of a run with blended inks.
void LogBlendedPens(const ConverterState& state, Host& host) {
  std::string line = "Encres m\u00e9lang\u00e9es (A/B) : ";
  for (int k = 0; k < PenCount; ++k) {
    if (k > 0) line += ',';
    line += std::to_string(state.pens.penInks[k]) + '/' + std::to_string(state.pens.penInksB[k]);
  }
  host.AddLogLine(line);
}

// With sound and inks per scene: the first scene's 'P' right behind the sound head, so
// that every pass starts in its inks. False when writing failed.
bool AppendFirstPalette(ConverterState& state, Host& host, OutputSet& outputs, RunCounters& run) {
  if (!run.firstPaletteDue) return true;
  run.firstPaletteDue = false;
  std::uint8_t palette[PackedBound(PalettePairRecordLength)];
  const int length = PackPalette(state.pens, run.scenePairs, palette);
  AppendPalette(state, host, outputs, run, 0, palette, length);
  return !run.writeFailed;
}

// Before the first record, the sound head of bank 0; before every picture record, the
// 'S' records due. A soundtrack that cannot be read leaves the sound silent.
bool AppendSoundBefore(ConverterState& state, Host& host, OutputSet& outputs, RunCounters& run) {
  if (run.fitSound) {
    const FitSoundStream& f = *run.fitSound;
    if (run.slots == 0 && run.fitSoundBytes == 0) {
      state.bankWriter.SetBank0Head(f.head.data(), static_cast<int>(f.head.size()));
      run.totalPacked += static_cast<int>(f.head.size());
      run.fitSoundBytes = f.headFrameBytes;
      if (run.soundInks == SoundInks::Blend) LogBlendedPens(state, host);
      if (!AppendFirstPalette(state, host, outputs, run)) return false;
    }
    const auto k = static_cast<std::size_t>(run.slots);
    if (k + 1 >= f.plan.firstBefore.size()) return true;
    for (int i = f.plan.firstBefore[k]; i < f.plan.firstBefore[k + 1]; ++i) {
      const auto n = f.plan.lengths[static_cast<std::size_t>(i)];
      if (!state.bankWriter.AppendRecord(f.packed.data() + f.offsets[static_cast<std::size_t>(i)],
                                         n, outputs, host))
        return false;
      run.totalPacked += n;
      run.fitSoundBytes += n;
    }
    return true;
  }
  if (!run.sound.active()) {
    if (run.soundStream == nullptr ||
        !run.sound.Begin(*run.soundStream, run.shownTime, run.recordSeconds, run.soundSeconds)) {
      host.AddLogLine("Son : la piste son ne se lit pas, le son reste muet.");
      run.sound.BeginWith({}, run.recordSeconds);
    }
    const std::vector<std::uint8_t> head = run.sound.Head(run.soundInks, state.pens);
    state.bankWriter.SetBank0Head(head.data(), static_cast<int>(head.size()));
    run.totalPacked += static_cast<int>(head.size());
    if (run.soundInks == SoundInks::Blend) LogBlendedPens(state, host);
    if (!AppendFirstPalette(state, host, outputs, run)) return false;
  }
  std::uint8_t packed[LargestPackedSoundRecord];
  for (int n; (n = run.sound.NextRecordBefore(run.slots, packed)) > 0;) {
    const int bankBefore = state.bankWriter.CurrentBankNumber();
    if (!state.bankWriter.AppendRecord(packed, n, outputs, host)) return false;
    run.totalPacked += n;
    if (run.soundTime) {
      if (state.bankWriter.CurrentBankNumber() != bankBefore)
        run.soundNowUs += PredictWorkUs(run.costRow, BankEndFeatures());
      run.soundNowUs += SoundRecordWorkUs(packed, n, run.costRow, run.costScratch);
    }
  }
  return true;
}

// With sound: the predicted start and end of picture record k just appended (after a
// bank end when it began a bank); the interrupt's sound work takes a share of its time.
void PredictSoundRecord(const ConverterState& state, RunCounters& run, int k, int bankBefore,
                        std::uint16_t length) {
  if (state.bankWriter.CurrentBankNumber() != bankBefore)
    run.soundNowUs += PredictWorkUs(run.costRow, BankEndFeatures());
  PlayerCostFeatures features;
  const double work =
      RecordCostFeatures(state.recordChooser.packedRecord(), length, features, run.costScratch)
          ? PredictWorkUs(run.costRow, features)
          : 0;
  run.soundNowUs = std::max(run.soundNowUs, k * SoundSlotUs) + work * (1 + SoundWorkShare);
}

// With sound: whether the next picture record would start more than a slot behind its
// own (the 'S' records due before it add little and are not counted here).
bool SoundRecordLate(const RunCounters& run) {
  return run.soundTime && run.slots > 0 && run.soundNowUs - run.slots * SoundSlotUs > SoundSlotUs;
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

// A sample the video input could not decode or draw for want of memory ends the run:
// every later one would fail the same way.
bool MemoryRanOut(ConverterState& state, RunCounters& run) {
  if (run.video == nullptr || !run.video->OutOfMemory()) return false;
  run.outOfMemory = true;
  state.stopRequested = true;
  return true;
}

// Appends the record just chosen to the banks, then applies the auto-stop and the last
// bank's stop, or logs the frame, counts it and reports the progress; the converted
// screen becomes the previous one.
void AppendChosenRecord(ConverterState& state, Host& host, OutputSet& outputs, int j,
                        RunCounters& run, const RunProgress& range, const RecordChoice& choice,
                        bool newPicture, const std::uint8_t* packed) {
  const ConversionSettings& s = state.settings;
  run.lastAppended = false;
  if (run.soundWanted && !AppendSoundBefore(state, host, outputs, run)) {
    run.writeFailed = true;
    state.stopRequested = true;
    return;
  }
  const int bankBefore = state.bankWriter.CurrentBankNumber();
  if (!state.bankWriter.AppendRecord(packed, choice.length, outputs, host) ||
      state.bankWriter.writeFailed()) {
    // A bank file could not be written: the writer has logged the file and the reason
    // once. The run ends here with its statistics; the record is not counted.
    run.writeFailed = true;
    state.stopRequested = true;
    return;
  }
  run.totalPacked += choice.length;
  run.lastAppended = true;
  if (run.soundTime) PredictSoundRecord(state, run, run.slots, bankBefore, choice.length);
  ++run.slots;
  if (s.recordRate > 0 && run.keepTime)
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

// Appends a record that is no picture (a head or a palette) to the banks; false, with
// the run stopped, when writing fails.
bool AppendOtherRecord(ConverterState& state, Host& host, OutputSet& outputs, RunCounters& run,
                       const std::uint8_t* record, int length) {
  if (!state.bankWriter.AppendRecord(record, length, outputs, host) ||
      state.bankWriter.writeFailed()) {
    run.writeFailed = true;
    state.stopRequested = true;
    return false;
  }
  run.totalPacked += length;
  return true;
}

// Keeping time: the player's time on such a record, which it unpacks and goes straight on.
void PassOtherRecord(RunCounters& run, const std::uint8_t* record, int length) {
  PlayerCostFeatures features;
  if (RecordCostFeatures(record, static_cast<std::uint16_t>(length), features, run.costScratch))
    run.clock.Pass(PredictWorkUs(run.costRow, features));
}

// The blend head as bank 0's first record: the player passes over it at once. With
// inks per scene, the head that also takes the 'P' records of both tables.
void AppendBlendHead(ConverterState& state, Host& host, OutputSet& outputs, RunCounters& run,
                     bool scenes) {
  std::uint8_t head[BlendScenesHeadLength];
  const int length = BuildBlendHead(state.pens, head, scenes);
  if (!AppendOtherRecord(state, host, outputs, run, head, length)) return;
  if (state.settings.recordRate > 0 && run.keepTime) PassOtherRecord(run, head, length);
  LogBlendedPens(state, host);
}

// Appends a packed palette record (or the palette head of bank 0) and logs the
// scene's inks.
void AppendPalette(ConverterState& state, Host& host, OutputSet& outputs, RunCounters& run,
                   std::size_t scene, const std::uint8_t* packed, int length) {
  const int bankBefore = state.bankWriter.CurrentBankNumber();
  if (!AppendOtherRecord(state, host, outputs, run, packed, length)) return;
  // Keeping time: the player unpacks it and sets the inks, then goes straight on.
  if (state.settings.recordRate > 0 && run.keepTime) {
    if (state.bankWriter.CurrentBankNumber() != bankBefore)
      run.clock.Slot(PredictWorkUs(run.costRow, BankEndFeatures()));
    PassOtherRecord(run, packed, length);
  }
  // With sound the palette takes no slot, only its work.
  if (run.soundTime) {
    if (state.bankWriter.CurrentBankNumber() != bankBefore)
      run.soundNowUs += PredictWorkUs(run.costRow, BankEndFeatures());
    PlayerCostFeatures features;
    if (RecordCostFeatures(packed, static_cast<std::uint16_t>(length), features, run.costScratch))
      run.soundNowUs += PredictWorkUs(run.costRow, features) * (1 + SoundWorkShare);
  }
  std::string line = "Encres de la sc\u00e8ne " + std::to_string(scene + 1) + " : ";
  for (int k = 0; k < PenCount; ++k) {
    if (k > 0) line += ',';
    line += std::to_string(state.pens.penInks[k]);
    if (run.scenePairs) line += '/' + std::to_string(state.pens.penInksB[k]);
  }
  host.AddLogLine(line);
}

// Learned glyphs: the keep margin of scene `index`, the converter's own without scenes.
void SetSceneMargin(ConverterState& state, std::size_t index) {
  if (!state.learnedConverter) return;
  const int margin = index < state.scenes.size() ? state.scenes[index].keepMargin
                     : state.scenes.empty()      ? state.keepMargin
                                                 : 0;
  state.learnedConverter->SetMargin(margin > 0 ? margin : GlyphStabilityMargin);
}

// Puts scene `index` in place for the conversion: its inks and keep margin.
void TakeScene(ConverterState& state, std::size_t index) {
  const SceneStart& scene = state.scenes[index];
  for (int k = 0; k < PenCount; ++k) state.pens.SetPenInks(k, scene.penInks[k], scene.penInksB[k]);
  SetSceneMargin(state, index);
}

// The packed palette record of the pens now, of both tables when the run blends per
// scene (`pairs`), into PackedBound(PalettePairRecordLength) bytes; its length.
int PackPalette(const Pens& pens, bool pairs, std::uint8_t* packed) {
  std::uint8_t record[PalettePairRecordLength];
  if (!pairs) {
    BuildPaletteRecord(pens.penInks, record);
    return Pack(record, PaletteRecordLength, packed);
  }
  BuildPalettePairRecord(pens, record);
  return Pack(record, PalettePairRecordLength, packed);
}

// Whether picture j of the stream being read starts the next scene, which then takes its
// place for the conversion.
bool AdvanceScene(ConverterState& state, int j, RunCounters& run) {
  if (run.nextScene >= state.scenes.size()) return false;
  const SceneStart& scene = state.scenes[run.nextScene];
  if (run.streamIndex < scene.streamIndex ||
      (run.streamIndex == scene.streamIndex && j < scene.frameNumber))
    return false;
  TakeScene(state, run.nextScene);
  ++run.nextScene;
  return true;
}

// Inks per scene: a picture at or behind the next scene's start takes its inks, with a
// palette record before its own record.
void BeginDueScene(ConverterState& state, Host& host, OutputSet& outputs, int j, RunCounters& run) {
  if (!AdvanceScene(state, j, run)) return;
  std::uint8_t packed[PackedBound(PalettePairRecordLength)];
  const int length = PackPalette(state.pens, run.scenePairs, packed);
  AppendPalette(state, host, outputs, run, run.nextScene - 1, packed, length);
}

// Converts the picture placed in the WorkImage into state.currentFrame; learned glyphs
// weigh the glyphs that state.previousFrame shows.
void ConvertPicture(ConverterState& state, Host& host) {
  std::uint8_t* bits = state.workImage->bits;
  std::uint8_t* current = state.currentFrame.data();
  const ConversionSettings& s = state.settings;
  // With learned glyphs the first picture of the run takes its nearest glyphs freely,
  // the others against the glyph each cell shows.
  const std::uint8_t* previous = nullptr;
  if (state.glyphs.learned && state.glyphs.picturesConverted++ > 0) {
    previous = state.previousFrame.data();
  }
  if (!state.glyphs.learned && state.ruleKeepMargin > 0) previous = state.previousFrame.data();
  ConvertRunPicture(state, bits, current, s.picture, host.IsTicked(IdSemiGraphicsCheck), previous);
}

// Converts the picture placed in the WorkImage into cells, shows it, codes it against
// the previous screen and appends the record.
void ConvertOneFrame(ConverterState& state, Host& host, OutputSet& outputs, int j, RunCounters& run,
                     const RunProgress& range) {
  BeginDueScene(state, host, outputs, j, run);
  if (state.stopRequested) return;
  ConvertPicture(state, host);
  std::uint8_t* current = state.currentFrame.data();
  host.PumpOneMessage();
  host.RenderPreview();

  const bool useN = host.IsTicked(IdUseNCheck);
  const bool lossy = host.IsTicked(IdLossyCheck);
  const std::uint16_t runLength = DiffFrames(current, state.previousFrame.data(), state.runList,
                                             state.nRecordBuffer, lossy, useN);
  host.PumpOneMessage();

  const RecordChoice choice = state.recordChooser.ChooseRecord(runLength, useN, current,
                                                               state.runList, state.nRecordBuffer);
  AppendChosenRecord(state, host, outputs, j, run, range, choice, true,
                     state.recordChooser.packedRecord());
}

// A record that holds the picture on the screen for one more period: 'I'.
void HoldPicture(ConverterState& state, Host& host, OutputSet& outputs, int j, RunCounters& run,
                 const RunProgress& range) {
  const bool useN = host.IsTicked(IdUseNCheck);
  const RecordChoice choice = state.recordChooser.ChooseRecord(0, useN, state.currentFrame.data(),
                                                               state.runList, state.nRecordBuffer);
  host.PumpOneMessage();
  AppendChosenRecord(state, host, outputs, j, run, range, choice, false,
                     state.recordChooser.packedRecord());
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
  const bool keepTime = run.keepTime;
  int shownJ = -1;      // the picture in the WorkImage
  int convertedJ = -1;  // the picture currentFrame holds
  double previousTime = -1.0;
  auto giveDueRecords = [&] {
    while (!state.stopRequested && sampler.RecordDue()) {
      if (shownJ == convertedJ) {
        HoldPicture(state, host, outputs, shownJ, run, range);
      } else if (SoundRecordLate(run)) {
        ++run.soundHeld;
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
      if (MemoryRanOut(state, run)) break;
      if (j >= first) ++run.framesUndecoded;
      continue;
    }
    if (j >= first) ++run.framesDecoded;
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
    if (MemoryRanOut(state, run)) break;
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

// The first pass of --fit over one stream: the samples of the range taken every 1/rate
// second by presentation time, as ConvertStreamByTime takes them, each converted into
// the screen it would show (a picture held over several samples is converted once).
// The stream is read and its pictures placed on a thread of their own.
void CollectFitTargets(ConverterState& state, Host& host, VideoStream& stream, RunCounters& run,
                       const RunProgress& range, int first, int last, FitTargets& fit) {
  const int start = stream.FirstSample();
  const double frameRate = stream.FrameRate() > 0 ? stream.FrameRate() : 1e6 / RecordPeriodUs;
  // Room for the samples the stream promises, taken once.
  const double promised = (range.rangeEnd - range.rangeStart) / frameRate * fit.rate + 2;
  if (promised > 0 && promised < 1e6)
    fit.targets.reserve(fit.targets.size() + static_cast<std::size_t>(promised));
  TimeSampler sampler(fit.rate);
  const auto periodUs = static_cast<std::int64_t>(std::llround(1e6 / fit.rate));
  int shownJ = -1;
  int convertedJ = -1;
  double previousTime = -1.0;
  auto takeDueSamples = [&] {
    while (!state.stopRequested && sampler.RecordDue()) {
      const bool fresh = shownJ != convertedJ;
      if (fresh) {
        // Each scene's pictures in its own inks.
        while (AdvanceScene(state, shownJ, run)) {
        }
        const bool measure = fit.newPictures++ % FitTargets::MeasureEvery == 0;
        if (measure) std::memcpy(fit.source->bits, state.workImage->bits, WorkBytes);
        ConvertPicture(state, host);
        if (measure) {
          if (state.glyphs.learned)
            DrawTableCells(fit.drawn->bits, state.currentFrame.data(), state.settings.screenMode,
                           state.pens, state.glyphs.table);
          else
            DrawCells(fit.drawn->bits, state.currentFrame.data(), state.settings.screenMode,
                      state.pens, CurrentGlyphTable());
          fit.targetError += MeasurePicture(fit.drawn->bits, fit.source->bits);
        }
        state.previousFrame = state.currentFrame;
        convertedJ = shownJ;
        host.RenderPreview();
      }
      fit.targets.push_back(state.currentFrame);
      fit.frames.push_back(shownJ);
      fit.newPicture.push_back(fresh ? 1 : 0);
      fit.sceneOf.push_back(run.nextScene > 0 ? static_cast<int>(run.nextScene) - 1 : 0);
      sampler.RecordDone(periodUs);
      RunProgress progress = range;
      progress.frameNumber = shownJ;
      host.ReportProgress(progress);
      host.PumpOneMessage();
    }
  };
  // The stream is read and its pictures placed on a thread of their own; each picture
  // is the WorkImage's while it is the one shown.
  WorkImage* const hostImage = state.workImage;
  PictureReader reader(stream, state.settings, last, *hostImage);
  const WorkImage* held = nullptr;
  for (;;) {
    PictureReader::Sample sample;
    if (!reader.Next(sample, 50)) {
      host.PumpOneMessage();
      if (state.stopRequested) break;
      continue;
    }
    if (sample.end || state.stopRequested) break;
    const int j = sample.j;
    if (!sample.decoded) {
      if (MemoryRanOut(state, run)) break;
      if (j >= first) ++run.framesUndecoded;
      continue;
    }
    if (j >= first) ++run.framesDecoded;
    if (j >= first) {
      // Pictures without a time are taken as evenly spaced.
      double time = sample.time;
      if (time < 0) time = (j - start) / frameRate;
      if (fit.firstSeconds < 0) fit.firstSeconds = time;
      sampler.PictureAt(time);
      takeDueSamples();
      if (state.stopRequested) break;
      shownJ = j;
      previousTime = time;
    }
    if (MemoryRanOut(state, run)) break;
    reader.Release(held);
    held = sample.picture;
    state.workImage = const_cast<WorkImage*>(held);
  }
  if (shownJ >= 0 && !state.stopRequested) {
    sampler.PictureAt(previousTime + 1.0 / frameRate);
    takeDueSamples();
  }
  if (held != nullptr) std::memcpy(hostImage->bits, held->bits, WorkBytes);
  state.workImage = hostImage;
}

// With sound, the whole sound is coded before the plan. Its frames play from the pass's
// start, one every 20 ms of the CPC's clock; the source starts once the first picture
// is drawn, so the frames until then are silent.
void PrepareFitSound(Host& host, RunCounters& run, FitTargets& fit, FitPlanner& planner,
                     const CellDistances& distances, FitSettings& settings) {
  if (!fit.soundRead) {
    host.AddLogLine("Son : la piste son ne se lit pas, le son reste muet.");
    fit.soundSamples.clear();
  }
  const double firstUs = planner.FirstRecordUs(fit.targets.front(), distances, settings);
  const double originUs = std::ceil(firstUs / SoundFrameUs) * SoundFrameUs;
  const auto silence =
      static_cast<std::size_t>(std::llround(originUs * 1e-6 * SoundConverter::SampleRate));
  std::vector<float> samples(silence + fit.soundSamples.size(), 0.0f);
  std::copy(fit.soundSamples.begin(), fit.soundSamples.end(),
            samples.begin() + static_cast<std::ptrdiff_t>(silence));
  fit.soundSamples = {};
  run.sound.BeginWith(std::move(samples), SoundSlotUs * 1e-6);
  // The records run late rather than early: no more slots than the range takes.
  const double clipUs = originUs + static_cast<double>(fit.targets.size()) / fit.rate * 1e6;
  const int records = static_cast<int>(std::ceil(clipUs / SoundSlotUs)) + 2;
  run.fitSound = std::make_unique<FitSoundStream>();
  BuildFitSound(run.sound, records, run.costRow, *run.fitSound);
  run.fitSound->plan.originUs = originUs;
  settings.sound = &run.fitSound->plan;
}

// The second half of --fit: the plan over every target, then its records into the banks,
// each logged as the frame it shows.
void WriteFitPlan(ConverterState& state, Host& host, OutputSet& outputs, RunCounters& run,
                  FitTargets& fit, RunOutcome& outcome) {
  if (fit.targets.empty()) return;
  host.AddLogLine("Plan de tout le film dans le CPC : " + std::to_string(fit.targets.size()) +
                  " instants de " + std::to_string(std::lround(1000.0 / fit.rate)) + " ms...");
  host.PumpOneMessage();
  const std::uint8_t* table = state.glyphs.learned ? state.glyphs.table : CurrentGlyphTable();
  // With inks per scene, each scene's cells weighed in its own pens, and its palette
  // record; the records are written from the first scene's inks on.
  const bool scenes = state.scenes.size() > 1;
  if (scenes) TakeScene(state, 0);
  auto distances = std::make_unique<CellDistances>();
  distances->Build(state.settings.screenMode, state.pens, table, state.glyphs.learned, *fit.drawn);
  FitSettings settings;
  settings.sampleRate = fit.rate;
  settings.useN = host.IsTicked(IdUseNCheck);
  settings.costRow = run.costRow;
  settings.bank0Bytes = run.totalPacked;  // the heads of inks appended before the plan
  if (run.firstPaletteDue) {
    // With sound, the first scene's 'P' that will follow the sound head.
    std::uint8_t palette[PackedBound(PalettePairRecordLength)];
    settings.bank0Bytes += PackPalette(state.pens, run.scenePairs, palette);
  }
  FitScenes fitScenes;
  std::vector<std::unique_ptr<CellDistances>> sceneDistances;
  std::vector<std::vector<std::uint8_t>> palettes;
  if (scenes) {
    fitScenes.sceneOf = fit.sceneOf;
    fitScenes.distances.push_back(distances.get());
    palettes.emplace_back();
    fitScenes.paletteBytes.push_back(0);
    fitScenes.paletteWorkUs.push_back(0);
    for (std::size_t k = 1; k < state.scenes.size(); ++k) {
      TakeScene(state, k);
      sceneDistances.push_back(std::make_unique<CellDistances>());
      sceneDistances.back()->Build(state.settings.screenMode, state.pens, table,
                                   state.glyphs.learned, *fit.drawn);
      fitScenes.distances.push_back(sceneDistances.back().get());
      std::vector<std::uint8_t> packed(PackedBound(PalettePairRecordLength));
      const int length = PackPalette(state.pens, run.scenePairs, packed.data());
      packed.resize(static_cast<std::size_t>(length));
      PlayerCostFeatures features;
      fitScenes.paletteWorkUs.push_back(RecordCostFeatures(packed.data(),
                                                           static_cast<std::uint16_t>(length),
                                                           features, run.costScratch)
                                            ? PredictWorkUs(run.costRow, features)
                                            : 0);
      fitScenes.paletteBytes.push_back(static_cast<std::uint16_t>(length));
      palettes.push_back(std::move(packed));
    }
    TakeScene(state, 0);
    settings.scenes = &fitScenes;
  }
  FitPlanner planner;
  if (run.soundWanted) {
    PrepareFitSound(host, run, fit, planner, *distances, settings);
    if (run.fitSound && run.soundInks != SoundInks::None) {
      // The head with the code for the inks and the first scene's tables, its frames kept.
      FitSoundStream& f = *run.fitSound;
      const SoundHeadSpan span = FindSoundHead(f.head.data(), f.head.size());
      if (span.length > 0) {
        f.head = BuildSoundHead(f.head.data() + span.framesOffset, span.framesLength, run.soundInks,
                                state.pens);
        f.plan.headBytes = static_cast<int>(f.head.size());
      }
    }
  }
  const FitPlan plan = planner.Plan(fit.targets, *distances, settings);

  state.previousFrame.fill(0);
  RunProgress range;
  range.rangeStart = 0;
  range.rangeEnd = static_cast<int>(plan.records.size());
  for (const FitRecord& r : plan.records) {
    if (state.stopRequested) break;
    const auto t = static_cast<std::size_t>(r.target);
    if (r.kind == 'P') {
      const auto scene = static_cast<std::size_t>(r.scene);
      TakeScene(state, scene);
      AppendPalette(state, host, outputs, run, scene, palettes[scene].data(),
                    static_cast<int>(palettes[scene].size()));
      if (run.writeFailed) break;
      continue;
    }
    // The screen the record leaves, for the preview and the statistics.
    std::size_t unpacked = 0;
    if (UnpackBounded(plan.packed.data() + r.offset, r.length, run.costScratch, RecordBufferSize,
                      &unpacked) >= 0)
      ApplyRecord(run.costScratch, unpacked, state.currentFrame.data());
    const RecordChoice choice{r.kind, r.length};
    AppendChosenRecord(state, host, outputs, fit.frames[t], run, range, choice,
                       r.kind != 'I' && fit.newPicture[t] != 0, plan.packed.data() + r.offset);
    if (!run.lastAppended) break;
  }
  host.RenderPreview();
  run.fitted = true;
  run.fitRate = fit.rate;
  run.fitClipUs = plan.clipUs;
  run.fitFirstPictureUs = plan.firstPictureUs;
  run.coveredSeconds = plan.whole
                           ? fit.targets.size() / fit.rate
                           : (plan.records.empty() ? 0 : plan.records.back().target + 1) / fit.rate;
  outcome.fitted = true;
  const int pictureRecords = static_cast<int>(plan.records.size()) - plan.palettes;
  outcome.fitWhole = plan.whole && run.framesConverted == pictureRecords;
  outcome.fitSeconds = run.coveredSeconds;
  outcome.fitExpectedDeltaE = fit.targetError.MeanDeltaE() + plan.meanShortfall;
  outcome.fitFillPercent = CpcMemoryPercent(run.totalPacked);
  char line[200];
  std::snprintf(line, sizeof line,
                "Tout le film dans le CPC : %s s jou\u00e9es sur %s s en %d enregistrements, %d "
                "octets (%d%%), erreur moyenne attendue %s (delta E) ; %d passes du plan",
                TenthsText(outcome.fitSeconds).c_str(),
                TenthsText(fit.targets.size() / fit.rate).c_str(), pictureRecords,
                plan.totalPacked + plan.paletteBytes, outcome.fitFillPercent,
                TenthsText(outcome.fitExpectedDeltaE).c_str(), plan.searchSteps);
  host.AddLogLine(line);
}

// Every sample of one stream from its start, converting those of the range.
void ConvertStream(ConverterState& state, Host& host, OutputSet& outputs, VideoStream& stream,
                   RunCounters& run, FitTargets* fit) {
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
  if (fit) {
    CollectFitTargets(state, host, stream, run, range, first, last, *fit);
    // The plan's sound follows the first stream's targets, read while it is open.
    if (run.soundWanted && !fit->soundTried && !fit->targets.empty() && !state.stopRequested) {
      fit->soundTried = true;
      const double seconds =
          std::min(static_cast<double>(fit->targets.size()) / fit->rate + 2.0, LongestSoundSeconds);
      fit->soundRead = stream.ReadSoundtrack(std::max(0.0, fit->firstSeconds), seconds,
                                             SoundConverter::SampleRate, fit->soundSamples);
    }
    return;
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
    if (MemoryRanOut(state, run)) break;
    if (run.soundWanted && run.slots == 0) {
      const double time = stream.PictureTime();
      run.shownTime = time >= 0 ? time : (j - start) / (frameRate > 0 ? frameRate : 25.0);
    }
    ++(decoded ? run.framesDecoded : run.framesUndecoded);
    if (SoundRecordLate(run)) {
      ++run.soundHeld;
      HoldPicture(state, host, outputs, j, run, range);
    } else {
      ConvertOneFrame(state, host, outputs, j, run, range);
    }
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
    const int bytes = run.fitSound ? run.fitSoundBytes : run.sound.soundBytes();
    std::snprintf(text, sizeof text, "Son : %d octets, %d octets par seconde", bytes,
                  static_cast<int>(bytes / (run.slots * 0.04)));
    host.AddLogLine(text);
  }
  if (run.soundHeld > 0)
    host.AddLogLine("Son : " + std::to_string(run.soundHeld) +
                    " images laiss\u00e9es de c\u00f4t\u00e9 pour garder le temps du son");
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
    summary.recordRate = run.fitted ? run.fitRate : state.settings.recordRate;
    summary.keepTime = run.fitted || (state.settings.recordRate > 0 && run.keepTime);
    summary.records = run.framesConverted;
    summary.pictures = run.pictures;
    summary.sourceSeconds = run.coveredSeconds;
    summary.predictedSeconds = (run.fitted ? run.fitClipUs : run.clock.nowUs()) / 1e6;
    if (run.fitted) summary.firstPictureSeconds = run.fitFirstPictureUs / 1e6;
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
  if (run.outOfMemory) {
    outputs.Abandon();
    return "M\u00e9moire insuffisante pour d\u00e9coder la vid\u00e9o : les fichiers "
           "pr\u00e9c\u00e9dents sont gard\u00e9s.";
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
  // Not one picture of the source came out of the decoder: the records only show what
  // the screen held before (empty), which no earlier files should give way to.
  if (run.framesDecoded == 0 && run.framesUndecoded > 0) {
    outputs.Abandon();
    return "Aucune image de la vid\u00e9o n'a pu \u00eatre d\u00e9cod\u00e9e : les fichiers "
           "pr\u00e9c\u00e9dents sont gard\u00e9s.";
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
    video.ClearOutOfMemory();
    file = state.workImage ? video.Open(source) : nullptr;
    if (!file && video.OutOfMemory())
      check = {"M\u00e9moire insuffisante pour ouvrir la vid\u00e9o " + source +
                   " : rien n'est \u00e9crit.",
               false};
    else if (!file)
      check = {SourceNotVideoText(source), true};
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
  // With inks per scene the run starts in the first scene's inks.
  if (!state.scenes.empty()) {
    for (int k = 0; k < PenCount; ++k)
      state.pens.SetPenInks(k, state.scenes[0].penInks[k], state.scenes[0].penInksB[k]);
  }
  if (host.IsTicked(IdLearnedGlyphsCheck)) LearnRunGlyphs(state, host, video);
  const bool sound = state.settings.sound || host.IsTicked(IdSoundCheck);
  run.soundWanted = sound && file->HasSoundtrack();
  if (sound && !run.soundWanted)
    host.AddLogLine("Son : la source n'a pas de piste son, la conversion se fait sans son.");
  run.keepTime = state.settings.keepTime;
  run.soundTime = run.soundWanted && !host.IsTicked(IdFitCheck);
  if (run.soundTime) run.keepTime = false;
  run.costRow = state.glyphs.learned
                    ? CostRowForPages(CalibratedPlayerCost(), GlyphTablePages(state.glyphs.table))
                    : CostRowOfMode(CalibratedPlayerCost(), state.settings.screenMode);
  // The mode and inks of the start of the run go to the CPC; later changes only
  // affect the conversion of the following frames. With inks per scene bank 0 begins
  // with the palette head.
  PlayerParts parts;
  // With sound the sound head holds the code for the scenes' inks.
  // One scene is the whole clip in one set of inks: nothing for the player to change.
  parts.palettes = state.scenes.size() > 1;
  if (state.learnedConverter) SetSceneMargin(state, 0);
  // Blended pens: bank 0 begins with the blend head (both ink tables), which takes the
  // start of bank 0 as the sound and palette heads do; with inks per scene, the head
  // that also takes the 'P' records of both tables.
  parts.blend = state.pens.Blended();
  for (const SceneStart& scene : state.scenes)
    parts.blend = parts.blend || std::memcmp(scene.penInks, scene.penInksB, PenCount) != 0;
  run.scenePairs = parts.blend && parts.palettes;
  // Close mixes make the nearest pen of a block flip between pictures where the source
  // barely changes: with blended pens a cell keeps what the screen shows within a margin.
  state.ruleKeepMargin = parts.blend && !state.glyphs.learned ? BlendedKeepMargin : 0;
  if (run.soundWanted) {
    run.soundInks = parts.blend      ? SoundInks::Blend
                    : parts.palettes ? SoundInks::Scenes
                                     : SoundInks::None;
    run.firstPaletteDue = parts.palettes;
  }
  if (parts.blend) {
    for (double& us : run.costRow.perFeatureUs) us /= 1.0 - BlendInterruptShare;
  }
  if (WriteProgramImage(outputs, host, state.settings.screenMode, state.pens.penInks,
                        state.glyphs.learned ? state.glyphs.table : CurrentGlyphTable(),
                        run.soundWanted, parts) == 0) {
    run.writeFailed = true;  // logged with its reason; no frame is read
  } else {
    // With sound the sound head comes with the first record, and the first scene's 'P'
    // behind it (AppendSoundBefore).
    if (parts.blend && !run.soundWanted) AppendBlendHead(state, host, outputs, run, parts.palettes);
    if (run.scenePairs && !run.soundWanted) {
      // Behind the head: every pass starts in the first scene's tables.
      std::uint8_t packed[PackedBound(PalettePairRecordLength)];
      const int length = PackPalette(state.pens, true, packed);
      AppendPalette(state, host, outputs, run, 0, packed, length);
    } else if (parts.palettes && !run.soundWanted) {
      std::uint8_t head[64];
      const int length = BuildPaletteHead(state.pens.penInks, head);
      AppendPalette(state, host, outputs, run, 0, head, length);
    }
    // --fit: every stream's samples first, then the plan writes the records.
    std::unique_ptr<FitTargets> fit;
    if (host.IsTicked(IdFitCheck)) {
      fit = std::make_unique<FitTargets>();
      fit->rate = state.settings.recordRate > 0 ? state.settings.recordRate : 1e6 / RecordPeriodUs;
      fit->source = std::make_unique<WorkImage>();
      fit->drawn = std::make_unique<WorkImage>();
    }
    // What the sampling for the inks and the glyphs met is theirs to say.
    video.ClearOutOfMemory();
    run.video = &video;
    for (int i = 0; i < StreamIndexCount && !run.outOfMemory; ++i) {
      std::unique_ptr<VideoStream> stream = file->OpenVideoStream(i);
      if (!stream) {
        MemoryRanOut(state, run);
        continue;
      }
      run.streamIndex = i;
      // Once stopped, the remaining streams are still opened but none of their frames
      // is read.
      ConvertStream(state, host, outputs, *stream, run, fit.get());
    }
    if (fit && !run.outOfMemory) WriteFitPlan(state, host, outputs, run, *fit, outcome);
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
  outcome.outOfMemory = run.outOfMemory;
  outcome.framesInRange = run.framesInRange;
  outcome.framesUndecoded = run.framesUndecoded;
  outcome.nothingDecoded = run.framesDecoded == 0 && run.framesUndecoded > 0;
  outcome.totalPacked = run.totalPacked;
  outcome.sourceFrameRate = run.frameRate;
  outcome.writeFailed = run.writeFailed;
  return outcome;
}

}  // namespace trameline
