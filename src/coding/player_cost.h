#pragma once
// What the CPC player takes to show a record: a linear model of its unpacking and
// drawing time (per record, per unpacked byte and token, per drawn cell, by screen mode
// and record kind) and of its record loop, which waits for the twelfth interrupt after
// a record's start. The coefficients come from bench/calibrate_player_cost, which times
// the player on the CPC machine model (player_cost_constants.inc); run it again when
// the player changes.
#include <cstdint>

namespace trameline {

// What one packed record makes the player do.
enum PlayerCostFeature : int {
  CostO,
  CostD,
  CostI,
  CostN,
  CostBankEnd,         // one of them is 1
  CostFlagBytes,       // flag bytes other than 0
  CostEightLiterals,   // flag bytes 0 (eight literals at once)
  CostLiterals,        // literal bytes under other flag bytes
  CostShortMatches,    // one-byte match tokens 0x40..0x7F
  CostFarMatches,      // two-byte tokens 0x80..0xFF
  CostNearMatches,     // two-byte tokens 0x20..0x3F
  CostLongMatches,     // three-byte tokens 0x10..0x1F
  CostRepeatMatches,   // one-byte tokens 0x01..0x0E
  CostCountedRepeats,  // two-byte tokens 0x0F
  CostMatchBytes,      // bytes that matches copy
  CostDPairs,          // 'D': pairs drawn
  CostDPages,          // 'D': pairs whose cell pointer moves to the next 256 cells
  CostNCells,          // 'N': cells of the window
  CostNChanged,        // 'N': cells of the window drawn (XOR byte not 0)
  PlayerCostFeatureCount
};

struct PlayerCostFeatures {
  double value[PlayerCostFeatureCount] = {};
};

// Microseconds of CPC time per feature, by screen mode (0, 1, 2, text), and the record
// loop's timing.
struct PlayerCostModel {
  double perFeatureUs[4][PlayerCostFeatureCount];
  double lateTailUs;  // from the end of a late record's drawing to the next start
  double waitTailUs;  // from the twelfth interrupt to the next start
};

// The coefficients the calibration found for the player this program carries.
const PlayerCostModel& CalibratedPlayerCost();

// Scan-line pages the player keeps for a 2048-byte glyph table (1..8): it reads the
// lines in the order 0 1 3 2 6 7 5 4 and gives a page to each line that differs, in
// some glyph, from the line read before it (the first always has one). The rule tables
// of modes 0, 1, 2 and text keep 2, 4, 4 and 8; a learned table keeps any number.
int GlyphTablePages(const std::uint8_t* table);

// One mode's microseconds per feature, for a table of known pages.
struct PlayerCostRow {
  double perFeatureUs[PlayerCostFeatureCount] = {};
};

// A cell is drawn with one glyph-line read per page, so the drawing time grows with the
// pages in steps the calibrated modes measure (2 pages: mode 0, 4: mode 1, 8: text
// mode); a table of other pages takes the coefficients on the line between the nearest
// two (beyond them, below 2, on the line of the first two).
PlayerCostRow CostRowForPages(const PlayerCostModel& model, int pages);
// The calibrated row of a screen mode (0, 1, 2, text) with its own table.
PlayerCostRow CostRowOfMode(const PlayerCostModel& model, int screenMode);

// Features of a packed record (its unpacked form is worked out in `scratch`, 4096
// bytes); false when the bytes are no whole record.
bool RecordCostFeatures(const std::uint8_t* packed, std::uint16_t length,
                        PlayerCostFeatures& features, std::uint8_t* scratch);
PlayerCostFeatures BankEndFeatures();

// Predicted unpacking and drawing time of a record in a screen mode.
double PredictWorkUs(const PlayerCostModel& model, int screenMode, const PlayerCostFeatures& f);
double PredictWorkUs(const PlayerCostRow& row, const PlayerCostFeatures& f);

// The player's record loop on the CPC's clock: a record starts, works for workUs, and
// the next one starts once the work is done and twelve interrupts (40 ms) have passed
// since the start. Interrupts come every 3,328 us; the first record is taken to start
// just after one.
class PlayerClock {
 public:
  explicit PlayerClock(const PlayerCostModel& model) : model_(model), phaseUs_(-model.waitTailUs) {}
  // The slot of one record (or bank end) that works workUs: its length, in microseconds;
  // the clock moves on by it.
  double Slot(double workUs);
  // A record that waits for nothing and leaves the next one no wait (a palette): the
  // clock moves on by its work alone, the interrupts keep their beat.
  double Pass(double workUs) {
    nowUs_ += workUs;
    return workUs;
  }
  double nowUs() const { return nowUs_; }

 private:
  const PlayerCostModel& model_;
  double nowUs_ = 0;
  double phaseUs_ = 0;  // the time of an interrupt at or before nowUs_
};

}  // namespace trameline
