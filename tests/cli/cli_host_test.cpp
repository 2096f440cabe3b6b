#include "cli/cli_host.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace trameline {
namespace {

TEST(CliHostTest, CtrlCIsSeenAtThePumpPointAsArreter) {
  auto state = std::make_unique<ConverterState>();
  CliHost host(*state);
  InterruptStop interrupt;
  host.PumpOneMessage();
  EXPECT_FALSE(state->stopRequested);
  std::raise(SIGINT);  // the handler only notes it
  EXPECT_FALSE(state->stopRequested);
  host.PumpOneMessage();
  EXPECT_TRUE(state->stopRequested);
}

TEST(CliHostTest, PreviewRunsOnlyWhenTheWindowWouldDraw) {
  auto state = std::make_unique<ConverterState>();
  CliHost host(*state);
  int shown = 0;
  host.SetPreview([&] { ++shown; });
  host.RenderPreview();  // "Afficher les images" unticked
  EXPECT_EQ(shown, 0);
  state->replayActive = true;
  host.RenderPreview();
  EXPECT_EQ(shown, 1);
}

// The fake clock: a pause while the replay waits costs no time and moves the clock on
// by a whole image's pause.
TEST(CliHostTest, APauseMovesTheClockOnByAnImage) {
  auto state = std::make_unique<ConverterState>();
  CliHost host(*state);
  const std::uint32_t before = host.TickCount();
  host.PauseBriefly();
  EXPECT_GE(host.TickCount() - before, 50u);
}

}  // namespace
}  // namespace trameline
