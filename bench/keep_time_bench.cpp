// Playback at the source's speed: converts a fast-panning clip and a clip of stills
// with 25 records a second keeping time (--rate 25 --sync), plays one pass on the CPC
// model as the timing report does, and gives
//   cpc_over_source   the CPC's time for the records over the source's length (goal 1.00-1.05)
//   pass_over_source  the same with the bank ends and the restart of the loop
//   predicted_error   the converter's predicted time against the model's, in %
//   report_wall_s     host seconds the timing report's pass takes (goal: under 2 s)
// and, for comparison, the same clips converted one record per source frame (_by_frame).
// The clips come from $TRAMELINE_CLIPS (default /work/clips): pan_fast.avi, stills.avi,
// pan_60fps.mp4.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "image/conversion/glyph_tables.h"
#include "model/player_pass.h"
#include "run/conversion_driver.h"
#include "run/run_summary.h"
#include "support/player_harness.h"
#include "support/recording_host.h"
#include "video/ffmpeg_video_input.h"

namespace trameline {
namespace {

std::string ClipPath(const char* name) {
  const char* folder = std::getenv("TRAMELINE_CLIPS");
  return std::string(folder ? folder : "/work/clips") + "/" + name;
}

void BM_KeepTime(benchmark::State& state, const char* clipName, double rate, bool keepTime) {
  const std::string clip = ClipPath(clipName);
  if (!std::filesystem::exists(clip)) return state.SkipWithError(("no clip " + clip).c_str());
  TempFolder folder("keep_time");
  const std::string dest = (folder.path() / "film").string();
  for (auto _ : state) {
    auto work = std::make_unique<WorkImage>();
    auto s = std::make_unique<ConverterState>();
    s->workImage = work.get();
    s->settings.recordRate = rate;
    s->settings.keepTime = keepTime;
    SelectGlyphTable(0);
    testhost::RecordingHost host(*s);
    host.ticks[IdShowImagesCheck] = 0;
    host.texts[IdSourceEdit] = clip;
    host.texts[IdDestEdit] = dest;
    auto video = MakeFfmpegVideoLibrary();
    const RunOutcome outcome = RunConversion(*s, host, *video);
    if (outcome.framesConverted == 0) return state.SkipWithError("nothing converted");

    const auto begin = std::chrono::steady_clock::now();
    auto machine = player_harness::StartPlayer(dest);
    PlayerPass pass;
    std::string error;
    if (!TimePlayerPass(*machine, pass, error)) return state.SkipWithError(error.c_str());
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    RunSummary summary;
    if (!ReadRunSummary(dest, summary) || summary.sourceSeconds <= 0)
      return state.SkipWithError("no run summary");
    const double clipSeconds = static_cast<double>(pass.clipEndUs - pass.startUs) / 1e6;
    state.counters["cpc_over_source"] = clipSeconds / summary.sourceSeconds;
    state.counters["pass_over_source"] =
        static_cast<double>(pass.endUs - pass.startUs) / 1e6 / summary.sourceSeconds;
    if (keepTime)
      state.counters["predicted_error"] =
          100 * (summary.predictedSeconds - clipSeconds) / clipSeconds;
    state.counters["records"] = pass.records();
    state.counters["packed_kb"] = outcome.totalPacked / 1000.0;
    state.counters["report_wall_s"] = wall;
  }
}
BENCHMARK_CAPTURE(BM_KeepTime, pan_fast, "pan_fast.avi", 25.0, true)
    ->Name("BM_KeepTime/pan_fast")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_KeepTime, stills, "stills.avi", 25.0, true)
    ->Name("BM_KeepTime/stills")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_KeepTime, pan_60fps, "pan_60fps.mp4", 25.0, true)
    ->Name("BM_KeepTime/pan_60fps")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_KeepTime, pan_fast_by_frame, "pan_fast.avi", 0.0, false)
    ->Name("BM_KeepTime/pan_fast_by_frame")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_KeepTime, stills_by_frame, "stills.avi", 0.0, false)
    ->Name("BM_KeepTime/stills_by_frame")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_KeepTime, pan_60fps_by_frame, "pan_60fps.mp4", 0.0, false)
    ->Name("BM_KeepTime/pan_60fps_by_frame")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace trameline

BENCHMARK_MAIN();
