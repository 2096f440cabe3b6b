// Choosing the inks of a 500-frame clip (--pens auto: reading the sample of 64
// pictures and ChooseInks) against converting the same clip, in each mode; the target
// is a choice that takes at most as long as the conversion. Second argument 1: with
// glyphs learned from the clip (ChoosePixelInks, and a run that learns its table). The clip is a
// 20-second pan over a photograph that Debian's python3-skimage ships (a test pattern when it is
// missing), 640x360 MPEG-4 at 25 frames a second, made with the ffmpeg tool. Third argument:
// blended inks, the pairs within that L* limit (--pens auto --blend --blend-limit L; 0 none).
//   build/bench/bench_ink_choice_bench [--benchmark_filter=...]
// With TRAMELINE_BENCH_CLIP=path the clip is that file instead.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "bench_clip.h"
#include "image/conversion/glyph_tables.h"
#include "run/clip_inks.h"
#include "run/conversion_driver.h"
#include "video/ffmpeg_video_input.h"

namespace trameline {
namespace {

void BM_ChooseInks(benchmark::State& state) {
  if (Clip().path().empty()) {
    state.SkipWithError("no clip (the ffmpeg tool is needed)");
    return;
  }
  auto video = MakeFfmpegVideoLibrary();
  ConversionSettings settings;
  settings.screenMode = static_cast<int>(state.range(0));
  double meanDeltaE = 0, defaultDeltaE = 0;
  for (auto _ : state) {
    ClipInksRequest request;
    request.sourcePath = Clip().path();
    request.settings = settings;
    request.glyphs = state.range(1) == 1 ? GlyphChoice::Learned : GlyphChoice::Rule;
    request.blend = state.range(2) > 0;
    request.blendLimit = static_cast<double>(state.range(2));
    const ClipInks inks = ChooseClipInks(*video, request);
    meanDeltaE = inks.choice.meanDeltaE;
    defaultDeltaE = inks.choice.defaultDeltaE;
  }
  state.counters["deltaE"] = meanDeltaE;
  state.counters["defaultDeltaE"] = defaultDeltaE;
}

void BM_Convert(benchmark::State& state) {
  if (Clip().path().empty()) {
    state.SkipWithError("no clip (the ffmpeg tool is needed)");
    return;
  }
  auto video = MakeFfmpegVideoLibrary();
  auto converter = std::make_unique<ConverterState>();
  auto work = std::make_unique<WorkImage>();
  converter->workImage = work.get();
  converter->writeDiscImage = false;
  converter->settings.screenMode = static_cast<int>(state.range(0));
  QuietHost host;
  host.texts[IdSourceEdit] = Clip().path();
  host.texts[IdDestEdit] = Clip().Dest();
  host.ticks[IdAutoDetectCheck] = 1;
  host.ticks[IdAutoStopCheck] = 0;
  host.ticks[IdLearnedGlyphsCheck] = state.range(1) == 1;
  int frames = 0;
  for (auto _ : state) {
    SelectGlyphTable(converter->settings.screenMode);
    frames = RunConversion(*converter, host, *video).framesConverted;
  }
  state.counters["frames"] = frames;
}

// Mode by mode, the choice and the conversion in turn, so that a change in the load of a
// shared machine falls on both.
BENCHMARK(BM_ChooseInks)->Args({0, 0, 0})->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Convert)->Args({0, 0})->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ChooseInks)->Args({1, 0, 0})->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Convert)->Args({1, 0})->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ChooseInks)->Args({2, 0, 0})->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Convert)->Args({2, 0})->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ChooseInks)->Args({3, 0, 0})->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Convert)->Args({3, 0})->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ChooseInks)->Args({0, 1, 0})->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Convert)->Args({0, 1})->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ChooseInks)->Args({1, 1, 0})->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Convert)->Args({1, 1})->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ChooseInks)->Args({2, 1, 0})->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Convert)->Args({2, 1})->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ChooseInks)->Args({3, 1, 0})->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Convert)->Args({3, 1})->Unit(benchmark::kMillisecond)->Iterations(5);
// Blended pairs within 15 of L* (112 colours) in every mode, and within 30 (159) with
// learned glyphs in mode 0.
BENCHMARK(BM_ChooseInks)->Args({0, 0, 15})->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ChooseInks)->Args({1, 0, 15})->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ChooseInks)->Args({2, 0, 15})->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ChooseInks)->Args({3, 0, 15})->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ChooseInks)->Args({0, 1, 15})->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ChooseInks)->Args({1, 1, 15})->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ChooseInks)->Args({2, 1, 15})->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ChooseInks)->Args({3, 1, 15})->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ChooseInks)->Args({0, 1, 30})->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace trameline

BENCHMARK_MAIN();
