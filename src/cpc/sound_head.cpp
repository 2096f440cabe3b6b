/*
 * Builds the sound head that opens bank 0, recognises one in bank data, and ties the player block
 * to the head it needs. Heads serves both directions: BuildSoundHead copies an entry's code and
 * fills in the bytes that vary, and FindSoundHead compares with the same code while skipping those
 * bytes. Both rely on one layout: code, a length byte, the coded frames, then bank 0's first
 * record. PatchSoundPlayerForInks writes a jump into the player that SoundPlayerInks reads back,
 * so head and player must be made with the same SoundInks.
 */
#include "cpc/sound_head.h"

#include <cstring>

#include "coding/psg_frames.h"
#include "cpc/bank_writer.h"
#include "cpc/palette_record.h"
#include "cpc/player_block.h"
#include "cpc/sound_block.h"

namespace trameline {
namespace {

constexpr std::size_t TableOffset = SoundLabel::SoundBankTable - Bank0LoadAddress;
constexpr int InkCodes = PaletteInkCodes;  // pens 0..15, the border

// TableOffset is worked out from one head's label and used for all three, which holds only while
// they keep the table at the same address.
static_assert(SoundScenesLabel::SoundBankTable == SoundLabel::SoundBankTable &&
              SoundBlendLabel::SoundBankTable == SoundLabel::SoundBankTable);
static_assert(SoundBlendLabel::InkTableB == SoundBlendLabel::InkTableA + InkCodes,
              "a 'P' of both tables is copied into them at once");
static_assert(SoundScenesLabel::soundKind != SoundBlendLabel::soundKind,
              "the player's jump tells the heads apart");

struct HeadCode {
  SoundInks inks;
  const std::uint8_t* code;
  int size;
  std::size_t tables;  // offset of the blend tables in the head, 0: none
};
// The None entry stays first, since HeadOf falls back on it.
constexpr HeadCode Heads[] = {
    {SoundInks::None, SoundHeadCode, SoundHeadCodeSize, 0},
    {SoundInks::Scenes, SoundScenesHeadCode, SoundScenesHeadCodeSize, 0},
    {SoundInks::Blend, SoundBlendHeadCode, SoundBlendHeadCodeSize,
     SoundBlendLabel::InkTableA - Bank0LoadAddress},
};

const HeadCode& HeadOf(SoundInks inks) {
  for (const HeadCode& h : Heads)
    if (h.inks == inks) return h;
  return Heads[0];
}

// None gets the Scenes address here, so a caller must deal with None before asking.
std::uint16_t KindAddress(SoundInks inks) {
  return inks == SoundInks::Blend ? SoundBlendLabel::soundKind : SoundScenesLabel::soundKind;
}

}  // namespace

// length must not exceed LargestSoundPayload: it is stored in a single byte, and FindSoundHead
// refuses a larger count.
std::vector<std::uint8_t> BuildSoundHead(const std::uint8_t* frames, std::size_t length,
                                         SoundInks inks, const Pens& pens) {
  const HeadCode& h = HeadOf(inks);
  std::vector<std::uint8_t> head(h.code, h.code + h.size);
  if (h.tables != 0) {
    const std::uint8_t* tables[2] = {pens.penInks, pens.penInksB};
    // The two tables lie back to back, so pen 0 of the second is 17 bytes after pen 0 of the
    // first. The remainder by InkCount keeps the lookup inside the code table.
    for (int t = 0; t < 2; ++t)
      for (int p = 0; p < InkCodes; ++p)  // the border shows pen 0's colour
        head[h.tables + static_cast<std::size_t>(t * InkCodes + p)] =
            HardwareInkCodes[tables[t][p == PenCount ? 0 : p] % InkCount];
  }
  head.push_back(static_cast<std::uint8_t>(length));
  head.insert(head.end(), frames, frames + length);
  // Taken once the frames are in, so that it points just behind them. A head of 600 bytes loaded
  // at 0x0040 gives 0x0298, stored low byte first as 0x98, 0x02.
  const std::size_t firstRecord = Bank0LoadAddress + head.size();
  head[TableOffset + 1] = static_cast<std::uint8_t>(firstRecord & 0xFF);
  head[TableOffset + 2] = static_cast<std::uint8_t>(firstRecord >> 8);
  return head;
}

// The first entry whose fixed code matches decides the result: from there the data is either a
// good head or a damaged one (-1), and no further entry is tried.
SoundHeadSpan FindSoundHead(const std::uint8_t* data, std::size_t size) {
  SoundHeadSpan span;
  for (const HeadCode& h : Heads) {
    // The extra byte is the frames' length, read below at data[h.size].
    if (size < static_cast<std::size_t>(h.size) + 1) continue;
    // The code but for bank 0's address in the table and the ink tables.
    bool same = true;
    for (int i = 0; i < h.size && same; ++i) {
      const auto at = static_cast<std::size_t>(i);
      if (at == TableOffset + 1 || at == TableOffset + 2) continue;
      if (h.tables != 0 && at >= h.tables && at < h.tables + 2 * InkCodes) continue;
      same = data[i] == h.code[i];
    }
    if (!same) continue;
    const std::size_t frames = data[h.size];
    const std::size_t length = static_cast<std::size_t>(h.size) + 1 + frames;
    const std::size_t firstRecord = data[TableOffset + 1] | (data[TableOffset + 2] << 8);
    bool codes = true;
    // Ink codes have 010 as their top three bits, so 0x54 passes and 0xC3 does not. Heads without
    // tables skip the loop and count as good.
    for (std::size_t k = 0; h.tables != 0 && k < 2 * InkCodes; ++k)
      codes = codes && (data[h.tables + k] & 0xE0) == 0x40;
    // The record address must agree with the length byte, as BuildSoundHead derives one from the
    // other.
    if (frames > static_cast<std::size_t>(LargestSoundPayload) || length > size ||
        firstRecord != Bank0LoadAddress + length || !codes) {
      span.length = -1;
      return span;
    }
    span.length = static_cast<long>(length);
    span.framesOffset = static_cast<std::size_t>(h.size) + 1;
    span.framesLength = frames;
    span.inks = h.inks;
    span.tablesOffset = h.tables;
    return span;
  }
  return span;
}

// The head keeps its tables in the order a 'P' record of both has them, so putting the kind byte
// in front lets ReadPaletteRecord do the work. For other heads pens stays as it was.
void ReadSoundHeadTables(const std::uint8_t* data, const SoundHeadSpan& head, Pens& pens) {
  if (head.inks != SoundInks::Blend || head.tablesOffset == 0) return;
  std::uint8_t record[PalettePairRecordLength];  // the tables read as a 'P' of both
  record[0] = PaletteKind;
  std::memcpy(record + 1, data + head.tablesOffset, 2 * InkCodes);
  ReadPaletteRecord(record, PalettePairRecordLength, pens);
}

// Overwrites three bytes at recordOther, so playerBlock must be a writable copy that begins at
// PlayerLabel::start. With None the block keeps its own code.
void PatchSoundPlayerForInks(std::uint8_t* playerBlock, SoundInks inks) {
  if (inks == SoundInks::None) return;
  std::uint8_t* at = playerBlock + (PlayerLabel::recordOther - PlayerLabel::start);
  const std::uint16_t kind = KindAddress(inks);
  at[0] = 0xC3;  // JP soundKind
  at[1] = static_cast<std::uint8_t>(kind & 0xFF);
  at[2] = static_cast<std::uint8_t>(kind >> 8);
}

// A jump to any address but the two known ones also counts as None.
SoundInks SoundPlayerInks(const std::uint8_t* playerBlock) {
  const std::uint8_t* at = playerBlock + (PlayerLabel::recordOther - PlayerLabel::start);
  if (at[0] != 0xC3) return SoundInks::None;
  const int target = at[1] | at[2] << 8;
  if (target == KindAddress(SoundInks::Scenes)) return SoundInks::Scenes;
  if (target == KindAddress(SoundInks::Blend)) return SoundInks::Blend;
  return SoundInks::None;
}

// The frames' length byte is not part of the code size, so this is the address of that byte.
std::uint16_t SoundHeadCodeEnd(SoundInks inks) {
  return static_cast<std::uint16_t>(Bank0LoadAddress + HeadOf(inks).size);
}

SoundHeadAddresses SoundHeadLabels(SoundInks inks) {
  switch (inks) {
    case SoundInks::Scenes:
      return {SoundScenesLabel::soundInterrupt, SoundScenesLabel::soundChain,
              SoundScenesLabel::playFrame,      SoundScenesLabel::soundPass,
              SoundScenesLabel::readIndex,      SoundScenesLabel::writeIndex};
    case SoundInks::Blend:
      return {SoundBlendLabel::soundInterrupt, SoundBlendLabel::soundChain,
              SoundBlendLabel::playFrame,      SoundBlendLabel::soundPass,
              SoundBlendLabel::readIndex,      SoundBlendLabel::writeIndex};
    default:
      return {SoundLabel::soundInterrupt, SoundLabel::soundChain, SoundLabel::playFrame,
              SoundLabel::soundPass,      SoundLabel::readIndex,  SoundLabel::writeIndex};
  }
}

}  // namespace trameline
