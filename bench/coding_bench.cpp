// Cost of coding one frame (DiffFrames + ChooseRecord) against one ConvertMode0 of the
// same picture, and the packer's speed on whole-screen records.
//   BM_ConvertMode0          the measure: one colour-cell conversion of a frame
//   BM_Coding/<case>/<useN>  DiffFrames + ChooseRecord of the next frame of a sequence
//   BM_Pack/<case>           Pack of the 'O' record of a frame (bytes = input bytes)
//   BM_PackWindow/<case>     Pack of the 'N' window of a frame and the one before it
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "coding/frame_differencer.h"
#include "coding/frame_record.h"
#include "coding/lz_packer.h"
#include "common/cell_frame.h"
#include "image/conversion/cell_conversion.h"
#include "image/pens.h"
#include "image/work_image.h"

namespace trameline {
namespace {

constexpr int SequenceLength = 64;

enum Case { Video, Bands, Flat, Alternating, Random, RandomTwoValues };
const char* const CaseNames[] = {"video", "bands", "flat", "alternating", "random", "random2"};

// The picture of frame t of a clip: smooth colour waves drifting across the screen
// and a bright disc moving over them.
void DrawClipFrame(WorkImage& image, int t) {
  const double phase = 0.15 * t;
  const int discX = 120 + (t * 7) % 400, discY = 60 + (t * 3) % 80;
  for (int y = 0; y < WorkHeight; ++y)
    for (int x = 0; x < WorkWidth; ++x) {
      std::uint8_t* p = image.bits + PixelOffset(x, y);
      const double u = x / 640.0, v = y / 200.0;
      const double a = std::sin(6.0 * u + phase) + std::sin(5.0 * v - 0.7 * phase);
      const double b = std::sin(4.0 * (u + v) + 0.5 * phase);
      p[0] = static_cast<std::uint8_t>(127 + 60 * a);
      p[1] = static_cast<std::uint8_t>(127 + 120 * b);
      p[2] = static_cast<std::uint8_t>(127 + 60 * (a - b) / 2);
      p[3] = 0;
      const int dx = x / 2 - discX / 2, dy = y - discY;
      if (dx * dx + dy * dy < 400) p[0] = p[1] = p[2] = 250;
    }
}

// A converted clip (ConvertMode0 of the pictures above, as the driver makes them);
// a panning picture of regular pen bands with a moving block and some noise (very
// self-similar: many long competing matches); a full screen of one value that changes
// every frame; two values alternating cell by cell and swapping every frame; random
// cells; random cells of two values (the packer's hardest: long chains of short
// matches).
std::vector<CellFrame> MakeSequence(Case kind) {
  std::vector<CellFrame> frames(SequenceLength);
  if (kind == Video) {
    auto image = std::make_unique<WorkImage>();
    const Pens pens;
    for (int t = 0; t < SequenceLength; ++t) {
      DrawClipFrame(*image, t);
      frames[static_cast<std::size_t>(t)].fill(0);
      ConvertMode0(image->bits, frames[static_cast<std::size_t>(t)].data(), PictureSettings{},
                   pens);
    }
    return frames;
  }
  std::mt19937 rng(17);
  for (int t = 0; t < SequenceLength; ++t) {
    CellFrame& f = frames[static_cast<std::size_t>(t)];
    f.fill(0);
    for (int i = 0; i < CellCount; ++i) {
      const int x = i % CellColumns, y = i / CellColumns;
      switch (kind) {
        case Video:
          break;
        case Bands: {
          int pen = ((x + t) / 10 + y / 6) % 16;
          const int bx = (t * 3) % CellColumns, by = (t / 2) % CellRows;
          if (x >= bx && x < bx + 8 && y >= by && y < by + 5) pen = 15 - pen;
          f[i] = static_cast<std::uint8_t>(pen | (pen << 4));
          break;
        }
        case Flat:
          f[i] = static_cast<std::uint8_t>(t * 17 + 1);
          break;
        case Alternating:
          f[i] = ((i + t) & 1) ? 0x12 : 0x34;
          break;
        case Random:
          f[i] = static_cast<std::uint8_t>(rng());
          break;
        case RandomTwoValues:
          f[i] = (rng() & 1) ? 0x12 : 0x34;
          break;
      }
    }
    if (kind == Bands)
      for (int k = 0; k < 20; ++k) f[rng() % CellCount] = static_cast<std::uint8_t>(rng());
  }
  return frames;
}

void BM_ConvertMode0(benchmark::State& state) {
  auto image = std::make_unique<WorkImage>();
  DrawClipFrame(*image, 0);
  const Pens pens;
  CellFrame frame{};
  for (auto _ : state) {
    ConvertMode0(image->bits, frame.data(), PictureSettings{},
                 pens);  // no dithering: bits unchanged
    benchmark::DoNotOptimize(frame.data());
  }
}
BENCHMARK(BM_ConvertMode0);

void BM_Coding(benchmark::State& state) {
  const auto kind = static_cast<Case>(state.range(0));
  const bool useN = state.range(1) != 0;
  state.SetLabel(std::string(CaseNames[kind]) + (useN ? " useN" : ""));
  const std::vector<CellFrame> frames = MakeSequence(kind);
  auto chooser = std::make_unique<RecordChooser>();
  CellFrame current{};
  std::uint8_t runList[RunListSize];
  std::uint8_t nRecordBuffer[NRecordBufferSize];
  std::size_t t = 0;
  std::size_t packed = 0;
  for (auto _ : state) {
    const CellFrame& previous = frames[t];
    t = (t + 1) % frames.size();
    current = frames[t];
    const std::uint16_t runLength =
        DiffFrames(current.data(), previous.data(), runList, nRecordBuffer, false, useN);
    const RecordChoice choice =
        chooser->ChooseRecord(runLength, useN, current.data(), runList, nRecordBuffer);
    packed += choice.length;
    benchmark::DoNotOptimize(choice);
  }
  state.counters["packed/frame"] =
      benchmark::Counter(static_cast<double>(packed), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Coding)
    ->ArgsProduct({{Video, Bands, Flat, Alternating, Random, RandomTwoValues}, {0, 1}})
    ->ArgNames({"case", "useN"});

void BM_Pack(benchmark::State& state) {
  const auto kind = static_cast<Case>(state.range(0));
  state.SetLabel(CaseNames[kind]);
  const std::vector<CellFrame> frames = MakeSequence(kind);
  std::vector<std::uint8_t> records(frames.size() * LargestRecord);
  for (std::size_t t = 0; t < frames.size(); ++t) {
    std::uint8_t* r = records.data() + t * LargestRecord;
    r[0] = 'O';
    std::memcpy(r + 1, frames[t].data(), CellFrameSize);
  }
  std::size_t t = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Pack(records.data() + t * LargestRecord, LargestRecord, nullptr));
    t = (t + 1) % frames.size();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * LargestRecord);
}
BENCHMARK(BM_Pack)->DenseRange(Video, RandomTwoValues)->ArgName("case");

// The 'N' candidates of a sequence: mostly zero XOR windows for video-like frames.
void BM_PackWindow(benchmark::State& state) {
  const auto kind = static_cast<Case>(state.range(0));
  state.SetLabel(CaseNames[kind]);
  const std::vector<CellFrame> frames = MakeSequence(kind);
  std::vector<std::uint8_t> windows(frames.size() * NRecordBufferSize);
  std::vector<int> lengths(frames.size());
  std::uint8_t runList[RunListSize];
  for (std::size_t t = 0; t < frames.size(); ++t) {
    CellFrame current = frames[(t + 1) % frames.size()];
    std::uint8_t* window = windows.data() + t * NRecordBufferSize;
    DiffFrames(current.data(), frames[t].data(), runList, window, 0, 1);
    lengths[t] = (window[3] | window[4] << 8) + NWindowOffset;
  }
  std::size_t t = 0;
  std::int64_t bytes = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Pack(windows.data() + t * NRecordBufferSize, lengths[t], nullptr));
    bytes += lengths[t];
    t = (t + 1) % frames.size();
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_PackWindow)->DenseRange(Video, RandomTwoValues)->ArgName("case");

}  // namespace
}  // namespace trameline

BENCHMARK_MAIN();
