// Speed of the glyphs learned from the clip, against today's cell conversion: the
// learning of a table from a 64-picture sample, and the conversion of a frame with a
// learned table (256 candidates a cell) beside BM_ConvertMode0 and BM_ConvertGlyphCells
// on the same pictures. The pictures are a slow pan over a video-like picture.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "common/cell_frame.h"
#include "image/conversion/cell_conversion.h"
#include "image/conversion/glyph_conversion.h"
#include "image/conversion/glyph_slots.h"
#include "image/conversion/glyph_tables.h"
#include "image/glyphs/glyph_cost_model.h"
#include "image/glyphs/glyph_learning.h"
#include "image/glyphs/glyph_search.h"
#include "image/glyphs/learned_glyph_conversion.h"
#include "image/pens.h"
#include "image/work_image.h"

namespace trameline {
namespace {

constexpr int Pictures = 64;

// Smooth gradients, noise and a few shapes, moved 2 pixels a picture.
void FillVideoLike(WorkImage& image, int shift, unsigned seed) {
  std::mt19937 rng(seed);
  for (int y = 0; y < WorkHeight; ++y) {
    for (int x = 0; x < WorkWidth; ++x) {
      const int u = x + shift;
      const int noise = static_cast<int>(rng() % 25) - 12;
      int red = u * 255 / 767 + noise;
      int green = y * 255 / 199 - noise;
      int blue = (u / 2 + y) % 256;
      if ((u - 220) * (u - 220) + 4 * (y - 90) * (y - 90) < 6000)
        red = 240, green = 200 + noise, blue = 40;
      if (u > 420 && u < 580 && y > 30 && y < 120) red = 20 + noise, green = 60, blue = 180 - noise;
      if (((u / 24) + (y / 24)) % 5 == 0) red = green = blue = 128 + noise;
      std::uint8_t* p = image.bits + PixelOffset(x, y);
      p[0] = static_cast<std::uint8_t>(std::clamp(blue, 0, 255));
      p[1] = static_cast<std::uint8_t>(std::clamp(green, 0, 255));
      p[2] = static_cast<std::uint8_t>(std::clamp(red, 0, 255));
      p[3] = 0;
    }
  }
}

struct Clip {
  std::vector<std::unique_ptr<WorkImage>> pictures;
  std::vector<const std::uint8_t*> bits;
  std::unique_ptr<WorkImage> work = std::make_unique<WorkImage>();
  Clip() {
    for (int i = 0; i < Pictures; ++i) {
      pictures.push_back(std::make_unique<WorkImage>());
      FillVideoLike(*pictures.back(), 2 * i, 100 + i);
      bits.push_back(pictures.back()->bits);
    }
  }
  static const Clip& Get() {
    static const Clip clip;
    return clip;
  }
};

// Argument: the screen mode.
void BM_LearnGlyphTable(benchmark::State& state) {
  const Clip& clip = Clip::Get();
  const Pens pens;
  std::uint8_t table[GlyphTableSize];
  for (auto _ : state) {
    LearnGlyphTable(clip.bits.data(), Pictures, static_cast<int>(state.range(0)), pens, 128, table);
    benchmark::DoNotOptimize(table);
  }
}
BENCHMARK(BM_LearnGlyphTable)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Arguments: the screen mode, and the widest instructions the search may use (2
// AVX-512, 1 AVX2: what processors without AVX-512 run). Each frame follows the one
// before, as in a run.
void BM_ConvertLearnedGlyphs(benchmark::State& state) {
  const Clip& clip = Clip::Get();
  const Pens pens;
  const int mode = static_cast<int>(state.range(0));
  LimitGlyphSearch(static_cast<SearchInstructions>(state.range(1)));
  std::uint8_t table[GlyphTableSize];
  LearnGlyphTable(clip.bits.data(), Pictures, mode, pens, 128, table);
  LearnedGlyphConverter converter;
  converter.SetTable(table, mode);
  CellFrame frames[2] = {};
  int n = 0;
  converter.Convert(clip.work->bits, frames[0].data(), nullptr, PictureSettings{}, pens);
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(clip.work->bits, clip.bits[n % Pictures], WorkBytes);
    state.ResumeTiming();
    converter.Convert(clip.work->bits, frames[(n + 1) % 2].data(), frames[n % 2].data(),
                      PictureSettings{}, pens);
    benchmark::DoNotOptimize(frames);
    ++n;
  }
  LimitGlyphSearch(SearchInstructions::Avx512);
}
BENCHMARK(BM_ConvertLearnedGlyphs)->ArgsProduct({{0, 1, 2}, {2, 1}})->Unit(benchmark::kMicrosecond);

// The search alone over the 2000 cells of a frame, with each set of instructions
// (0 plain, 1 AVX2, 2 AVX-512; skipped when the processor lacks it): on processors
// without AVX-512 the conversion costs BM_ConvertLearnedGlyphs plus the difference.
void BM_SearchGlyphs(benchmark::State& state) {
  const Clip& clip = Clip::Get();
  const Pens pens;
  std::uint8_t table[GlyphTableSize];
  LearnGlyphTable(clip.bits.data(), Pictures, 0, pens, 128, table);
  auto glyphs = std::make_unique<GlyphSlotEntries>();
  SlotEntriesOfTable(table, 0, *glyphs);
  auto model = std::make_unique<GlyphCostModel>();
  model->Prepare(0, pens, 128);
  auto keys = std::make_unique<CellRowKeys>();
  std::vector<CellSlotCosts> cells(CellCount);
  for (int cy = 0; cy < CellRows; ++cy) {
    model->RowKeys(clip.bits[0], cy, *keys);
    for (int cx = 0; cx < CellColumns; ++cx)
      model->CellCosts(*keys, cx, cells[CellColumns * cy + cx]);
  }
  alignas(64) std::uint16_t costs[GlyphCount];
  const auto instructions = static_cast<SearchInstructions>(state.range(0));
  if (SearchGlyphWith(instructions, cells[0], *glyphs, costs) < 0) {
    return state.SkipWithError("not on this processor");
  }
  for (auto _ : state) {
    int sum = 0;
    for (const CellSlotCosts& cell : cells)
      sum += SearchGlyphWith(instructions, cell, *glyphs, costs);
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_SearchGlyphs)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// Today's conversions on the same pictures. Argument: the screen mode.
void BM_ConvertRuleCells(benchmark::State& state) {
  const Clip& clip = Clip::Get();
  const Pens pens;
  const int mode = static_cast<int>(state.range(0));
  SelectGlyphTable(mode);
  CellFrame frame{};
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(clip.work->bits, clip.bits[n++ % Pictures], WorkBytes);
    state.ResumeTiming();
    if (mode == 0) ConvertMode0(clip.work->bits, frame.data(), PictureSettings{}, pens);
    if (mode == 1) ConvertMode1(clip.work->bits, frame.data(), PictureSettings{}, pens);
    if (mode >= 2) ConvertGlyphCells(clip.work->bits, frame.data(), PictureSettings{}, true);
    benchmark::DoNotOptimize(frame.data());
  }
}
BENCHMARK(BM_ConvertRuleCells)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace trameline

BENCHMARK_MAIN();
