// libFuzzer target for the run summary reader (DEST.INF): whatever the text it gives a
// reason and leaves the summary alone, or figures within what a run writes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "run/run_summary.h"

using namespace trameline;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  RunSummary summary;
  summary.records = -1;
  const std::string problem =
      ParseRunSummary(std::string_view(reinterpret_cast<const char*>(data), size), summary);
  if (!problem.empty()) {
    if (summary.records != -1) std::abort();  // left alone
    return 0;
  }
  if (summary.records < 0 || summary.pictures < 0 || summary.sourceSeconds < 0 ||
      summary.sourceFrameRate < 0)
    std::abort();
  if (summary.recordRate != 0 && (summary.recordRate < 1 || summary.recordRate > 25)) std::abort();
  return 0;
}
