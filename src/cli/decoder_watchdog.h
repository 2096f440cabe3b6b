#pragma once
// A stop request (Ctrl-C, SIGTERM) is acted on at the next frame; a video decoder that
// does not answer (FFmpeg's frame threads waiting on one another, seen under a memory
// limit) would keep it from ever coming. The watchdog ends the program instead, a
// second after the request, when a decoder call has been running for that long too.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace trameline {

class DecoderWatchdog {
 public:
  struct Watch {
    std::function<bool()> stopRequested;
    std::function<std::int64_t()> decoderBusySinceMs;  // steady clock; 0: not decoding
    std::function<void()> onStuck;                     // by default: a line and _exit(1)
    int graceMs = 1000;
  };
  explicit DecoderWatchdog(Watch watch);
  ~DecoderWatchdog();  // stops watching
  DecoderWatchdog(const DecoderWatchdog&) = delete;
  DecoderWatchdog& operator=(const DecoderWatchdog&) = delete;

  // The steady clock in milliseconds, as decoderBusySinceMs gives it.
  static std::int64_t NowMs();

 private:
  void Loop();

  Watch watch_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace trameline
