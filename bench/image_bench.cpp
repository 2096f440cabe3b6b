// Speed of the image stages, each to be read as a multiple of BM_Memcpy (one copy of
// the WorkImage). The picture is video-like: smooth gradients, noise and a few shapes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>

#include "common/cell_frame.h"
#include "image/conversion/cell_conversion.h"
#include "image/conversion/dithering.h"
#include "image/conversion/glyph_conversion.h"
#include "image/conversion/glyph_tables.h"
#include "image/pens.h"
#include "image/work_image.h"

namespace trameline {
namespace {

// Fills the picture row by row from a generator with a fixed seed, so every benchmark and every
// run measures the same pixels. The gradients are laid down first, then the shapes overwrite them.
void FillVideoLike(WorkImage& image) {
  std::mt19937 rng(1234);
  for (int y = 0; y < WorkHeight; ++y) {
    for (int x = 0; x < WorkWidth; ++x) {
      // Ranges from -12 to 12. It is added to red and taken from green, so the two channels move
      // in opposite directions.
      const int noise = static_cast<int>(rng() % 25) - 12;
      int red = x * 255 / 639 + noise;
      int green = y * 255 / 199 - noise;
      int blue = (x / 2 + y) % 256;
      // An ellipse around (220, 90) reaching 77 pixels to each side and 38 rows up and down: 77 *
      // 77 = 5929 is below 6000, 78 * 78 = 6084 is not.
      if ((x - 220) * (x - 220) + 4 * (y - 90) * (y - 90) < 6000)
        red = 240, green = 200 + noise, blue = 40;
      if (x > 420 && x < 580 && y > 30 && y < 120) red = 20 + noise, green = 60, blue = 180 - noise;
      std::uint8_t* p = image.bits + PixelOffset(x, y);
      // Bytes lie in the order blue, green, red, zero. The clamp matters at the dark and bright
      // ends of the gradients: red at x = 0 with noise -12 would otherwise wrap to 244.
      p[0] = static_cast<std::uint8_t>(blue < 0 ? 0 : blue > 255 ? 255 : blue);
      p[1] = static_cast<std::uint8_t>(green < 0 ? 0 : green > 255 ? 255 : green);
      p[2] = static_cast<std::uint8_t>(red < 0 ? 0 : red > 255 ? 255 : red);
      p[3] = 0;
    }
  }
}

// Keeps an untouched source beside the working copy, so that a benchmark can restore the picture
// without generating it again.
struct Pictures {
  std::unique_ptr<WorkImage> source = std::make_unique<WorkImage>();
  std::unique_ptr<WorkImage> work = std::make_unique<WorkImage>();
  Pictures() {
    FillVideoLike(*source);
    std::memcpy(work->bits, source->bits, WorkBytes);
  }
};

void BM_Memcpy(benchmark::State& state) {
  Pictures pictures;
  for (auto _ : state) {
    std::memcpy(pictures.work->bits, pictures.source->bits, WorkBytes);
    // Makes the compiler treat the copied bytes as read, so it cannot drop the copy as unused.
    benchmark::ClobberMemory();
  }
  // The cast comes before the multiplication so that the product is computed in 64 bits.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * WorkBytes);
}
BENCHMARK(BM_Memcpy);

void BM_ConvertMode0(benchmark::State& state) {
  Pictures pictures;
  const Pens pens;
  CellFrame frame{};
  for (auto _ : state) {
    ConvertMode0(pictures.work->bits, frame.data(), PictureSettings{}, pens);
    // Lets the frame's address escape; the ClobberMemory after it then forces the cells to be
    // really written.
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ConvertMode0);

void BM_ConvertMode1(benchmark::State& state) {
  Pictures pictures;
  const Pens pens;
  CellFrame frame{};
  for (auto _ : state) {
    ConvertMode1(pictures.work->bits, frame.data(), PictureSettings{}, pens);
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ConvertMode1);

// Argument: the matrix size. The picture is restored before each pass, outside the timing.
void BM_DitherWorkImage(benchmark::State& state) {
  Pictures pictures;
  const int matrix = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    // Dithering works in place, so without this copy each pass after the first would dither an
    // already dithered picture.
    std::memcpy(pictures.work->bits, pictures.source->bits, WorkBytes);
    state.ResumeTiming();
    DitherWorkImage(pictures.work->bits, PictureSettings{.ditherKind = DitherKind::Kind1,
                                                         .ditherLevel = 50,
                                                         .ditherMatrix = matrix});
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DitherWorkImage)->Arg(2)->Arg(3);

void BM_ConvertGlyphCells(benchmark::State& state) {
  Pictures pictures;
  // ConvertGlyphCells takes no table argument, so the table is selected beforehand, once and
  // outside the timed loop.
  SelectGlyphTable(3);
  CellFrame frame{};
  for (auto _ : state) {
    ConvertGlyphCells(pictures.work->bits, frame.data(), PictureSettings{}, true);
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ConvertGlyphCells);

}  // namespace
}  // namespace trameline

BENCHMARK_MAIN();
