#include "run/run_controls.h"

#include <gtest/gtest.h>

#include <memory>

#include "support/recording_host.h"

namespace trameline {
namespace {

using testhost::RecordingHost;

TEST(PreviewShowsTest, DrawsDuringARunWhileTickedAndNotStoppedAndAlwaysDuringAReplay) {
  struct Case {
    int stopRequested, showImagesTicked, replayActive;
    bool shows;
  };
  const Case cases[] = {
      {0, 1, 0, true},  {0, 0, 0, false}, {1, 1, 0, false}, {1, 0, 0, false},
      {0, 1, 1, true},  {0, 0, 1, true},  {1, 1, 1, true},  {1, 0, 1, true},
  };
  auto state = std::make_unique<ConverterState>();
  RecordingHost host(*state);
  for (const Case& c : cases) {
    state->stopRequested = c.stopRequested;
    state->replayActive = c.replayActive;
    host.ticks[IdShowImagesCheck] = c.showImagesTicked;
    EXPECT_EQ(PreviewShows(*state, host), c.shows)
        << "stop " << c.stopRequested << ", ticked " << c.showImagesTicked << ", replay "
        << c.replayActive;
  }
}

}  // namespace
}  // namespace trameline
