/*
 * Adds up the predicted work of a pass's records in nowUs_, so the calls must come in the order
 * the banks play; the picture count holds early pictures back to their slots.
 */
#include "run/replay_clock.h"

#include <algorithm>

#include "run/fit_plan.h"
#include "run/fit_sound.h"

namespace trameline {

void ReplayClock::Other(const std::uint8_t* packed, std::size_t length) {
  nowUs_ += SoundRecordWorkUs(packed, static_cast<int>(length), row_, scratch_);
}

void ReplayClock::BankEnd() {
  nowUs_ += PredictWorkUs(row_, BankEndFeatures());
}

double ReplayClock::Picture(const std::uint8_t* packed, std::size_t length) {
  // Work ended at 1.7 slots makes picture 2 wait for slot 2; ended at 2.4, it starts late, at 2.4.
  const double startUs = std::max(nowUs_, pictures_ * SoundSlotUs);
  PlayerCostFeatures features;
  const double workUs =
      RecordCostFeatures(packed, static_cast<std::uint16_t>(length), features, scratch_)
          ? PredictWorkUs(row_, features)
          : 0;
  // The interrupt plays the sound meanwhile: a share of the CPC's time.
  nowUs_ = startUs + workUs * (1 + SoundWorkShare);
  ++pictures_;
  return startUs;
}

double ReplayClock::PassEndUs() const {
  return std::max(nowUs_, pictures_ * SoundSlotUs);
}

}  // namespace trameline
