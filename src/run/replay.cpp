#include "run/replay.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "coding/frame_record.h"
#include "coding/player_cost.h"
#include "coding/psg_frames.h"
#include "common/regular_file.h"
#include "cpc/amsdos_header.h"
#include "cpc/bank_reader.h"
#include "cpc/blended_inks.h"
#include "cpc/cpc_file_sizes.h"
#include "cpc/palette_record.h"
#include "cpc/sound_head.h"
#include "run/replay_clock.h"
#include "run/run_controls.h"
#include "run/run_glyphs.h"

namespace trameline {
namespace {

constexpr std::size_t BankBufferSize = 65536;
constexpr std::uint32_t ImagePauseMs = 50;  // at most 20 images a second
// Stops the build if bank 0's largest file no longer fits in bankFile.
static_assert(Bank0MaxFileSize <= AmsdosHeaderSize + BankBufferSize);

// One bank file, header included.
struct ReplayBuffers {
  std::uint8_t bankFile[AmsdosHeaderSize + BankBufferSize];
};

std::string BankName(const std::string& destPath, int n) {
  std::string name = destPath;
  name += ".BK";
  name += std::to_string(n);
  return name;
}

void Damaged(ReplayReport& report, const std::string& name, const std::string& what) {
  report.damaged.push_back(name + " is damaged: " + what);
}

// "at byte 4242 (record 3): a record that cannot be unpacked; the rest of the bank is
// not shown"
// Reads the coded frames of `bytes` onto the end of `frames`, `state` the chip's before.
void ReadFrames(const std::uint8_t* bytes, std::size_t size, PsgFrame& state,
                std::vector<PsgFrame>& frames) {
  for (std::size_t at = 0; at < size;) {
    const int n = ReadPsgFrame(bytes + at, size - at, state);
    if (n < 0) return;  // the reader has checked them
    frames.push_back(state);
    at += static_cast<std::size_t>(n);
  }
}

// "at byte 4242 (record 3): a record that cannot be unpacked; the rest of the bank is
// not shown"
std::string WhereDamaged(std::size_t fileOffset, int record, const char* problem) {
  return "at byte " + std::to_string(fileOffset) + " (record " + std::to_string(record) +
         "): " + problem + "; the rest of the bank is not shown";
}

// The player's time for the run's glyph table, as the run priced its records.
PlayerCostRow RunCostRow(const ConverterState& state) {
  return state.glyphs.learned
             ? CostRowForPages(CalibratedPlayerCost(), GlyphTablePages(state.glyphs.table))
             : CostRowOfMode(CalibratedPlayerCost(), state.settings.screenMode);
}

// Waits, pausing and pumping, until `us` microseconds of the CPC's clock have passed
// since the tick `start`; false when a stop is asked for meanwhile.
bool WaitUntil(ConverterState& state, Host& host, std::uint32_t start, double us) {
  const auto due = static_cast<std::uint32_t>(std::llround(us / 1000));
  while (static_cast<std::uint32_t>(host.TickCount() - start) < due) {
    host.PauseBriefly();
    host.PumpOneMessage();
    if (state.stopRequested) return false;
  }
  return true;
}

}  // namespace

std::string ReadRunScreen(const std::string& destPath, ProgramImageInfo& info) {
  const std::string path = destPath + ".BIN";
  std::vector<std::uint8_t> file;
  const FileRead read = ReadRegularFile(path, ProgramImageFileSize, file);
  if (read.status == FileReadStatus::Missing) return path + " does not exist";
  if (!read.ok()) return DescribeFileRead(path, read, "a program image", ProgramImageFileSize);
  const std::string problem = ReadProgramImage(file.data(), file.size(), info);
  return problem.empty() ? problem : path + " is damaged: " + problem;
}

std::vector<PsgFrame> ReadRunSound(const std::string& destPath) {
  auto buffers = std::make_unique<ReplayBuffers>();
  auto reader = std::make_unique<BankRecordReader>();
  std::vector<PsgFrame> frames;
  PsgFrame soundState;
  std::size_t images = 0;
  for (int n = 0; n <= HighestBankNumber; ++n) {
    const FileRead read =
        ReadRegularFile(BankName(destPath, n), buffers->bankFile, BankFileMaxSize(n));
    if (!read.ok()) continue;
    const BankData data = LocateBankData(buffers->bankFile, read.size);
    const std::uint8_t* bank = buffers->bankFile + data.offset;
    reader->Start(bank, data.size, n == 0);
    if (reader->soundHead().length > 0)
      ReadFrames(bank + reader->soundHead().framesOffset, reader->soundHead().framesLength,
                 soundState, frames);
    while (reader->Next() == BankRecordReader::Step::Record) {
      if (reader->record()[0] == SoundKind)
        ReadFrames(reader->record() + 1, reader->recordLength() - 1, soundState, frames);
      else
        ++images;
    }
  }
  if (frames.size() > 2 * images) frames.resize(2 * images);
  return frames;
}

int ReplayBanks(ConverterState& state, Host& host, ReplayReport* reportOut) {
  state.stopRequested = false;
  SetRunButtons(host, true);
  state.settings.destPath = host.ControlText(IdDestEdit);
  TakeGlyphsOfProgramImage(state);
  auto buffers = std::make_unique<ReplayBuffers>();
  auto reader = std::make_unique<BankRecordReader>();
  ReplayReport report;
  PsgFrame soundState;
  int imageCounter = 0;
  state.currentFrame.fill(0);
  state.replayActive = true;
  const Pens pensBefore = state.pens;  // palette records change them while they play
  std::uint32_t lastTick = 0;
  // With sound: the CPC's clock, and the tick at which the first picture and the sound
  // started.
  std::unique_ptr<ReplayClock> clock;
  std::uint32_t soundStart = 0;
  char label[32];
  std::string name;
  // The bytes of every bank, for the progress; a bank that changes meanwhile only makes
  // the share less exact.
  long long bytesTotal = 0;
  long long bytesBefore = 0;  // of the banks already played
  for (int n = 0; n <= HighestBankNumber; ++n) {
    std::error_code ec;
    const std::filesystem::path bank = BankName(state.settings.destPath, n);
    if (std::filesystem::is_regular_file(bank, ec)) {
      const auto size = std::filesystem::file_size(bank, ec);
      if (!ec) bytesTotal += static_cast<long long>(size);
    }
  }

  for (int n = 0; n <= HighestBankNumber && !state.stopRequested; ++n) {
    host.PumpOneMessage();
    name = BankName(state.settings.destPath, n);
    const std::size_t maxSize = BankFileMaxSize(n);
    const FileRead read = ReadRegularFile(name, buffers->bankFile, maxSize);
    if (read.status == FileReadStatus::Missing) continue;  // gaps do not end the replay
    if (!read.ok()) {
      report.damaged.push_back(DescribeFileRead(name, read, "a bank file", maxSize));
      continue;
    }
    ++report.banksPlayed;
    const long long bankStart = bytesBefore;
    bytesBefore += static_cast<long long>(read.size);
    const BankData data = LocateBankData(buffers->bankFile, read.size);
    if (!data.problem.empty()) Damaged(report, name, data.problem);
    const std::uint8_t* bank = buffers->bankFile + data.offset;
    reader->Start(bank, data.size, n == 0);
    if (reader->soundHead().length > 0) {
      ReadFrames(bank + reader->soundHead().framesOffset, reader->soundHead().framesLength,
                 soundState, report.sound);
      // Blended inks with sound: the head holds the pens' two tables.
      ReadSoundHeadTables(bank, reader->soundHead(), state.pens);
      // The player with sound: the pictures keep to the sound's clock.
      clock = std::make_unique<ReplayClock>(RunCostRow(state));
    } else if (clock && imageCounter > 0) {
      clock->BankEnd();  // of the bank before
    }

    while (!state.stopRequested) {
      const BankRecordReader::Step step = reader->Next();
      if (step == BankRecordReader::Step::End) break;
      if (step == BankRecordReader::Step::Damaged) {
        Damaged(report, name,
                WhereDamaged(data.offset + reader->position(), reader->records() + 1,
                             reader->problem()));
        break;
      }
      if (reader->record()[0] == PaletteKind) {
        // A scene's inks: the pictures behind it are shown in them.
        ReadPaletteRecord(reader->record(), reader->recordLength(), state.pens);
        if (clock) clock->Other(bank + reader->position(), reader->packedLength());
        continue;
      }
      if (reader->record()[0] == BlendKind) {
        // Blended inks: the pens' two tables, the pictures shown in their mix.
        ReadBlendRecord(reader->record(), state.pens);
        if (clock) clock->Other(bank + reader->position(), reader->packedLength());
        continue;
      }
      if (reader->record()[0] == SoundKind) {  // sound only: no image
        ReadFrames(reader->record() + 1, reader->recordLength() - 1, soundState, report.sound);
        if (clock) clock->Other(bank + reader->position(), reader->packedLength());
        continue;
      }
      if (clock) {
        const double startUs = clock->Picture(bank + reader->position(), reader->packedLength());
        if (imageCounter == 0) {
          host.StartReplaySound();
          soundStart = host.TickCount();
        } else if (!WaitUntil(state, host, soundStart, startUs)) {
          break;
        }
      }
      ++imageCounter;
      std::snprintf(label, sizeof label, "Image %d", imageCounter);
      host.SetControlText(IdImageLabel, label);
      ApplyRecord(reader->record(), reader->recordLength(), state.currentFrame.data());
      host.RenderPreview();
      host.ReportReplayProgress(
          bankStart + static_cast<long long>(data.offset + reader->position()), bytesTotal,
          imageCounter);
      if (clock) continue;  // the next picture waits for its own time
      for (;;) {
        host.PauseBriefly();
        host.PumpOneMessage();
        const std::uint32_t now = host.TickCount();
        if (static_cast<std::uint32_t>(now - lastTick) >= ImagePauseMs) {
          lastTick = now;
          break;
        }
      }
    }
  }
  // The last picture stays until its slot is over, as the sound it goes with.
  if (clock && imageCounter > 0 && !state.stopRequested)
    WaitUntil(state, host, soundStart, clock->PassEndUs());
  // A run stops at HighestBankNumber; a file numbered beyond is not part of any run's output.
  if (!state.stopRequested) {
    std::error_code ec;
    report.banksBeyondLast =
        std::filesystem::exists(BankName(state.settings.destPath, HighestBankNumber + 1), ec);
  }

  // The player starts each pass again from the head's frames: those behind the pass's
  // end are never heard.
  if (report.sound.size() > 2 * static_cast<std::size_t>(imageCounter))
    report.sound.resize(2 * static_cast<std::size_t>(imageCounter));
  state.replayActive = false;
  state.pens = pensBefore;
  SetRunButtons(host, false);
  if (reportOut) *reportOut = std::move(report);
  return imageCounter;
}

}  // namespace trameline
