// The least picture error that any screen the CPC can show in a mode could reach for a
// clip, whatever glyph table and converter drew it: every CPC pixel in the ink that is
// nearest to the WorkImage pixels it covers (4, 2 or 1 of them side by side in modes 0,
// 1 and 2), with the best inks a clip can have for its pens. The quality tool's figures
// (mean CIE76 delta E and RGB PSNR against the source as placed in the WorkImage) can
// never pass these.
//
//   build/bench/bench_quality_bound CLIP [--mode 0|1|2]
//
// Mode 2 (2 pens) and mode 1 (4 pens) try every set of inks the pens can hold (351 and
// 17,550 sets); mode 0 lets every pixel take any of the 27 inks, which no 16 pens can
// beat. Delta E and PSNR are bounded each with its own best set. Every frame is
// measured, as the quality tool does.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "image/colour_error.h"
#include "image/pens.h"
#include "run/frame_sample.h"
#include "video/ffmpeg_video_input.h"

namespace trameline {
namespace {

// Errors are summed in fixed point, so that the sums vectorise and do not depend on
// the order of the additions.
constexpr double DeltaEScale = 256.0;
constexpr int ChunkPixels = 4096;  // 4096 * 4 pixels * 255^2 * 3 stays below 2^32

using InkSet = std::array<std::uint8_t, 4>;

// Every set of `pens` inks (pens 2 or 4), or the 27 inks at once for mode 0.
std::vector<InkSet> InkSets(int pens) {
  std::vector<InkSet> sets;
  if (pens == 2) {
    for (int a = 0; a < InkCount; ++a)
      for (int b = a + 1; b < InkCount; ++b) sets.push_back({std::uint8_t(a), std::uint8_t(b)});
  } else if (pens == 4) {
    for (int a = 0; a < InkCount; ++a)
      for (int b = a + 1; b < InkCount; ++b)
        for (int c = b + 1; c < InkCount; ++c)
          for (int d = c + 1; d < InkCount; ++d)
            sets.push_back({std::uint8_t(a), std::uint8_t(b), std::uint8_t(c), std::uint8_t(d)});
  }
  return sets;
}

// Sum over the chunk's pixels of the least of the set's costs.
__attribute__((target_clones("avx2", "default"))) std::uint64_t SetSum(
    const std::uint32_t* const* cost, const InkSet& set, int pens, int pixels) {
  std::uint64_t total = 0;
  for (int start = 0; start < pixels; start += ChunkPixels) {
    const int end = std::min(pixels, start + ChunkPixels);
    std::uint32_t sum = 0;
    const std::uint32_t* a = cost[set[0]];
    const std::uint32_t* b = cost[set[1]];
    if (pens == 2) {
      for (int p = start; p < end; ++p) sum += std::min(a[p], b[p]);
    } else {
      const std::uint32_t* c = cost[set[2]];
      const std::uint32_t* d = cost[set[3]];
      for (int p = start; p < end; ++p) sum += std::min(std::min(a[p], b[p]), std::min(c[p], d[p]));
    }
    total += sum;
  }
  return total;
}

struct Bound {
  std::vector<std::uint64_t> deltaE, squared;  // per ink set, over the frames so far
  long long pixels = 0;                        // WorkImage pixels measured
};

int Measure(const std::string& clip, int mode) {
  const int pens = mode == 2 ? 2 : mode == 1 ? 4 : 0;
  const int width = mode == 2 ? 640 : mode == 1 ? 320 : 160;  // CPC pixels a line
  const int span = 640 / width;
  const int pixels = width * 200;
  const std::vector<InkSet> sets = InkSets(pens);
  const std::size_t setCount = pens ? sets.size() : 1;

  LabColour inkLab[InkCount];
  int inkRgb[InkCount][3];
  for (int i = 0; i < InkCount; ++i) {
    inkLab[i] = InkLab(i);
    inkRgb[i][0] = InkRgb[i] >> 16 & 0xFF;
    inkRgb[i][1] = InkRgb[i] >> 8 & 0xFF;
    inkRgb[i][2] = InkRgb[i] & 0xFF;
  }
  std::vector<std::uint32_t> deltaECost(std::size_t(InkCount) * pixels);
  std::vector<std::uint32_t> squaredCost(std::size_t(InkCount) * pixels);
  const std::uint32_t* deltaERows[InkCount];
  const std::uint32_t* squaredRows[InkCount];
  for (int i = 0; i < InkCount; ++i) {
    deltaERows[i] = deltaECost.data() + std::size_t(i) * pixels;
    squaredRows[i] = squaredCost.data() + std::size_t(i) * pixels;
  }
  Bound bound;
  bound.deltaE.assign(setCount, 0);
  bound.squared.assign(setCount, 0);
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::vector<LabColour> lab(640);

  std::unique_ptr<VideoLibrary> video = MakeFfmpegVideoLibrary();
  ConversionSettings settings;
  settings.screenMode = mode;
  auto work = std::make_unique<WorkImage>();
  int frames = 0;
  const bool opened = ReadEveryFrame(
      *video, clip, settings, FrameRange{}, *work, [&](const WorkImage& picture, int, int) {
        for (int y = 0; y < 200; ++y) {
          const std::uint8_t* row = picture.bits + std::size_t(y) * 640 * 4;
          LabOfPixels(row, 640, lab.data());
          for (int x = 0; x < width; ++x) {
            for (int i = 0; i < InkCount; ++i) {
              double e = 0;
              long long q = 0;
              for (int k = 0; k < span; ++k) {
                const int column = x * span + k;
                const std::uint8_t* px = row + column * 4;
                e += DeltaE76(lab[column], inkLab[i]);
                for (int c = 0; c < 3; ++c) {
                  const int d = px[2 - c] - inkRgb[i][c];
                  q += d * d;
                }
              }
              const std::size_t at = std::size_t(i) * pixels + y * width + x;
              deltaECost[at] = static_cast<std::uint32_t>(std::lround(e * DeltaEScale));
              squaredCost[at] = static_cast<std::uint32_t>(q);
            }
          }
        }
        if (!pens) {  // any ink in every pixel
          for (int p = 0; p < pixels; ++p) {
            std::uint32_t e = UINT32_MAX, q = UINT32_MAX;
            for (int i = 0; i < InkCount; ++i) {
              e = std::min(e, deltaERows[i][p]);
              q = std::min(q, squaredRows[i][p]);
            }
            bound.deltaE[0] += e;
            bound.squared[0] += q;
          }
        } else {
          std::vector<std::thread> pool;
          for (unsigned t = 0; t < threads; ++t) {
            pool.emplace_back([&, t] {
              for (std::size_t s = t; s < setCount; s += threads) {
                bound.deltaE[s] += SetSum(deltaERows, sets[s], pens, pixels);
                bound.squared[s] += SetSum(squaredRows, sets[s], pens, pixels);
              }
            });
          }
          for (std::thread& thread : pool) thread.join();
        }
        bound.pixels += 640LL * 200;
        ++frames;
        return true;
      });
  if (!opened || frames == 0) {
    std::fprintf(stderr, "quality_bound: no frame of '%s' could be read\n", clip.c_str());
    return 1;
  }
  const auto bestDeltaE = std::min_element(bound.deltaE.begin(), bound.deltaE.end());
  const auto bestSquared = std::min_element(bound.squared.begin(), bound.squared.end());
  const double meanDeltaE = *bestDeltaE / DeltaEScale / bound.pixels;
  const double mse = static_cast<double>(*bestSquared) / (3.0 * bound.pixels);
  const double psnr = mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : INFINITY;
  auto setText = [&](std::size_t s) {
    if (!pens) return std::string("any of the 27 inks");
    std::string text = "inks";
    for (int k = 0; k < pens; ++k) text += (k ? "," : " ") + std::to_string(sets[s][k]);
    return text;
  };
  std::printf("mode %d, %d frames: delta E at least %.2f (%s), PSNR at most %.2f dB (%s)\n", mode,
              frames, meanDeltaE, setText(bestDeltaE - bound.deltaE.begin()).c_str(), psnr,
              setText(bestSquared - bound.squared.begin()).c_str());
  return 0;
}

}  // namespace
}  // namespace trameline

int main(int argc, char** argv) {
  CLI::App app{"The least picture error any CPC screen of a mode could show for a clip",
               "bench_quality_bound"};
  std::string clip;
  int mode = 0;
  app.add_option("CLIP", clip, "Video file")->required();
  app.add_option("--mode", mode, "Screen mode 0, 1 or 2")->check(CLI::Range(0, 2));
  CLI11_PARSE(app, argc, argv);
  return trameline::Measure(clip, mode);
}
