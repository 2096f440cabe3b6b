// libFuzzer target for the replay's bank reader: whatever the bytes of a bank file, the
// data found lies inside the file, records come out in order inside it, every record
// given out is one the coder writes, and applying them (and a palette's inks) stays inside
// the screen and the 27 inks; the same
// bytes behind a sound head's code, as bank 0 of a run with sound, likewise.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "coding/frame_record.h"
#include "common/cell_frame.h"
#include "cpc/bank_reader.h"
#include "cpc/blended_inks.h"
#include "cpc/palette_record.h"
#include "cpc/sound_block.h"

using namespace trameline;

namespace {

// Reads the data of a bank to its end or its damage: true when every record came out in
// order inside it, each one the coder writes, and applying them stayed in the screen.
bool ReadsWithin(const std::uint8_t* bytes, std::size_t size, bool bank0) {
  auto reader = std::make_unique<BankRecordReader>();
  reader->Start(bytes, size, bank0);
  const SoundHeadSpan& head = reader->soundHead();
  if (head.length < 0 || static_cast<std::size_t>(head.length) > size ||
      head.framesOffset + head.framesLength > size)
    return false;
  if (head.inks == SoundInks::Blend) {
    Pens pens;  // a blended head's tables: every code gives an ink
    if (head.tablesOffset + 34 > size) return false;
    ReadSoundHeadTables(bytes, head, pens);
    for (int p = 0; p < PenCount; ++p)
      if (pens.penInks[p] >= InkCount || pens.penInksB[p] >= InkCount) return false;
  }
  std::unique_ptr<std::uint8_t[]> frame(new std::uint8_t[CellFrameSize]());
  std::size_t last = 0;
  int records = 0;
  for (;;) {
    const BankRecordReader::Step step = reader->Next();
    if (reader->position() > size) return false;
    if (step == BankRecordReader::Step::End) break;
    if (step == BankRecordReader::Step::Damaged) {
      if (reader->problem() == nullptr) return false;
      break;
    }
    if (records > 0 && reader->position() <= last) return false;
    last = reader->position();
    if (reader->packedLength() < 3 || reader->position() + reader->packedLength() > size)
      return false;
    if (RecordProblem(reader->record(), reader->recordLength()) != nullptr) return false;
    ApplyRecord(reader->record(), reader->recordLength(), frame.get());
    if (reader->record()[0] == PaletteKind) {
      Pens pens;  // a scene's inks (one table or both): every code gives an ink
      ReadPaletteRecord(reader->record(), reader->recordLength(), pens);
      for (int p = 0; p < PenCount; ++p)
        if (pens.penInks[p] >= InkCount || pens.penInksB[p] >= InkCount) return false;
    }
    if (reader->record()[0] == BlendKind) {
      Pens pens;  // both tables of blended pens: every code gives an ink
      ReadBlendRecord(reader->record(), pens);
      for (int p = 0; p < PenCount; ++p)
        if (pens.penInks[p] >= InkCount || pens.penInksB[p] >= InkCount) return false;
    }
    ++records;
  }
  if (reader->records() != records) return false;
  for (int i = CellCount; i < CellFrameSize; ++i)
    if (frame[i] != 0) return false;  // well-formed records never reach the 48 spare bytes
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The file in a buffer of exactly its size, so that any overread is caught.
  std::unique_ptr<std::uint8_t[]> file(new std::uint8_t[size ? size : 1]);
  std::memcpy(file.get(), data, size);
  const BankData bank = LocateBankData(file.get(), size);
  if (bank.offset > size || bank.size > size - bank.offset) std::abort();

  if (!ReadsWithin(file.get() + bank.offset, bank.size, false)) std::abort();
  // The same bytes behind the code of a sound head, as bank 0 of a run with sound.
  std::unique_ptr<std::uint8_t[]> withHead(new std::uint8_t[SoundHeadCodeSize + size]);
  std::memcpy(withHead.get(), SoundHeadCode, SoundHeadCodeSize);
  std::memcpy(withHead.get() + SoundHeadCodeSize, data, size);
  if (!ReadsWithin(withHead.get(), SoundHeadCodeSize + size, true)) std::abort();
  return 0;
}
