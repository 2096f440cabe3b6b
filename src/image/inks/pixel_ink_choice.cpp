#include "image/inks/pixel_ink_choice.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "image/colour_error.h"
#include "image/inks/ink_candidates.h"
#include "image/inks/parallel_jobs.h"

// Built with -ffp-contract=off: the error sums are the same bits on every processor.

namespace trameline {
namespace {

int SpanOfMode(int screenMode) {  // picture pixels a CPC pixel covers
  return screenMode == 0 ? 4 : screenMode == 1 ? 2 : 1;
}
int SpanShift(int span) {
  return span == 4 ? 2 : span == 2 ? 1 : 0;
}

constexpr int ChannelBits = 6;
constexpr int KeySpace = 1 << (3 * ChannelBits);
constexpr int Batch = 16;   // pictures whose keys, places and Lab are held at once
constexpr int Slices = 64;  // jobs of keys, each adding up only its own keys

// The key of the CPC pixel whose first picture pixel is p: its span's mean colour.
inline std::uint32_t KeyOf(const std::uint8_t* p, int span, int shift) {
  int blue = 0, green = 0, red = 0;
  for (int k = 0; k < span; ++k, p += 4) {
    blue += p[0];
    green += p[1];
    red += p[2];
  }
  constexpr int Drop = 8 - ChannelBits;
  return static_cast<std::uint32_t>(((red >> shift) >> Drop) << (2 * ChannelBits) |
                                    ((green >> shift) >> Drop) << ChannelBits |
                                    ((blue >> shift) >> Drop));
}

// The groups of CPC pixels and the error each candidate colour makes over each group.
struct PixelProblem {
  int penCount = 0;
  int candidates = 0;
  std::size_t keys = 0;
  std::vector<float> cost;  // [candidate * keys + key]: error sum of the key's picture pixels
  long long totalPixels = 0;
};

// The picture as the learned conversion sees it: through the threshold's brightness
// gain, into `gained` unless the gain changes nothing.
const std::uint8_t* GainedPicture(const WorkImage& picture, int threshold,
                                  std::vector<std::uint8_t>& gained) {
  if (threshold == 128) return picture.bits;
  gained.resize(WorkBytes);
  for (std::size_t i = 0; i < WorkBytes; ++i)
    gained[i] = static_cast<std::uint8_t>(std::min(255, (picture.bits[i] * threshold) >> 7));
  return gained.data();
}

// The delta E of one picture pixel against every candidate, added to its key's sums.
template <int Count>
inline void AddErrors(const LabColour& px, const LabColour* lab, int count, double* sum) {
  if constexpr (Count > 0) count = Count;
  float e[MaxBlendPairs];
  for (int n = 0; n < count; ++n) {
    const float dl = px.l - lab[n].l, da = px.a - lab[n].a, db = px.b - lab[n].b;
    e[n] = std::sqrt(dl * dl + da * da + db * db);
  }
  for (int n = 0; n < count; ++n) sum[n] += e[n];
}

PixelProblem BuildPixelProblem(std::span<const WorkImage> pictures, int screenMode, int threshold,
                               const InkCandidates& candidates) {
  const int span = SpanOfMode(screenMode);
  const int shift = SpanShift(span);
  const int width = WorkWidth / span;  // CPC pixels a line
  const std::size_t perPicture = static_cast<std::size_t>(width) * WorkHeight;
  const int count = static_cast<int>(pictures.size());
  PixelProblem problem;
  problem.penCount = PensOfMode(screenMode);
  problem.candidates = candidates.count;
  const int colours = candidates.count;
  problem.totalPixels = static_cast<long long>(count) * WorkWidth * WorkHeight;

  // The keys in use, numbered in increasing order.
  constexpr std::size_t Words = KeySpace / 64;
  std::vector<std::uint64_t> used(Words * Batch);
  std::vector<std::uint64_t> all(Words, 0);
  std::vector<std::vector<std::uint8_t>> gained(static_cast<std::size_t>(std::min(Batch, count)));
  for (int first = 0; first < count; first += Batch) {
    const int inBatch = std::min(Batch, count - first);
    RunInParallel(inBatch, [&](int i) {
      std::uint64_t* bits = used.data() + Words * i;
      std::fill(bits, bits + Words, 0ull);
      const std::uint8_t* picture = GainedPicture(pictures[first + i], threshold, gained[i]);
      for (std::size_t offset = 0; offset < WorkBytes; offset += 4 * span) {
        const std::uint32_t key = KeyOf(picture + offset, span, shift);
        bits[key >> 6] |= 1ull << (key & 63);
      }
    });
    for (int i = 0; i < inBatch; ++i) {
      for (std::size_t w = 0; w < Words; ++w) all[w] |= used[Words * i + w];
    }
  }
  std::vector<std::uint64_t>().swap(used);
  std::vector<std::int32_t> number(KeySpace, -1);
  for (int key = 0; key < KeySpace; ++key) {
    if (all[key >> 6] >> (key & 63) & 1) number[key] = static_cast<std::int32_t>(problem.keys++);
  }
  const std::size_t keys = problem.keys;

  // Then the error sums, a batch of pictures at a time: every CPC pixel's key and the
  // Lab of every picture pixel in parallel by picture, the CPC pixels sorted by slice
  // of keys, and each slice's sums added in parallel, in the pixels' order.
  const LabColour* colourLab = candidates.lab;
  std::vector<double> sums(keys * colours, 0.0);
  const std::size_t batchPixels = perPicture * static_cast<std::size_t>(std::min(Batch, count));
  std::vector<std::uint32_t> keyOf(batchPixels);
  std::vector<std::uint32_t> order(batchPixels);
  std::vector<LabColour> lab(static_cast<std::size_t>(WorkWidth) * WorkHeight *
                             static_cast<std::size_t>(std::min(Batch, count)));
  std::vector<std::size_t> sliceStart(Slices + 1);
  for (int first = 0; first < count; first += Batch) {
    const int inBatch = std::min(Batch, count - first);
    RunInParallel(inBatch, [&](int i) {
      const std::uint8_t* picture = GainedPicture(pictures[first + i], threshold, gained[i]);
      LabOfPixels(picture, WorkWidth * WorkHeight,
                  lab.data() + static_cast<std::size_t>(WorkWidth) * WorkHeight * i);
      std::uint32_t* out = keyOf.data() + perPicture * i;
      for (std::size_t c = 0; c < perPicture; ++c) {
        out[c] = static_cast<std::uint32_t>(number[KeyOf(picture + 4 * span * c, span, shift)]);
      }
    });
    const std::size_t pixels = perPicture * inBatch;
    std::fill(sliceStart.begin(), sliceStart.end(), 0);
    for (std::size_t c = 0; c < pixels; ++c) ++sliceStart[keyOf[c] % Slices + 1];
    for (int s = 1; s <= Slices; ++s) sliceStart[s] += sliceStart[s - 1];
    {
      std::vector<std::size_t> next(sliceStart.begin(), sliceStart.end() - 1);
      for (std::size_t c = 0; c < pixels; ++c) {
        order[next[keyOf[c] % Slices]++] = static_cast<std::uint32_t>(c);
      }
    }
    RunInParallel(Slices, [&](int s) {
      for (std::size_t at = sliceStart[s]; at < sliceStart[s + 1]; ++at) {
        const std::size_t c = order[at];
        double* sum = sums.data() + static_cast<std::size_t>(keyOf[c]) * colours;
        // CPC pixel c covers picture pixels span * c .. span * c + span - 1.
        const LabColour* px = lab.data() + static_cast<std::size_t>(span) * c;
        for (int k = 0; k < span; ++k) {
          if (colours == InkCount)
            AddErrors<InkCount>(px[k], colourLab, colours, sum);
          else
            AddErrors<0>(px[k], colourLab, colours, sum);
        }
      }
    });
  }
  std::vector<std::uint32_t>().swap(keyOf);
  std::vector<std::uint32_t>().swap(order);
  std::vector<LabColour>().swap(lab);
  problem.cost.resize(keys * colours);
  for (int n = 0; n < colours; ++n) {
    for (std::size_t u = 0; u < keys; ++u) {
      problem.cost[n * keys + u] = static_cast<float>(sums[u * colours + n]);
    }
  }
  return problem;
}

// The sum over the keys of min(ref[u], cost[u]): the error once an ink with these
// costs joins pens whose least costs are ref.
double SumOfLeast(const float* ref, const float* cost, std::size_t keys) {
  double total = 0;
  constexpr std::size_t Chunk = 1024;  // float sums kept short
  for (std::size_t start = 0; start < keys; start += Chunk) {
    const std::size_t end = std::min(keys, start + Chunk);
    float sum = 0;
    for (std::size_t u = start; u < end; ++u) sum += std::min(ref[u], cost[u]);
    total += sum;
  }
  return total;
}

// The pens' candidates and, for every key, its best pen and the least costs of its best and
// second-best pens, so that the error after a swap of one pen's ink costs one pass.
class PixelSearch {
 public:
  explicit PixelSearch(const PixelProblem& p)
      : p_(p),
        bestPen_(p.keys),
        best_(p.keys),
        second_(p.keys),
        none_(p.keys, std::numeric_limits<float>::max()) {}

