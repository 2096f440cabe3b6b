#pragma once
// Animations coded by the converter's own coder (DiffFrames, ChooseRecord, BankWriter,
// WriteProgramImage) or built record by record, and the CPC machine model that plays
// them: shared by the player's tests and its benchmark.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "coding/frame_differencer.h"
#include "coding/frame_record.h"
#include "coding/lz_packer.h"
#include "common/cell_frame.h"
#include "cpc/amsdos_header.h"
#include "cpc/bank_writer.h"
#include "cpc/player_block.h"
#include "cpc/program_image.h"
#include "image/conversion/glyph_tables.h"
#include "image/pens.h"
#include "model/cpc_file_source.h"
#include "model/cpc_machine.h"
#include "support/file_bytes.h"
#include "support/log_recorder.h"
#include "support/temp_folder.h"

namespace trameline::player_harness {

// Screen memory offset of scan line k of cell i, in the firmware's layout.
constexpr int ScreenOffset(int cell, int line) {
  return cell + 0x800 * line;
}

// The 16 KB of screen memory that show the first `count` of `cells` through `glyphs` (256
// glyphs of 8 bytes, line 0 first). With the 2000 cells, the bytes that no cell covers
// (offsets 2000..2047 of each 2 KB) are left as `screen` holds them.
inline void RenderCells(const std::uint8_t* cells, const std::uint8_t* glyphs, std::uint8_t* screen,
                        int count = CellCount) {
  for (int i = 0; i < count; ++i)
    for (int k = 0; k < 8; ++k) screen[ScreenOffset(i, k)] = glyphs[8 * cells[i] + k];
}

struct Animation {
  std::string destPath;  // folder / name, as the converter's destination
  int screenMode = 0;
  Pens pens;
  std::vector<CellFrame> screens;                 // the cells after each record, in play order
  std::vector<char> kinds;                        // each record's kind
  std::vector<int> banks;                         // the bank that holds each record
  std::vector<std::vector<std::uint8_t>> packed;  // each PackedRecord
};

// A conversion run over `frames`: the program image (with glyphTable when given, as a
// run with learned glyphs writes it, else the mode's table), then per frame DiffFrames
// (no loss filter), ChooseRecord and AppendRecord, and FlushBank at the end.
inline Animation ConvertFrames(const std::filesystem::path& folder, const std::string& name,
                               int screenMode, const std::vector<CellFrame>& frames, bool useN,
                               const Pens& pens = Pens(),
                               const std::uint8_t* glyphTable = nullptr) {
  Animation a;
  a.destPath = (folder / name).string();
  a.screenMode = screenMode;
  a.pens = pens;
  LogRecorder log;
  SelectGlyphTable(screenMode);
  OutputSet outputs(a.destPath);
  WriteProgramImage(outputs, log, screenMode, pens.penInks,
                    glyphTable != nullptr ? glyphTable : CurrentGlyphTable());

  auto writer = std::make_unique<BankWriter>();
  auto chooser = std::make_unique<RecordChooser>();
  std::vector<std::uint8_t> runList(RunListSize), nRecord(NRecordBufferSize);
  CellFrame previous{}, current{};
  for (const CellFrame& frame : frames) {
    current = frame;
    const std::uint16_t runLength =
        DiffFrames(current.data(), previous.data(), runList.data(), nRecord.data(), false, useN);
    const RecordChoice choice =
        chooser->ChooseRecord(runLength, useN, current.data(), runList.data(), nRecord.data());
    writer->AppendRecord(chooser->packedRecord(), choice.length, outputs, log);
    a.screens.push_back(current);
    a.kinds.push_back(choice.kind);
    a.banks.push_back(writer->CurrentBankNumber());
    a.packed.emplace_back(chooser->packedRecord(), chooser->packedRecord() + choice.length);
    previous = current;
  }
  writer->FlushBank(outputs, log);
  std::string reason;
  outputs.Commit(reason);
  return a;
}

// An animation built record by record behind a program image with optional player
// parts: the run's file set and log, and the coder with its buffers.
struct RecordBuilder {
  LogRecorder log;
  OutputSet outputs;
  std::unique_ptr<BankWriter> writer = std::make_unique<BankWriter>();
  std::unique_ptr<RecordChooser> chooser = std::make_unique<RecordChooser>();
  std::vector<std::uint8_t> runList = std::vector<std::uint8_t>(RunListSize);
  std::vector<std::uint8_t> nRecord = std::vector<std::uint8_t>(NRecordBufferSize);
  alignas(64) CellFrame previous{};
  alignas(64) CellFrame current{};  // DiffFrames reads whole aligned vectors

