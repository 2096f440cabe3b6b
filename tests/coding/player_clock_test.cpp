#include <gtest/gtest.h>

#include "coding/player_cost.h"

namespace trameline {
namespace {

// A palette record waits for nothing and leaves the picture behind it its own 12
// interrupts: a short one moves the clock by its work and the next picture ends on the
// interrupt it would have ended on without it; a long one pushes it on by whole
// interrupts.
TEST(PlayerClock, APaletteTakesItsWorkAndKeepsTheInterruptsBeat) {
  const PlayerCostModel& model = CalibratedPlayerCost();
  PlayerClock plain(model), withPalette(model), withLongPalette(model);
  plain.Slot(1000);
  withPalette.Slot(1000);
  withLongPalette.Slot(1000);
  const double before = withPalette.nowUs();
  EXPECT_EQ(withPalette.Pass(150), 150);
  EXPECT_DOUBLE_EQ(withPalette.nowUs(), before + 150);
  withLongPalette.Pass(3 * 3328.0);
  plain.Slot(1000);
  withPalette.Slot(1000);
  withLongPalette.Slot(1000);
  EXPECT_DOUBLE_EQ(withPalette.nowUs(), plain.nowUs());
  EXPECT_GT(withLongPalette.nowUs(), plain.nowUs() + 2 * 3328.0);
}

}  // namespace
}  // namespace trameline
