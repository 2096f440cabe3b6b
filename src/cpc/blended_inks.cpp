/*
 * Fills in and recognises the pieces that make the player show two inks per pen. BuildBlendHead
 * copies a ready-made packed head and overwrites only its ink codes; PatchPlayerForBlend redirects
 * two places in a player block to code inside that head, and the PlayerTakes functions look for
 * the same two changes. Head and patch must be made with the same `scenes` value, since the jump
 * address depends on it. The assertions tie the offsets used here to the assembled labels at build
 * time.
 */
#include "cpc/blended_inks.h"

#include <cstring>

#include "coding/frame_record.h"
#include "cpc/blend_head.h"
#include "cpc/blend_scenes_head.h"
#include "cpc/palette_record.h"
#include "cpc/player_block.h"

namespace trameline {
namespace {

// The head runs where bank 0 lies; literal k of the packed record lies behind k / 8 + 1
// flag bytes, so each table's 17 codes are 8, a flag, 8, a flag and the border's.
static_assert(BlendHeadLabel::BlendHead == 0x0040);
// Offset in the packed head of a literal of the unpacked record, one flag byte standing before
// each group of 8: literals 0, 7, 8 and 16 lie at 1, 8, 10 and 19.
constexpr int PackedAt(std::size_t literal) {
  return static_cast<int>(literal + literal / 8 + 1);
}
static_assert(BlendHeadLabel::BlendTableA == 0x0040 + PackedAt(BlendTableAt[0]));
static_assert(BlendHeadLabel::BlendTableB == 0x0040 + PackedAt(BlendTableAt[1]));
static_assert(BlendTableAt[0] % 8 == 0 && BlendTableAt[1] % 8 == 0);
static_assert(BlendHeadSize == PackedAt(BlendRecordLength) + 1, "literals, then 01 00");
// The head with inks per scene is the same up to its end token, its scene code behind.
static_assert(BlendScenesHeadSize == PackedAt(BlendScenesRecordLength) + 1);
// These equal addresses let the code below use BlendHeadLabel for both heads, as the interrupt
// patch does.
static_assert(BlendScenesHeadLabel::BlendTableA == BlendHeadLabel::BlendTableA &&
              BlendScenesHeadLabel::BlendTableB == BlendHeadLabel::BlendTableB &&
              BlendScenesHeadLabel::blendKind == BlendHeadLabel::blendKind &&
              BlendScenesHeadLabel::blendInterrupt == BlendHeadLabel::blendInterrupt);

// The take-over's LD HL,interrupt; LD (0x0039),HL: the operand is what the patch changes.
constexpr int InterruptOperandAt() {
  for (int i = 0; i + 6 <= PlayerBlockSize; ++i) {
    if (PlayerBlock[i] == 0x21 && PlayerBlock[i + 1] == (PlayerLabel::interrupt & 0xFF) &&
        PlayerBlock[i + 2] == (PlayerLabel::interrupt >> 8) && PlayerBlock[i + 3] == 0x22 &&
        PlayerBlock[i + 4] == 0x39 && PlayerBlock[i + 5] == 0x00)
      return i + 1;
  }
  // No such sequence in the block: the assertion below then stops the build.
  return -1;
}
constexpr int InterruptOperand = InterruptOperandAt();
static_assert(InterruptOperand > 0, "the player sets its interrupt handler with LD HL,interrupt");

void PutWord(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value & 0xFF);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace

static_assert(BlendHeadSize == BlendHeadLength);
static_assert(BlendScenesHeadSize == BlendScenesHeadLength);

int BuildBlendHead(const Pens& pens, std::uint8_t* out, bool scenes) {
  if (scenes)
    std::memcpy(out, BlendScenesHeadBytes, BlendScenesHeadSize);
  else
    std::memcpy(out, BlendHeadBytes, BlendHeadSize);
  const std::uint8_t* tables[2] = {pens.penInks, pens.penInksB};
  for (int t = 0; t < 2; ++t) {
    // One turn more than there are pens: the last writes the border's code. Going through PackedAt
    // steps over the flag bytes, which must stay as copied for the head to unpack.
    for (int p = 0; p <= PenCount; ++p) {
      const int pen = p == PenCount ? 0 : p;  // the border shows pen 0's colour
      out[PackedAt(BlendTableAt[t] + static_cast<std::size_t>(p))] =
          HardwareInkCodes[tables[t][pen] % InkCount];
    }
  }
  return scenes ? BlendScenesHeadSize : BlendHeadSize;
}

void PatchPlayerForBlend(std::uint8_t* playerBlock, bool scenes) {
  // Labels are addresses in the CPC's memory; taking off `start` gives the offset in this copy.
  // The jump overwrites three bytes there.
  std::uint8_t* other = playerBlock + (PlayerLabel::recordOther - PlayerLabel::start);
  other[0] = 0xC3;  // JP blendKind (blendSceneKind)
  PutWord(other + 1, scenes ? BlendScenesHeadLabel::blendSceneKind : BlendHeadLabel::blendKind);
  PutWord(playerBlock + InterruptOperand, BlendHeadLabel::blendInterrupt);
}

namespace {

// Both changes must be present: a block with the jump but the player's own interrupt handler is
// not accepted.
bool TakesBlendKind(const std::uint8_t* playerBlock, std::uint16_t kindCode) {
  const std::uint8_t* other = playerBlock + (PlayerLabel::recordOther - PlayerLabel::start);
  const std::uint8_t* handler = playerBlock + InterruptOperand;
  return other[0] == 0xC3 && (other[1] | other[2] << 8) == kindCode &&
         (handler[0] | handler[1] << 8) == BlendHeadLabel::blendInterrupt;
}

}  // namespace

bool PlayerTakesBlend(const std::uint8_t* playerBlock) {
  return TakesBlendKind(playerBlock, BlendHeadLabel::blendKind) ||
         PlayerTakesBlendScenes(playerBlock);
}

bool PlayerTakesBlendScenes(const std::uint8_t* playerBlock) {
  return TakesBlendKind(playerBlock, BlendScenesHeadLabel::blendSceneKind);
}

void ReadBlendRecord(const std::uint8_t* record, Pens& pens) {
  for (int p = 0; p < PenCount; ++p) {
    // The record is already unpacked, so the table offsets apply without PackedAt. The border's
    // code behind each table is not read, as it repeats pen 0's.
    pens.SetPenInks(p, InkOfGateArrayCode(record[BlendTableAt[0] + p]),
                    InkOfGateArrayCode(record[BlendTableAt[1] + p]));
  }
}

}  // namespace trameline