  const float* CostOf(int ink) const {
    return p_.cost.data() + static_cast<std::size_t>(ink) * p_.keys;
  }

  double Set(const std::uint8_t* inks, int pens) {
    pens_ = pens;
    std::memcpy(inks_, inks, static_cast<std::size_t>(pens));
    for (std::size_t u = 0; u < p_.keys; ++u) {
      float best = std::numeric_limits<float>::max(), second = best;
      int bestPen = 0;
      for (int pen = 0; pen < pens; ++pen) {
        const float c = CostOf(inks_[pen])[u];
        if (c < best) {
          second = best;
          best = c;
          bestPen = pen;
        } else if (c < second) {
          second = c;
        }
      }
      bestPen_[u] = static_cast<std::uint8_t>(bestPen);
      best_[u] = best;
      second_[u] = second;
    }
    total_ = SumOfLeast(best_.data(), best_.data(), p_.keys);
    return total_;
  }

  // Candidates added one at a time, each the one that lowers the error most (ties to
  // the lowest).
  double Greedy(int pens) {
    std::uint8_t inks[PenCount];
    std::vector<double> totals(static_cast<std::size_t>(p_.candidates));
    std::vector<float> least(none_);
    for (int pen = 0; pen < pens; ++pen) {
      RunInParallel(p_.candidates, [&](int ink) {
        totals[ink] = std::find(inks, inks + pen, ink) != inks + pen
                          ? std::numeric_limits<double>::infinity()
                          : SumOfLeast(least.data(), CostOf(ink), p_.keys);
      });
      const int ink =
          static_cast<int>(std::min_element(totals.begin(), totals.end()) - totals.begin());
      inks[pen] = static_cast<std::uint8_t>(ink);
      const float* cost = CostOf(ink);
      for (std::size_t u = 0; u < p_.keys; ++u) least[u] = std::min(least[u], cost[u]);
    }
    return Set(inks, pens);
  }

