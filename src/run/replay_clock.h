#pragma once
// The CPC's clock for the replay of a run with sound: its player keeps the pictures on
// the sound's clock, so picture record k starts k slots (12 interrupts) after the pass's
// start, or as soon as the work before it is done when that ran late. What a record
// takes comes from the player's cost model, as when the run placed its sound.
#include <cstddef>
#include <cstdint>

#include "coding/frame_record.h"
#include "coding/player_cost.h"

namespace trameline {

class ReplayClock {
 public:
  explicit ReplayClock(const PlayerCostRow& row) : row_(row) {}

  // A record that draws nothing ('S', inks): its unpacking moves the clock on.
  void Other(const std::uint8_t* packed, std::size_t length);
  // The end mark of a bank, read before the next bank's first record.
  void BankEnd();
  // A picture record: returns its start in microseconds from the pass's start.
  double Picture(const std::uint8_t* packed, std::size_t length);
  // When the pass would start again: the last picture's slot over and its work done.
  double PassEndUs() const;

 private:
  PlayerCostRow row_;
  double nowUs_ = 0;  // the end of the work so far
  int pictures_ = 0;
  std::uint8_t scratch_[RecordBufferSize];
};

}  // namespace trameline