  explicit RecordBuilder(const std::string& destPath) : outputs(destPath) {}

  // Writes the program image with the mode's glyph table; WriteProgramImage's result.
  int WriteProgram(int screenMode, const std::uint8_t penInks[16], const PlayerParts& parts) {
    SelectGlyphTable(screenMode);
    return WriteProgramImage(outputs, log, screenMode, penInks, CurrentGlyphTable(), false, parts);
  }

  // Codes `frame` against the previous picture (N records allowed, no loss filter) and
  // appends its record; the record's kind.
  char AppendPicture(const CellFrame& frame) {
    current = frame;
    const std::uint16_t runLength =
        DiffFrames(current.data(), previous.data(), runList.data(), nRecord.data(), false, true);
    const RecordChoice choice =
        chooser->ChooseRecord(runLength, true, current.data(), runList.data(), nRecord.data());
    writer->AppendRecord(chooser->packedRecord(), choice.length, outputs, log);
    previous = current;
    return choice.kind;
  }
};

// The program image of destPath, written and put in place at once.
inline int WriteProgramImageNow(const std::string& destPath, LogSink& log, int screenMode,
                                const std::uint8_t penInks[16]) {
  OutputSet outputs(destPath);
  const int written = WriteProgramImage(outputs, log, screenMode, penInks);
  std::string reason;
  return written != 0 && outputs.Commit(reason) ? written : 0;
}

// Writes one bank file as the bank writer does: AMSDOS header, records, two zero bytes.
inline void WriteBankFile(const std::string& path, const std::vector<std::uint8_t>& records) {
  std::vector<std::uint8_t> data = records;
  data.push_back(0);
  data.push_back(0);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  WriteAmsdosHeader(file, path, 0, static_cast<std::uint16_t>(data.size()), 0);
  std::fwrite(data.data(), 1, data.size(), file);
  std::fclose(file);
}

// Frames with the structures that make the packer use every token row: literals, runs,
// short and long repeats, near and far copies.
inline CellFrame StructuredFrame(std::uint32_t seed) {
  std::mt19937 random(seed);
  CellFrame f{};
  int i = 0;
  auto put = [&](std::uint8_t v) {
    if (i < CellCount) f[i++] = v;
  };
  while (i < CellCount) {
    const int choice = static_cast<int>(random() % 8);
    const int start = i;
    if (choice <= 2 || i < 600) {  // literals
      for (int n = 0; n < 40; ++n) put(static_cast<std::uint8_t>(random()));
    } else if (choice == 3) {  // a run of one value
      const auto v = static_cast<std::uint8_t>(random());
      for (int n = 0; n < 20 + static_cast<int>(random() % 300); ++n) put(v);
    } else if (choice == 4) {  // a short period repeated
      const int period = 2 + static_cast<int>(random() % 14);
      for (int n = 0; n < period * 6; ++n)
        put(n < period ? static_cast<std::uint8_t>(random()) : f[i - period]);
    } else {  // a copy from 1 to 600 cells back, 2 to 60 cells long
      const int distance = 1 + static_cast<int>(random() % std::min(600, start));
      const int length = 2 + static_cast<int>(random() % 59);
      for (int n = 0; n < length; ++n) put(f[i - distance]);
      put(static_cast<std::uint8_t>(random()));
    }
  }
  return f;
}

inline CellFrame RandomFrame(std::uint32_t seed) {
  std::mt19937 random(seed);
  CellFrame f{};
  for (int i = 0; i < CellCount; ++i) f[i] = static_cast<std::uint8_t>(random());
  return f;
}

// The machine with the program image `<destPath>.BIN` loaded as the firmware runs it,
// its disc being the files of destPath's folder.
inline std::unique_ptr<CpcMachine> StartPlayer(const std::string& destPath,
                                               CpcMachineSettings settings = {}) {
  const std::filesystem::path dest(destPath);
  auto machine =
      std::make_unique<CpcMachine>(settings, MakeFolderFileSource(dest.parent_path().string()));
  machine->LoadProgram(ReadFileBytes(destPath + ".BIN"));
  return machine;
}

}  // namespace trameline::player_harness