  // Every two candidates (a < b); the best, ties to the first.
  double BestPair() {
    std::vector<std::pair<int, int>> pairs;
    for (int a = 0; a < p_.candidates; ++a)
      for (int b = a + 1; b < p_.candidates; ++b) pairs.emplace_back(a, b);
    std::vector<double> totals(pairs.size());
    RunInParallel(static_cast<int>(pairs.size()), [&](int i) {
      totals[i] = SumOfLeast(CostOf(pairs[i].first), CostOf(pairs[i].second), p_.keys);
    });
    const std::size_t best =
        static_cast<std::size_t>(std::min_element(totals.begin(), totals.end()) - totals.begin());
    const std::uint8_t inks[2] = {static_cast<std::uint8_t>(pairs[best].first),
                                  static_cast<std::uint8_t>(pairs[best].second)};
    return Set(inks, 2);
  }

  // Swaps one pen's candidate for an unused one, the swap that gains most each time,
  // until none gains.
  void Descend() {
    const int n = p_.candidates;
    std::vector<double> totals(static_cast<std::size_t>(pens_) * n);
    std::vector<float> ref(p_.keys * static_cast<std::size_t>(pens_));
    for (;;) {
      // ref for pen q: each key's least cost without that pen.
      RunInParallel(pens_, [&](int q) {
        float* r = ref.data() + p_.keys * q;
        for (std::size_t u = 0; u < p_.keys; ++u) r[u] = bestPen_[u] == q ? second_[u] : best_[u];
      });
      RunInParallel(pens_ * n, [&](int job) {
        const int q = job / n, ink = job % n;
        totals[job] = std::find(inks_, inks_ + pens_, ink) != inks_ + pens_
                          ? std::numeric_limits<double>::infinity()
                          : SumOfLeast(ref.data() + p_.keys * q, CostOf(ink), p_.keys);
      });
      const std::size_t best =
          static_cast<std::size_t>(std::min_element(totals.begin(), totals.end()) - totals.begin());
      // Sums formed in another order than total_ differ from it by rounding: a swap
      // must gain more than that to count.
      if (!(totals[best] < total_ - 1e-7 * total_)) return;
      std::uint8_t inks[PenCount];
      std::memcpy(inks, inks_, sizeof inks);
      inks[best / n] = static_cast<std::uint8_t>(best % n);
      const double before = total_;
      if (Set(inks, pens_) >= before) return;  // rounding after all: stop where it was
    }
  }

