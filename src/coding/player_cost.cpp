/*
 * Estimates how long the CPC player needs for a packed record and when the next record can start.
 * RecordCostFeatures turns a record into counts, taking token counts from the packed bytes and
 * drawing counts from the unpacked ones. PredictWorkUs weighs those counts with a row of
 * coefficients, chosen by screen mode or interpolated from a glyph table's page count. The
 * resulting time goes to PlayerClock, whose Slot calls must follow playing order because each one
 * starts where the last ended.
 */
#include "coding/player_cost.h"

#include <cmath>

#include "coding/lz_unpacker.h"

namespace trameline {
namespace {

constexpr double InterruptUs = 3328;
constexpr int InterruptsPerRecord = 12;
constexpr int CellCount = 2000;
constexpr std::size_t ScratchSize = 4096;

// Walks the token groups as the player reads them (formats.md); false on bytes that
// are no whole record.
bool CountTokens(const std::uint8_t* p, std::uint16_t length, PlayerCostFeatures& f) {
  std::size_t in = 0;
  for (;;) {
    if (in >= length) return false;
    const unsigned flags = p[in++];
    if (flags == 0) {
      // One count stands for the whole group, so these eight bytes never reach CostLiterals. The
      // jump may pass the end of the data; the check at the top of the loop then rejects the
      // record.
      f.value[CostEightLiterals] += 1;
      in += 8;
      continue;
    }
    f.value[CostFlagBytes] += 1;
    for (int bit = 0; bit < 8; ++bit) {
      if (in >= length) return false;
      const std::uint8_t t = p[in];
      if (!((flags >> bit) & 1u)) {
        f.value[CostLiterals] += 1;
        ++in;
        continue;
      }
      // Zero ends the record only under a set flag bit; under a clear one it was counted above as
      // a literal.
      if (t == 0) return true;
      // A missing operand reads as 0 here. The token's size then carries the offset past length,
      // so the next check returns false.
      const std::uint8_t x = in + 1 < length ? p[in + 1] : 0;
      const std::uint8_t y = in + 2 < length ? p[in + 2] : 0;
      int bytes = 0, size = 1;
      // The highest set bit picks the form, so the order of these tests matters and has to agree
      // with TokenSize and DecodeMatch in the unpacker. For example, 0x95 copies (9 & 7) + 3 = 4
      // bytes and 0x23 copies 3 + 2 = 5.
      if (t & 0x80) {
        f.value[CostFarMatches] += 1;
        bytes = ((t >> 4) & 7) + 3;
        size = 2;
      } else if (t & 0x40) {
        f.value[CostShortMatches] += 1;
        bytes = 2;
      } else if (t & 0x20) {
        f.value[CostNearMatches] += 1;
        bytes = (t & 0x1F) + 2;
        size = 2;
      } else if (t & 0x10) {
        f.value[CostLongMatches] += 1;
        bytes = y + 1;
        size = 3;
      } else if (t == 0x0F) {
        f.value[CostCountedRepeats] += 1;
        bytes = x + 1;
        size = 2;
      } else {
        f.value[CostRepeatMatches] += 1;
        bytes = t == 1 ? 256 : t;
      }
      f.value[CostMatchBytes] += bytes;
      in += static_cast<std::size_t>(size);
    }
  }
}

}  // namespace

bool RecordCostFeatures(const std::uint8_t* packed, std::uint16_t length, PlayerCostFeatures& f,
                        std::uint8_t* scratch) {
  // CountTokens only adds to the counts, so they must start at zero. After a false return they may
  // be partly filled.
  f = PlayerCostFeatures{};
  // The shortest record with any output takes three bytes: a flag byte, one literal and the end
  // token.
  if (length < 3 || !CountTokens(packed, length, f)) return false;
  std::size_t written = 0;
  // A record can be well formed yet empty, its end token coming first; scratch[0] would then hold
  // no kind.
  if (UnpackBounded(packed, length, scratch, ScratchSize, &written) < 0 || written == 0)
    return false;
  switch (scratch[0]) {
    case 'O':
      f.value[CostO] = 1;
      break;
    case 'D': {
      f.value[CostD] = 1;
      if (written < 3) return false;
      const std::size_t r = scratch[1] | (scratch[2] << 8);
      // The cell pointer's low byte starts at 0xFF (one before cell 0); a pair moves it
      // on by its skip and one.
      unsigned low = 0xFF;
      // Stops at the stated length or at the unpacked bytes, whichever is shorter, and ignores an
      // odd last byte.
      for (std::size_t i = 3; i + 1 < 3 + r && i + 1 < written; i += 2) {
        const unsigned sum = low + scratch[i] + 1;
        f.value[CostDPairs] += 1;
        // The first pair always counts here: with skip 0 the sum is 255 + 0 + 1 = 256, leaving low
        // at 0.
        if (sum > 0xFF) f.value[CostDPages] += 1;
        low = sum & 0xFF;
      }
      break;
    }
    case 'N': {
      f.value[CostN] = 1;
      if (written < 5) return false;
      const std::size_t n = scratch[3] | (scratch[4] << 8);
      for (std::size_t k = 0; k < n && 5 + k < written && k < CellCount; ++k) {
        f.value[CostNCells] += 1;
        if (scratch[5 + k] != 0) f.value[CostNChanged] += 1;
      }
      break;
    }
    default:
      f.value[CostI] = 1;  // 'I' and kinds the player passes over
      break;
  }
  return true;
}

PlayerCostFeatures BankEndFeatures() {
  PlayerCostFeatures f;
  f.value[CostBankEnd] = 1;
  return f;
}

double PredictWorkUs(const PlayerCostModel& model, int screenMode, const PlayerCostFeatures& f) {
  return PredictWorkUs(CostRowOfMode(model, screenMode), f);
}

double PredictWorkUs(const PlayerCostRow& row, const PlayerCostFeatures& f) {
  double us = 0;
  for (int k = 0; k < PlayerCostFeatureCount; ++k) us += row.perFeatureUs[k] * f.value[k];
  // Extrapolated coefficients can be negative, so the sum is held at zero or above.
  return us > 0 ? us : 0;
}

int GlyphTablePages(const std::uint8_t* table) {
  static constexpr int ReadOrder[8] = {0, 1, 3, 2, 6, 7, 5, 4};
  constexpr int GlyphCount = 256;
  constexpr int GlyphBytes = 8;
  int pages = 1;
  for (int step = 1; step < 8; ++step) {
    const int line = ReadOrder[step];
    const int before = ReadOrder[step - 1];
    for (int g = 0; g < GlyphCount; ++g) {
      if (table[g * GlyphBytes + line] != table[g * GlyphBytes + before]) {
        ++pages;
        break;
      }
    }
  }
  return pages;
}

PlayerCostRow CostRowOfMode(const PlayerCostModel& model, int screenMode) {
  // The text mode is row 3; a mode out of range takes row 0.
  const int m = screenMode >= 0 && screenMode <= 3 ? screenMode : 0;
  PlayerCostRow row;
  for (int k = 0; k < PlayerCostFeatureCount; ++k) row.perFeatureUs[k] = model.perFeatureUs[m][k];
  return row;
}

PlayerCostRow CostRowForPages(const PlayerCostModel& model, int pages) {
  // The calibrated points: mode 0 keeps 2 pages, mode 1 4, text mode 8.
  const int lowMode = pages <= 4 ? 0 : 1;
  const int highMode = pages <= 4 ? 1 : 3;
  const double lowPages = pages <= 4 ? 2 : 4;
  const double highPages = pages <= 4 ? 4 : 8;
  // 3 pages give t = 0.5 between modes 0 and 1, and 6 pages give 0.5 between mode 1 and text. 1
  // page gives -0.5, which extends the first line downwards.
  const double t = (pages - lowPages) / (highPages - lowPages);
  PlayerCostRow row;
  for (int k = 0; k < PlayerCostFeatureCount; ++k) {
    const double low = model.perFeatureUs[lowMode][k];
    row.perFeatureUs[k] = low + t * (model.perFeatureUs[highMode][k] - low);
  }
  return row;
}

double PlayerClock::Slot(double workUs) {
  // The twelfth interrupt after the start: interrupts fall at phaseUs_ + k * InterruptUs.
  const double sincePhase = nowUs_ - phaseUs_;
  // Floor plus one gives an interrupt strictly after nowUs_, even when the record starts exactly
  // on one or when Pass has left phaseUs_ several interrupts behind.
  const double first = phaseUs_ + (std::floor(sincePhase / InterruptUs) + 1) * InterruptUs;
  const double twelfth = first + (InterruptsPerRecord - 1) * InterruptUs;
  const double late = nowUs_ + workUs + model_.lateTailUs;
  // The later of the two moments wins. From a fresh clock, with a wait tail under 3328, short work
  // ends the slot at 12 * 3328 = 39936 us.
  const double next = late > twelfth + model_.waitTailUs ? late : twelfth + model_.waitTailUs;
  // After a wait the loop starts just behind an interrupt; after a late record, anywhere.
  if (next == twelfth + model_.waitTailUs)
    phaseUs_ = twelfth;
  else
    phaseUs_ = first + std::floor((next - first) / InterruptUs) * InterruptUs;
  const double length = next - nowUs_;
  nowUs_ = next;
  return length;
}

const PlayerCostModel& CalibratedPlayerCost() {
  // Built on the first call and kept until the program ends, so a PlayerClock may hold a reference
  // to it. The values fill the model by mode and then in PlayerCostFeature order, so reordering
  // that enum would shift them.
  static const PlayerCostModel model = {
#include "coding/player_cost_constants.inc"
  };
  return model;
}

}  // namespace trameline
