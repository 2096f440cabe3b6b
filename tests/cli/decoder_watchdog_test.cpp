// The watchdog that acts on a stop request when the video decoder does not answer.
#include "cli/decoder_watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace trameline {
namespace {

// Only a stop request and a decoder call running past the grace time both end the run;
// a decoder that answers, or no request, leaves it alone.
TEST(DecoderWatchdog, EndsTheRunOnlyWhenAStopWaitsOnADecoderThatDoesNotAnswer) {
  struct Case {
    const char* why;
    bool stop;
    bool decoding;
    bool ends;
  };
  for (const Case c : {Case{"stop while the decoder hangs", true, true, true},
                       Case{"stop between samples", true, false, false},
                       Case{"a long decode without a stop", false, true, false}}) {
    std::atomic<bool> ended{false};
    const std::int64_t since = DecoderWatchdog::NowMs() - 10'000;
    const auto start = std::chrono::steady_clock::now();
    {
      const DecoderWatchdog watchdog({[&] { return c.stop; },
                                      [&] { return c.decoding ? since : std::int64_t{0}; },
                                      [&] { ended = true; }, 200});
      while (!ended && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(450))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(ended.load(), c.ends) << c.why;
  }
}

}  // namespace
}  // namespace trameline
