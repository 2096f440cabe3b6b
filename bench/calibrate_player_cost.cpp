// Calibrates the converter's model of the CPC player's time (src/coding/player_cost.h)
// against the CPC machine model: plays animations that make the player take every path
// (full screens of literals and of matches, run lists short and long, sparse and dense,
// 'N' windows, repeats, bank ends) in every screen mode, times each record from the
// player's record loop, fits the coefficients by least squares and checks the predicted
// pass length against the measured one, on these animations and on others.
//   bench_calibrate_player_cost                 prints the fit and the checks
//   bench_calibrate_player_cost FILE.inc        also writes the coefficients (the file
//                                               is src/coding/player_cost_constants.inc)
// Run it again, and commit the file, whenever the player changes.
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "coding/player_cost.h"
#include "model/player_pass.h"
#include "support/player_harness.h"

namespace trameline {
namespace {

using namespace player_harness;

constexpr int Modes = 4;
constexpr int N = PlayerCostFeatureCount;

CellFrame Change(CellFrame f, std::mt19937& random, int count, int maxStep, bool sameValue) {
  int i = static_cast<int>(random() % 40);
  const auto value = static_cast<std::uint8_t>(1 + random() % 255);
  for (int k = 0; k < count && i < CellCount; ++k) {
    f[i] = sameValue ? static_cast<std::uint8_t>(f[i] ^ value)
                     : static_cast<std::uint8_t>(f[i] ^ (1 + random() % 255));
    i += 1 + static_cast<int>(random() % maxStep);
  }
  return f;
}

CellFrame ChangeWindow(CellFrame f, std::mt19937& random, int first, int count, int every) {
  for (int k = 0; k < count && first + k < CellCount; k += every)
    f[first + k] ^= static_cast<std::uint8_t>(1 + random() % 255);
  return f;
}

// Frames whose records take every path of the player; `seed` varies them.
std::vector<CellFrame> TrainingFrames(std::uint32_t seed, bool windows) {
  std::mt19937 random(seed);
  std::vector<CellFrame> frames;
  frames.push_back(RandomFrame(seed));
  for (int round = 0; round < 6; ++round) {
    const CellFrame base =
        round % 2 ? StructuredFrame(seed * 7 + round) : RandomFrame(seed * 7 + round);
    frames.push_back(base);
    for (int count : {3, 20, 80, 250, 500, 800}) {
      const int step = 1 + static_cast<int>(random() % (count < 100 ? 60 : 4));
      frames.push_back(Change(frames.back(), random, count, step, round % 3 == 0));
      if (random() % 3 == 0) frames.push_back(frames.back());  // an 'I'
    }
    if (windows) {
      for (int w : {30, 200, 700}) {
        const int first = static_cast<int>(random() % (CellCount - w));
        frames.push_back(
            ChangeWindow(frames.back(), random, first, w, 1 + static_cast<int>(random() % 2)));
      }
    }
    frames.push_back(frames.back());
    frames.push_back(frames.back());
    // Full screens of few literals: one value, then bands of values.
    CellFrame flat{};
    for (int i = 0; i < CellCount; ++i) flat[i] = static_cast<std::uint8_t>(1 + round);
    frames.push_back(flat);
    for (int i = 0; i < CellCount; ++i)
      flat[i] = static_cast<std::uint8_t>(0x80 + (i / (40 + 30 * round)) % 7);
    frames.push_back(flat);
  }
  return frames;
}

// What the report and the checks compare: frames that look like video, a picture
// moving a few cells at a time with scene cuts.
std::vector<CellFrame> ClipLikeFrames(std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<CellFrame> frames;
  CellFrame scene = StructuredFrame(seed);
  for (int n = 0; n < 60; ++n) {
    if (n % 20 == 0) scene = n % 40 ? RandomFrame(seed + n) : StructuredFrame(seed + n);
    CellFrame f{};
    const int shift = (n % 20) * (1 + static_cast<int>(seed % 3));
    for (int i = 0; i < CellCount; ++i) f[i] = scene[(i + shift) % CellCount];
    if (n % 7 == 3) f = Change(f, random, 30, 50, false);
    frames.push_back(f);
    if (n % 9 == 8) frames.push_back(f);
  }
  return frames;
}

struct Sample {
  PlayerCostFeatures features;
  PlayerSlot slot;
  std::uint64_t lastInterruptBeforeNextUs = 0;
};

// Plays the animation once on the model; the features and times of every slot.
bool Measure(const Animation& a, std::vector<Sample>& samples, PlayerPass& pass) {
  auto machine = StartPlayer(a.destPath);
  std::vector<std::uint64_t> interrupts;
  machine->SetBreakpoint(PlayerLabel::interrupt, [&] {
    interrupts.push_back(machine->timeUs());
    return true;
  });
  std::string error;
  if (!TimePlayerPass(*machine, pass, error)) {
    std::fprintf(stderr, "calibration: %s\n", error.c_str());
    return false;
  }
  std::vector<std::uint8_t> scratch(4096);
  std::size_t record = 0;
  samples.clear();
  for (const PlayerSlot& s : pass.slots) {
    Sample sample;
    sample.slot = s;
    if (s.kind == 0) {
      sample.features = BankEndFeatures();
    } else {
      if (record >= a.packed.size()) return false;
      const auto& p = a.packed[record++];
      if (!RecordCostFeatures(p.data(), static_cast<std::uint16_t>(p.size()), sample.features,
                              scratch.data()))
        return false;
    }
    const std::uint64_t next = s.startUs + s.lengthUs;
    for (std::uint64_t t : interrupts)
      if (t <= next) sample.lastInterruptBeforeNextUs = t;
    samples.push_back(sample);
  }
  return true;
}

// Least squares with a whisper of ridge (features a mode never uses stay at 0).
bool Fit(const std::vector<Sample>& samples, double* coefficients) {
  std::vector<double> a(N * N, 0.0), b(N, 0.0);
  for (const Sample& s : samples) {
    if (s.slot.kind == 0) continue;
    for (int i = 0; i < N; ++i) {
      b[i] += s.features.value[i] * static_cast<double>(s.slot.workUs);
      for (int j = 0; j < N; ++j) a[i * N + j] += s.features.value[i] * s.features.value[j];
    }
  }
  for (int i = 0; i < N; ++i) a[i * N + i] += 1e-6 * (1 + a[i * N + i]);
  // Gaussian elimination with partial pivoting.
  std::vector<int> order(N);
  for (int col = 0; col < N; ++col) {
    int pivot = col;
    for (int r = col + 1; r < N; ++r)
      if (std::fabs(a[r * N + col]) > std::fabs(a[pivot * N + col])) pivot = r;
    if (std::fabs(a[pivot * N + col]) < 1e-12) return false;
    for (int c = 0; c < N; ++c) std::swap(a[col * N + c], a[pivot * N + c]);
    std::swap(b[col], b[pivot]);
    for (int r = 0; r < N; ++r) {
      if (r == col) continue;
      const double f = a[r * N + col] / a[col * N + col];
      for (int c = col; c < N; ++c) a[r * N + c] -= f * a[col * N + c];
      b[r] -= f * b[col];
    }
  }
  for (int i = 0; i < N; ++i) coefficients[i] = b[i] / a[i * N + i];
  return true;
}

double PredictedPassUs(const PlayerCostModel& model, int mode, const std::vector<Sample>& samples) {
  PlayerClock clock(model);
  for (const Sample& s : samples) clock.Slot(PredictWorkUs(model, mode, s.features));
  return clock.nowUs();
}

double MeasuredPassUs(const PlayerPass& pass) {
  return static_cast<double>(pass.endUs - pass.startUs);
}

int Run(const char* outPath) {
  TempFolder folder("calibrate");
  PlayerCostModel model{};
  std::vector<std::vector<Sample>> training(Modes);
  double lateTail = 0, waitTail = 0;
  int lateCount = 0, waitCount = 0;
  for (int mode = 0; mode < Modes; ++mode) {
    for (std::uint32_t seed : {11u, 12u, 13u}) {
      const bool windows = seed != 11u;
      const Animation a =
          ConvertFrames(folder.path(), "cal" + std::to_string(mode) + "_" + std::to_string(seed),
                        mode, TrainingFrames(seed, windows), windows);
      std::vector<Sample> samples;
      PlayerPass pass;
      if (!Measure(a, samples, pass)) return 1;
      for (const Sample& s : samples) {
        if (s.slot.kind == 0 || s.slot.workUs == 0) continue;
        if (s.slot.workUs > 40000) {
          lateTail += static_cast<double>(s.slot.lengthUs - s.slot.workUs);
          ++lateCount;
        } else if (s.lastInterruptBeforeNextUs > 0) {
          waitTail +=
              static_cast<double>(s.slot.startUs + s.slot.lengthUs - s.lastInterruptBeforeNextUs);
          ++waitCount;
        }
      }
      training[mode].insert(training[mode].end(), samples.begin(), samples.end());
    }
    if (!Fit(training[mode], model.perFeatureUs[mode])) {
      std::fprintf(stderr, "calibration: the fit of mode %d failed\n", mode);
      return 1;
    }
  }
  model.lateTailUs = lateCount ? lateTail / lateCount : 0;
  model.waitTailUs = waitCount ? waitTail / waitCount : 0;

  std::printf("Player cost, microseconds of CPC time (late tail %.2f, wait tail %.2f):\n",
              model.lateTailUs, model.waitTailUs);
  static const char* Names[N] = {"O",
                                 "D",
                                 "I",
                                 "N",
                                 "bank end",
                                 "flag bytes",
                                 "8-literal flags",
                                 "literals",
                                 "0x40 matches",
                                 "0x80 matches",
                                 "0x20 matches",
                                 "0x10 matches",
                                 "0x01 matches",
                                 "0x0F matches",
                                 "match bytes",
                                 "D pairs",
                                 "D pages",
                                 "N cells",
                                 "N changed"};
  for (int k = 0; k < N; ++k) {
    std::printf("  %-16s", Names[k]);
    for (int mode = 0; mode < Modes; ++mode) std::printf(" %10.3f", model.perFeatureUs[mode][k]);
    std::printf("\n");
  }

  // Per record, on the training animations.
  for (int mode = 0; mode < Modes; ++mode) {
    double worst = 0, sum = 0;
    int count = 0;
    for (const Sample& s : training[mode]) {
      if (s.slot.kind == 0) continue;
      const double e = PredictWorkUs(model, mode, s.features) - static_cast<double>(s.slot.workUs);
      worst = std::max(worst, std::fabs(e));
      sum += e * e;
      ++count;
    }
    std::printf("mode %d: %d records, work error rms %.1f us, worst %.1f us\n", mode, count,
                std::sqrt(sum / count), worst);
  }
  // Whole passes: the training animations and clip-like ones the fit has not seen.
  std::printf("pass length, predicted / measured:\n");
  for (int mode = 0; mode < Modes; ++mode) {
    for (std::uint32_t seed : {21u, 22u}) {
      const Animation a =
          ConvertFrames(folder.path(), "chk" + std::to_string(mode) + "_" + std::to_string(seed),
                        mode, ClipLikeFrames(seed), seed == 22u);
      std::vector<Sample> samples;
      PlayerPass pass;
      if (!Measure(a, samples, pass)) return 1;
      const double predicted = PredictedPassUs(model, mode, samples);
      const double measured =
          MeasuredPassUs(pass) - static_cast<double>(pass.endUs - pass.slots.back().startUs) +
          (predicted - PredictedPassUs(model, mode, {samples.begin(), samples.end() - 1}));
      std::printf("  mode %d clip-like %u: %.3f s / %.3f s (%+.2f %%)\n", mode, seed,
                  predicted / 1e6, measured / 1e6, 100 * (predicted - measured) / measured);
    }
  }

  if (outPath) {
    std::FILE* out = std::fopen(outPath, "w");
    if (!out) {
      std::fprintf(stderr, "calibration: cannot write %s\n", outPath);
      return 1;
    }
    std::fprintf(out,
                 "// Written by bench/calibrate_player_cost: do not edit. Per screen mode 0, 1, "
                 "2, text,\n// microseconds per feature in PlayerCostFeature order; then "
                 "lateTailUs, waitTailUs.\n{\n");
    for (int mode = 0; mode < Modes; ++mode) {
      std::fprintf(out, "  {");
      for (int k = 0; k < N; ++k)
        std::fprintf(out, "%s%.4f", k ? ", " : "", model.perFeatureUs[mode][k]);
      std::fprintf(out, "},\n");
    }
    std::fprintf(out, "},\n%.4f, %.4f,\n", model.lateTailUs, model.waitTailUs);
    std::fclose(out);
    std::printf("written to %s\n", outPath);
  }
  return 0;
}

}  // namespace
}  // namespace trameline

int main(int argc, char** argv) {
  return trameline::Run(argc > 1 ? argv[1] : nullptr);
}
