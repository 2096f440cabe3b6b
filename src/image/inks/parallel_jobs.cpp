/*
 * Deals job numbers out in turn and returns once all are done: with 8 jobs on 3 threads, the
 * caller runs 0, 3 and 6.
 */
#include "image/inks/parallel_jobs.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

namespace trameline {

void RunInParallel(int count, const std::function<void(int)>& job) {
  if (count <= 0) return;
  // hardware_concurrency may return 0, which the clamp raises to 1.
  const int threads =
      std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, std::min(count, 8));
  auto work = [&](int first) {
    for (int i = first; i < count; i += threads) job(i);
  };
  std::vector<std::thread> helpers;
  int started = 1;
  try {
    for (; started < threads; ++started) helpers.emplace_back(work, started);
  } catch (const std::exception&) {
  }
  // After a failed start, `started` is the first share without a thread.
  for (int t = started; t < threads; ++t) work(t);
  work(0);
  for (std::thread& helper : helpers) helper.join();
}

}  // namespace trameline
