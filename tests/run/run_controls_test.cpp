/*
 * Checks the preview rule over its whole truth table, the eight combinations of stop request,
 * ticked box and replay, with one state and one host reused from row to row. A replay shows the
 * preview whatever the other two say.
 */
#include "run/run_controls.h"

#include <gtest/gtest.h>

#include <memory>

#include "support/recording_host.h"

namespace trameline {
namespace {

using testhost::RecordingHost;

TEST(PreviewShowsTest, DrawsDuringARunWhileTickedAndNotStoppedAndAlwaysDuringAReplay) {
  struct Case {
    bool stopRequested, showImagesTicked, replayActive;
    bool shows;
  };
  const Case cases[] = {
      {false, true, false, true},  {false, false, false, false}, {true, true, false, false},
      {true, false, false, false}, {false, true, true, true},    {false, false, true, true},
      {true, true, true, true},    {true, false, true, true},
  };
  auto state = std::make_unique<ConverterState>();
  RecordingHost host(*state);
  for (const Case& c : cases) {
    // The three inputs are all set again in each pass, so no value carries over from the row
    // before.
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
