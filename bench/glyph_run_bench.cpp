// Learning the glyphs of a 500-frame clip (--glyphs learned: reading the sample of 64
// pictures and learning the table) against converting the same clip with the mode's own
// table, and a whole run with learned glyphs, in each mode; the target is a learning
// that takes at most twice as long as the conversion. The clip is a 20-second pan over
// a photograph that Debian's python3-skimage ships (a test pattern when it is missing),
// 640x360 MPEG-4 at 25 frames a second, made with the ffmpeg tool.
//   build/bench/bench_glyph_run_bench [--benchmark_filter=...]
// With TRAMELINE_BENCH_CLIP=path the clip is that file instead.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "bench_clip.h"
#include "image/conversion/glyph_tables.h"
#include "run/conversion_driver.h"
#include "run/run_glyphs.h"
#include "video/ffmpeg_video_input.h"

namespace trameline {
namespace {

struct Run {
  std::unique_ptr<ConverterState> state = std::make_unique<ConverterState>();
  std::unique_ptr<WorkImage> work = std::make_unique<WorkImage>();
  QuietHost host;
  Run(int mode, bool learned) {
    state->workImage = work.get();
    state->writeDiscImage = false;
    state->settings.screenMode = mode;
    state->settings.sourcePath = Clip().path();
    host.texts[IdSourceEdit] = Clip().path();
    host.texts[IdDestEdit] = Clip().Dest();
    host.ticks[IdAutoDetectCheck] = 1;
    host.ticks[IdAutoStopCheck] = 0;
    host.ticks[IdLearnedGlyphsCheck] = learned;
  }
};

void BM_LearnGlyphs(benchmark::State& state) {
  if (Clip().path().empty()) return state.SkipWithError("no clip (the ffmpeg tool is needed)");
  auto video = MakeFfmpegVideoLibrary();
  Run run(static_cast<int>(state.range(0)), true);
  for (auto _ : state) {
    if (!LearnRunGlyphs(*run.state, run.host, *video)) return state.SkipWithError("no sample");
  }
}

// Argument: mode * 2 + (1 with learned glyphs).
void BM_Convert(benchmark::State& state) {
  if (Clip().path().empty()) return state.SkipWithError("no clip (the ffmpeg tool is needed)");
  auto video = MakeFfmpegVideoLibrary();
  Run run(static_cast<int>(state.range(0)) / 2, state.range(0) % 2 != 0);
  int frames = 0;
  for (auto _ : state) {
    SelectGlyphTable(run.state->settings.screenMode);
    frames = RunConversion(*run.state, run.host, *video).framesConverted;
  }
  state.counters["frames"] = frames;
}

// Mode by mode, in turn, so that a change in the load of a shared machine falls on all.
BENCHMARK(BM_LearnGlyphs)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Convert)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Convert)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LearnGlyphs)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Convert)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Convert)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LearnGlyphs)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Convert)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Convert)->Arg(5)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LearnGlyphs)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Convert)->Arg(6)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Convert)->Arg(7)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace trameline

BENCHMARK_MAIN();
