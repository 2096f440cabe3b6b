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
  EXPECT_EQ(state->stopRequested, 0);
  std::raise(SIGINT);  // the handler only notes it
  EXPECT_EQ(state->stopRequested, 0);
  host.PumpOneMessage();
  EXPECT_EQ(state->stopRequested, 1);
}

TEST(CliHostTest, PreviewRunsOnlyWhenTheWindowWouldDraw) {
  auto state = std::make_unique<ConverterState>();
  CliHost host(*state);
  int shown = 0;
  host.SetPreview([&] { ++shown; });
  host.RenderPreview();  // "Afficher les images" unticked
  EXPECT_EQ(shown, 0);
  state->replayActive = 1;
  host.RenderPreview();
  EXPECT_EQ(shown, 1);
  // The fake clock: a pause between replayed images costs no time.
  const std::uint32_t before = host.TickCount();
  host.Sleep1ms();
  EXPECT_GE(host.TickCount() - before, 50u);
}

}  // namespace
}  // namespace trameline