  double total() const { return total_; }
  const std::uint8_t* inks() const { return inks_; }

 private:
  const PixelProblem& p_;
  int pens_ = 0;
  std::uint8_t inks_[PenCount] = {};
  double total_ = 0;
  std::vector<std::uint8_t> bestPen_;
  std::vector<float> best_, second_;
  const std::vector<float> none_;  // no pen yet: every key's least cost is the largest
};

double MeanOf(double total, long long pixels) {
  return pixels > 0 ? total / static_cast<double>(pixels) : 0.0;
}

}  // namespace

InkChoice ChoosePixelInks(std::span<const WorkImage> pictures, int screenMode, int threshold,
                          const Pens& current, const InkCandidates& candidates) {
  threshold = std::clamp(threshold, 0, 255);
  InkChoice choice;
  std::memcpy(choice.penInks, current.penInks, sizeof choice.penInks);
  std::memcpy(choice.penInksB, current.penInksB, sizeof choice.penInksB);
  if (screenMode < 0 || screenMode > 3) return choice;
  const int pens = PensOfMode(screenMode);
  if (pictures.empty()) {
    std::memcpy(choice.penInks, DefaultPenInks, static_cast<std::size_t>(pens));
    std::memcpy(choice.penInksB, DefaultPenInks, static_cast<std::size_t>(pens));
    choice.defaultsKept = true;
    return choice;
  }
  const PixelProblem p = BuildPixelProblem(pictures, screenMode, threshold, candidates);
  PixelSearch search(p);
  std::uint8_t defaultPens[PenCount];
  PenCandidates(candidates, Pens(), pens, defaultPens);
  const double defaults = search.Set(defaultPens, pens);
  const double start = search.Greedy(pens);
  std::uint8_t best[PenCount];
  double bestTotal;
  if (pens == 2) {
    bestTotal = search.BestPair();
    std::memcpy(best, search.inks(), 2);
  } else {
    // Both starts refined, the better end kept: no worse than either start.
    search.Descend();
    bestTotal = search.total();
    std::memcpy(best, search.inks(), static_cast<std::size_t>(pens));
    search.Set(defaultPens, pens);
    search.Descend();
    if (search.total() < bestTotal) {
      bestTotal = search.total();
      std::memcpy(best, search.inks(), static_cast<std::size_t>(pens));
    }
    // With pairs, the plain inks' own choice too: the pairs never end worse than it.
    if (candidates.Blended()) {
      const InkChoice plain =
          ChoosePixelInks(pictures, screenMode, threshold, current, PlainInkCandidates());
      std::uint8_t plainStart[PenCount];
      for (int k = 0; k < pens; ++k)
        plainStart[k] =
            static_cast<std::uint8_t>(candidates.Find(plain.penInks[k], plain.penInks[k]));
      search.Set(plainStart, pens);
      search.Descend();
      if (search.total() < bestTotal) {
        bestTotal = search.total();
        std::memcpy(best, search.inks(), static_cast<std::size_t>(pens));
      }
    }
  }
  if (defaults <= bestTotal) {
    std::memcpy(best, defaultPens, static_cast<std::size_t>(pens));
    bestTotal = defaults;
    choice.defaultsKept = true;
  } else {
    // Dark to light; equal lightness by inks.
    std::stable_sort(best, best + pens, [&](std::uint8_t x, std::uint8_t y) {
      return DarkerCandidate(candidates, x, y);
    });
  }
  for (int k = 0; k < pens; ++k) {
    choice.penInks[k] = candidates.pairs[best[k]].a;
    choice.penInksB[k] = candidates.pairs[best[k]].b;
  }
  choice.meanDeltaE = MeanOf(bestTotal, p.totalPixels);
  choice.startDeltaE = MeanOf(start, p.totalPixels);
  choice.defaultDeltaE = MeanOf(defaults, p.totalPixels);
  return choice;
}

double MeasurePixelInks(std::span<const WorkImage> pictures, int screenMode, int threshold,
                        const Pens& pens) {
  threshold = std::clamp(threshold, 0, 255);
  if (pictures.empty() || screenMode < 0 || screenMode > 3) return 0.0;
  const int count = PensOfMode(screenMode);
  const InkCandidates candidates = CandidatesOfPens(pens, count);
  const PixelProblem p = BuildPixelProblem(pictures, screenMode, threshold, candidates);
  PixelSearch search(p);
  std::uint8_t used[PenCount];
  PenCandidates(candidates, pens, count, used);
  return MeanOf(search.Set(used, count), p.totalPixels);
}

}  // namespace trameline
