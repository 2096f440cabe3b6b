/*
 * Runs a thread that wakes every CheckMs and calls onStuck once, when a stop request and a decoder
 * call have both lasted graceMs. The constructor starts the thread last, once watch_ is complete;
 * the destructor sets done_, wakes the thread and joins it. The Watch callbacks run on that thread
 * with mutex_ held, so destruction waits for one in progress.
 */
#include "cli/decoder_watchdog.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "cli/exit_status.h"

namespace trameline {
namespace {

constexpr int CheckMs = 100;

void EndStuckRun() {
  static const char line[] =
      "trameline convert: the video decoder does not answer, so the stop asked for ends the "
      "program here: nothing was put in place and the earlier files are kept\n";
  (void)!::write(2, line, sizeof line - 1);
  ::_exit(ExitNothingMade);
}

}  // namespace

std::int64_t DecoderWatchdog::NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

DecoderWatchdog::DecoderWatchdog(Watch watch) : watch_(std::move(watch)) {
  if (!watch_.onStuck) watch_.onStuck = EndStuckRun;
  thread_ = std::thread([this] { Loop(); });
}

DecoderWatchdog::~DecoderWatchdog() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void DecoderWatchdog::Loop() {
  // 0 until a check first sees the request; the grace period counts from that check.
  std::int64_t requestSeenMs = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  while (!wake_.wait_for(lock, std::chrono::milliseconds(CheckMs), [this] { return done_; })) {
    if (!watch_.stopRequested()) continue;
    const std::int64_t now = NowMs();
    if (requestSeenMs == 0) requestSeenMs = now;
    const std::int64_t busySince = watch_.decoderBusySinceMs();
    // With graceMs 1000, a request seen at 5000 and a call begun at 5800 fire from 6800, not 6000.
    if (now - requestSeenMs >= watch_.graceMs && busySince != 0 &&
        now - busySince >= watch_.graceMs) {
      watch_.onStuck();
      return;
    }
  }
}

}  // namespace trameline
