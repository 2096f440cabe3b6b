// Modes 0 and 1: every block of every picture, merged by its scaled average (the only
// thing NearestPen sees), with the error each ink would make over the block's pixels.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "common/cell_frame.h"
#include "image/colour_error.h"
#include "image/inks/ink_candidates.h"
#include "image/inks/ink_choice_internal.h"
#include "image/inks/ink_errors.h"
#include "image/inks/lightness_structure.h"
#include "image/inks/parallel_jobs.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace trameline {
namespace {

constexpr int LumaRed = 299, LumaGreen = 587, LumaBlue = 114;

// The distance NearestPen compares (the conversion's own, so that the measure picks the
// pens the conversion picks).
int NearestPenDistance(int red, int green, int blue, std::uint32_t rgb) {
  return LumaRed * std::abs(red - static_cast<int>((rgb >> 16) & 0xFF)) +
         LumaGreen * std::abs(green - static_cast<int>((rgb >> 8) & 0xFF)) +
         LumaBlue * std::abs(blue - static_cast<int>(rgb & 0xFF));
}

struct BlockLayout {
  int bands;  // blocks per cell, top to bottom
  int rows;   // picture rows per block
  int shift;  // of the scaled channel sums
  int PerPicture() const { return CellCount * bands; }
};

BlockLayout LayoutOfMode(int screenMode) {
  return screenMode == 0 ? BlockLayout{2, 4, 12} : BlockLayout{4, 2, 11};
}

// The scaled average of each block of one picture, 0x00RRGGBB as the conversion
// computes it; blocks in the order cell row, band, cell column.
void AveragesOfBlocks(const WorkImage& picture, const BlockLayout& layout, int threshold,
                      std::uint32_t* averages) {
  for (int cy = 0; cy < CellRows; ++cy) {
    for (int k = 0; k < layout.bands; ++k) {
      int sums[CellColumns][3] = {};
      for (int line = 0; line < layout.rows; ++line) {
        const std::uint8_t* p = picture.bits + PixelOffset(0, 8 * cy + layout.rows * k + line);
        for (int x = 0; x < WorkWidth; ++x, p += 4) {
          int* sum = sums[x >> 3];
          sum[0] += p[0];
          sum[1] += p[1];
          sum[2] += p[2];
        }
      }
      std::uint32_t* out = averages + (cy * layout.bands + k) * CellColumns;
      for (int cx = 0; cx < CellColumns; ++cx) {
        int value[3];
        for (int c = 0; c < 3; ++c)
          value[c] = std::min((sums[cx][c] * threshold) >> layout.shift, 255);
        out[cx] = static_cast<std::uint32_t>(value[2] << 16 | value[1] << 8 | value[0]);
      }
    }
  }
}

// The lightness sums of a cell's 64 source pixels.
struct CellLight {
  float x = 0, xx = 0;
};

// The error of every ink (or of every colour of `table` when given) over the pixels of
// each block of one picture, InkLanes values a block (the table's lanes), blocks in the
// order of AveragesOfBlocks.
// Also the lightness sum of each block (same order) and, per cell, the sums of the
// lightness and of its square (for the structure measure).
void ErrorsOfBlocks(const WorkImage& picture, const BlockLayout& layout, const ColourLanes* table,
                    float* errors, float* blockLight, CellLight* cellLight) {
  const int lanes = table ? table->lanes : InkLanes;
  LabColour lab[WorkWidth];
  for (int c = 0; c < CellCount; ++c) cellLight[c] = CellLight{};
  for (int cy = 0; cy < CellRows; ++cy) {
    for (int k = 0; k < layout.bands; ++k) {
      const int first = (cy * layout.bands + k) * CellColumns;
      float* e = errors + static_cast<std::size_t>(first) * lanes;
      std::memset(e, 0, sizeof(float) * static_cast<std::size_t>(lanes) * CellColumns);
      for (int cx = 0; cx < CellColumns; ++cx) blockLight[first + cx] = 0;
      for (int line = 0; line < layout.rows; ++line) {
        LabOfPixels(picture.bits + PixelOffset(0, 8 * cy + layout.rows * k + line), WorkWidth, lab);
        if (table)
          AddGroupColourErrors(lab, WorkWidth, *table, e);
        else
          AddGroupInkErrors(lab, WorkWidth, e);
        for (int x = 0; x < WorkWidth; ++x) {
          blockLight[first + (x >> 3)] += lab[x].l;
          CellLight& cell = cellLight[cy * CellColumns + (x >> 3)];
          cell.x += lab[x].l;
          cell.xx += lab[x].l * lab[x].l;
        }
      }
    }
  }
}

struct BlockProblem {
  int bands = 0;  // blocks per cell
  int penCount = 0;
  const InkCandidates* candidates = nullptr;  // the colours a pen may take ("inks")
  int keys = 0;                               // distinct block averages, in increasing order
  std::vector<std::uint32_t> rgb;             // per key: 0x00RRGGBB of the scaled average
  std::vector<double> pixels;                 // per key: pixels of all its blocks
  std::vector<std::int32_t> rank;             // [ink * keys + key]: 16 * NearestPen distance
  std::vector<float> cost;                    // [ink * keys + key]: error of the key's pixels
  long long totalPixels = 0;
  // For the structure measure, picture after picture: the key and the lightness sum of
  // every block (in the order of AveragesOfBlocks), the sums of every cell.
  std::vector<std::uint32_t> blockKeys;
  std::vector<float> blockLight;
  std::vector<CellLight> cellLight;
};

// The set of block averages as a bitmap of the 2^24 colours, with the number of set
// bits before each word: a key's number is its rank among the averages.
class KeyIndex {
 public:
  KeyIndex() : bits_(Words, 0), before_(Words, 0) {}
  void Add(std::uint32_t rgb) { bits_[rgb >> 6] |= 1ull << (rgb & 63); }
  int Count() {
    int count = 0;
    for (std::size_t w = 0; w < Words; ++w) {
      before_[w] = count;
      count += std::popcount(bits_[w]);
    }
    return count;
  }
  int Of(std::uint32_t rgb) const {
    const std::uint64_t below = bits_[rgb >> 6] & ((1ull << (rgb & 63)) - 1);
    return before_[rgb >> 6] + std::popcount(below);
  }

 private:
  static constexpr std::size_t Words = (1u << 24) / 64;
  std::vector<std::uint64_t> bits_;
  std::vector<int> before_;
};

BlockProblem BuildBlockProblem(std::span<const WorkImage> pictures, int screenMode, int threshold,
                               const InkCandidates& candidates) {
  const BlockLayout layout = LayoutOfMode(screenMode);
  const std::size_t perPicture = static_cast<std::size_t>(layout.PerPicture());
  const int count = static_cast<int>(pictures.size());
  BlockProblem problem;
  problem.bands = layout.bands;
  problem.penCount = PensOfMode(screenMode);
  problem.candidates = &candidates;
  problem.totalPixels = static_cast<long long>(count) * WorkWidth * WorkHeight;
  const int inks = candidates.count;
  // The plain inks through their own kernel, other colours through a table.
  std::unique_ptr<ColourLanes> table;
  if (candidates.Blended()) {
    table = std::make_unique<ColourLanes>();
    table->Fill(candidates.lab, inks);
  }
  const int lanes = table ? table->lanes : InkLanes;

  // First every block's average, to number the keys; keys is the key of each block.
  std::vector<std::uint32_t> keys(perPicture * count);
  RunInParallel(count, [&](int i) {
    AveragesOfBlocks(pictures[i], layout, threshold, keys.data() + perPicture * i);
  });
  KeyIndex index;
  for (std::uint32_t rgb : keys) index.Add(rgb);
  problem.keys = index.Count();
  const std::size_t keyCount = static_cast<std::size_t>(problem.keys);
  problem.rgb.resize(keyCount);
  RunInParallel(count, [&](int i) {
    for (std::size_t b = perPicture * i; b < perPicture * (i + 1); ++b) {
      const std::uint32_t rgb = keys[b];
      const int key = index.Of(rgb);
      problem.rgb[key] = rgb;  // every block of the key writes the same value
      keys[b] = static_cast<std::uint32_t>(key);
    }
  });

  // Then the errors, a batch of pictures at a time in parallel, added to their keys in
  // block order.
  constexpr int Batch = 8;
  std::vector<double> costs(keyCount * inks, 0.0);
  std::vector<float> errors(Batch * perPicture * lanes);
  std::vector<std::uint32_t> order(Batch * perPicture);
  std::vector<std::uint32_t> position(keyCount + 1);
  problem.blockLight.resize(perPicture * count);
  problem.cellLight.resize(static_cast<std::size_t>(CellCount) * count);
  for (int first = 0; first < count; first += Batch) {
    const int inBatch = std::min(Batch, count - first);
    RunInParallel(inBatch, [&](int i) {
      const std::size_t picture = static_cast<std::size_t>(first + i);
      ErrorsOfBlocks(pictures[picture], layout, table.get(), errors.data() + perPicture * i * lanes,
                     problem.blockLight.data() + perPicture * picture,
                     problem.cellLight.data() + CellCount * picture);
    });
    // The batch's blocks taken in the order of their keys (a stable counting sort), so
    // that the sums are written one key after the other.
    const std::uint32_t* batchKeys = keys.data() + perPicture * first;
    const std::size_t blocks = perPicture * inBatch;
    std::fill(position.begin(), position.end(), 0u);
    for (std::size_t b = 0; b < blocks; ++b) ++position[batchKeys[b] + 1];
    for (std::size_t k = 1; k <= keyCount; ++k) position[k] += position[k - 1];
    for (std::size_t b = 0; b < blocks; ++b)
      order[position[batchKeys[b]]++] = static_cast<std::uint32_t>(b);
    for (std::size_t i = 0; i < blocks; ++i) {
      const std::size_t b = order[i];
      double* c = costs.data() + static_cast<std::size_t>(batchKeys[b]) * inks;
      const float* e = errors.data() + b * lanes;
      for (int n = 0; n < inks; ++n) c[n] += e[n];
    }
  }
  std::vector<float>().swap(errors);

  problem.pixels.assign(keyCount, 0.0);
  for (std::uint32_t key : keys) problem.pixels[key] += 8 * layout.rows;
  problem.blockKeys = std::move(keys);
  // The float costs first, then the double sums go before the ranks come: less memory
  // at once. Slices of the keys in parallel, each writing only its own keys.
  constexpr int Slices = 16;
  auto slice = [keyCount](int s, std::size_t* first, std::size_t* end) {
    *first = keyCount * s / Slices;
    *end = keyCount * (s + 1) / Slices;
  };
  problem.cost.resize(keyCount * inks);
  RunInParallel(Slices, [&](int s) {
    std::size_t first, end;
    slice(s, &first, &end);
    for (int n = 0; n < inks; ++n) {
      for (std::size_t u = first; u < end; ++u) {
        problem.cost[n * keyCount + u] = static_cast<float>(costs[u * inks + n]);
      }
    }
  });
  std::vector<double>().swap(costs);
  problem.rank.resize(keyCount * inks);
  RunInParallel(Slices, [&](int s) {
    std::size_t first, end;
    slice(s, &first, &end);
    for (int n = 0; n < inks; ++n) {
      for (std::size_t u = first; u < end; ++u) {
        const std::uint32_t rgb = problem.rgb[u];
        problem.rank[n * keyCount + u] =
            16 * NearestPenDistance(static_cast<int>(rgb >> 16),
                                    static_cast<int>((rgb >> 8) & 0xFF),
                                    static_cast<int>(rgb & 0xFF), candidates.rgb[n]);
      }
    }
  });
  return problem;
}

// sum over u of (rank[u] + pen < refRank[u] ? cost[u] - refCost[u] : 0): how much the
// error changes where the pen, with a new ink, would beat the keys' present choice.
double GainOfInk(const std::int32_t* rank, const float* cost, const std::int32_t* refRank,
                 const float* refCost, std::size_t keys, int pen) {
  double total = 0;
  constexpr std::size_t Chunk = 1024;  // float sums kept short
  for (std::size_t start = 0; start < keys; start += Chunk) {
    const std::size_t end = std::min(keys, start + Chunk);
    std::size_t u = start;
    float sum = 0;
#if defined(__SSE2__)
    const __m128i penLanes = _mm_set1_epi32(pen);
    __m128 lanes[2] = {_mm_setzero_ps(), _mm_setzero_ps()};
    for (; u + 8 <= end; u += 8) {
      for (int half = 0; half < 2; ++half) {
        const std::size_t v = u + 4 * half;
        const __m128i r =
            _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rank + v)), penLanes);
        const __m128i wins =
            _mm_cmpgt_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(refRank + v)), r);
        const __m128 change = _mm_sub_ps(_mm_loadu_ps(cost + v), _mm_loadu_ps(refCost + v));
        lanes[half] = _mm_add_ps(lanes[half], _mm_and_ps(_mm_castsi128_ps(wins), change));
      }
    }
    alignas(16) float four[4];
    _mm_store_ps(four, _mm_add_ps(lanes[0], lanes[1]));
    sum = (four[0] + four[1]) + (four[2] + four[3]);
#endif
    for (; u < end; ++u) {
      if (rank[u] + pen < refRank[u]) sum += cost[u] - refCost[u];
    }
    total += sum;
  }
  return total;
}

// The pens' inks and, for every key, the pen NearestPen gives it and the next best.
// A pen's rank for a key is 16 * distance + pen: the smallest rank is NearestPen's
// choice (ties to the lowest pen), and all ranks differ.
class BlockSearch {
 public:
  explicit BlockSearch(const BlockProblem& p)
      : p_(p),
        keys_(static_cast<std::size_t>(p.keys)),
        bestPen_(keys_),
        secondPen_(keys_),
        bestRank_(keys_),
        secondRank_(keys_),
        bestCost_(keys_),
        secondCost_(keys_),
        refRank_(keys_),
        refCost_(keys_) {}

  double Set(const std::uint8_t* inks) {
    std::memcpy(inks_, inks, sizeof inks_);
    for (std::size_t u = 0; u < keys_; ++u) Rescan(u);
    return Total();
  }

  // Pen `pen` takes `ink`: only the keys whose choice it was, or could become, change.
  double Change(int pen, int ink) {
    inks_[pen] = static_cast<std::uint8_t>(ink);
    const std::int32_t* rank = p_.rank.data() + ink * keys_;
    const float* cost = p_.cost.data() + ink * keys_;
    for (std::size_t u = 0; u < keys_; ++u) {
      const std::int32_t r = rank[u] + pen;
      if (bestPen_[u] == pen) {
        if (r < secondRank_[u]) {
          bestRank_[u] = r;
          bestCost_[u] = cost[u];
        } else {
          Rescan(u);
        }
      } else if (r < bestRank_[u]) {
        secondPen_[u] = bestPen_[u];
        secondRank_[u] = bestRank_[u];
        secondCost_[u] = bestCost_[u];
        bestPen_[u] = static_cast<std::uint8_t>(pen);
        bestRank_[u] = r;
        bestCost_[u] = cost[u];
      } else if (r < secondRank_[u]) {
        secondPen_[u] = static_cast<std::uint8_t>(pen);
        secondRank_[u] = r;
        secondCost_[u] = cost[u];
      } else if (secondPen_[u] == pen) {
        Rescan(u);
      }
    }
    return Total();
  }

  double total() const { return total_; }
  const std::uint8_t* inks() const { return inks_; }

  // The inks no other pen holds that would give the pen a smaller error, best first
  // (ties to the lowest ink), with that error.
  void BetterInksFor(int pen, std::vector<std::pair<double, int>>& better) {
    better.clear();
    for (std::size_t u = 0; u < keys_; ++u) {
      const bool own = bestPen_[u] == pen;
      refRank_[u] = own ? secondRank_[u] : bestRank_[u];
      refCost_[u] = own ? secondCost_[u] : bestCost_[u];
    }
    double base = 0;
    for (std::size_t u = 0; u < keys_; ++u) base += refCost_[u];
    // Sums formed in another order than total_ differ from it by rounding: a change
    // must gain more than that to count.
    const double margin = 1e-6 * total_;
    // Only inks no other pen holds: two pens of one ink show one colour, and the
    // error alone does not see the colour lost.
    bool held[MaxBlendPairs] = {};
    for (int other = 0; other < p_.penCount; ++other) held[inks_[other]] = true;
    for (int ink = 0; ink < p_.candidates->count; ++ink) {
      if (held[ink]) continue;
      const double sum =
          base + GainOfInk(p_.rank.data() + ink * keys_, p_.cost.data() + ink * keys_,
                           refRank_.data(), refCost_.data(), keys_, pen);
      if (sum < total_ - margin) better.emplace_back(sum, ink);
    }
    std::stable_sort(better.begin(), better.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
  }

  // The structure (lightness_structure.h) over the cells of the sample, each block shown in the ink
  // of the pen NearestPen gives it.
  double Structure() const {
    const int bands = p_.bands;
    const double blockPixels = 64.0 / bands;
    double shownLight[PenCount];
    for (int pen = 0; pen < p_.penCount; ++pen) shownLight[pen] = p_.candidates->lab[inks_[pen]].l;
    const std::size_t pictures = p_.cellLight.size() / CellCount;
    double sum = 0;
    for (std::size_t i = 0; i < pictures; ++i) {
      const std::uint32_t* keys = p_.blockKeys.data() + i * CellCount * bands;
      const float* light = p_.blockLight.data() + i * CellCount * bands;
      const CellLight* cells = p_.cellLight.data() + i * CellCount;
      for (int cy = 0; cy < CellRows; ++cy) {
        for (int cx = 0; cx < CellColumns; ++cx) {
          double y = 0, yy = 0, xy = 0;
          for (int k = 0; k < bands; ++k) {
            const int b = (cy * bands + k) * CellColumns + cx;
            const double l = shownLight[bestPen_[keys[b]]];
            y += l * blockPixels;
            yy += l * l * blockPixels;
            xy += l * light[b];
          }
          const CellLight& cell = cells[cy * CellColumns + cx];
          WindowMoments m;
          const double meanX = cell.x / 64.0, meanY = y / 64.0;
          m.varX = cell.xx / 64.0 - meanX * meanX;
          m.varY = yy / 64.0 - meanY * meanY;
          m.covXY = xy / 64.0 - meanX * meanY;
          sum += StructureOfWindow(m);
        }
      }
    }
    return pictures > 0 ? sum / static_cast<double>(pictures * CellCount) : 0.0;
  }

  // Swaps one pen's ink at a time, for each pen in turn, until a whole round of the
  // pens finds nothing better; a swap counts only when the structure stays at least
  // `needed` (the error alone would let fine detail go flat). Of the inks that lower
  // the error, the best few are tried.
  void Descend(double needed) {
    constexpr std::size_t Tries = 4;
    std::vector<std::pair<double, int>> better;
    int unchanged = 0;
    for (int pen = 0; unchanged < p_.penCount; pen = (pen + 1) % p_.penCount) {
      BetterInksFor(pen, better);
      bool changed = false;
      const int old = inks_[pen];
      for (std::size_t t = 0; t < better.size() && t < Tries && !changed; ++t) {
        const double before = total_;
        if (Change(pen, better[t].second) < before && Structure() >= needed) {
          changed = true;
        } else {
          Change(pen, old);  // not better after all: back
        }
      }
      unchanged = changed ? 0 : unchanged + 1;
    }
  }

 private:
  void Rescan(std::size_t u) {
    std::int32_t best = INT32_MAX, second = INT32_MAX;
    int bestPen = 0, secondPen = 0;
    for (int pen = 0; pen < p_.penCount; ++pen) {
      const std::int32_t rank = p_.rank[inks_[pen] * keys_ + u] + pen;
      if (rank < best) {
        second = best;
        secondPen = bestPen;
        best = rank;
        bestPen = pen;
      } else if (rank < second) {
        second = rank;
        secondPen = pen;
      }
    }
    bestPen_[u] = static_cast<std::uint8_t>(bestPen);
    secondPen_[u] = static_cast<std::uint8_t>(secondPen);
    bestRank_[u] = best;
    secondRank_[u] = second;
    bestCost_[u] = p_.cost[inks_[bestPen] * keys_ + u];
    secondCost_[u] = p_.cost[inks_[secondPen] * keys_ + u];
  }

  double Total() {
    total_ = 0;
    for (std::size_t u = 0; u < keys_; ++u) total_ += bestCost_[u];
    return total_;
  }

  const BlockProblem& p_;
  std::size_t keys_;
  std::uint8_t inks_[PenCount] = {};
  double total_ = 0;
  std::vector<std::uint8_t> bestPen_, secondPen_;
  std::vector<std::int32_t> bestRank_, secondRank_;
  std::vector<float> bestCost_, secondCost_;
  std::vector<std::int32_t> refRank_;
  std::vector<float> refCost_;
};

// Weighted k-means of the keys' colours in Lab (first centres spread by the farthest
// weighted colour), each centre then snapped to the nearest ink not taken yet, heaviest
// cluster first; pens ordered from dark to light. The keys are first gathered into
// cells of 8x8x8 channel values, whose weighted mean colour stands for them: the start
// only has to be near a good choice, and there are far fewer cells than keys.
void ClusterStart(const BlockProblem& p, std::uint8_t* inks) {
  const int n = p.penCount;
  constexpr int CellBits = 5;
  std::vector<int> cellOf(1 << (3 * CellBits), -1);
  std::vector<LabColour> lab;
  std::vector<double> cellWeight;
  std::vector<double> cellSum;  // 3 per cell
  for (int u = 0; u < p.keys; ++u) {
    const std::uint32_t rgb = p.rgb[u];
    const int red = static_cast<int>(rgb >> 16), green = static_cast<int>((rgb >> 8) & 0xFF),
              blue = static_cast<int>(rgb & 0xFF);
    const int index = (red >> 3) << 10 | (green >> 3) << 5 | (blue >> 3);
    if (cellOf[index] < 0) {
      cellOf[index] = static_cast<int>(cellWeight.size());
      cellWeight.push_back(0);
      cellSum.insert(cellSum.end(), 3, 0.0);
    }
    const int cell = cellOf[index];
    const LabColour c = LabOfRgb(red, green, blue);
    const double w = p.pixels[u];
    cellWeight[cell] += w;
    cellSum[3 * cell] += w * c.l;
    cellSum[3 * cell + 1] += w * c.a;
    cellSum[3 * cell + 2] += w * c.b;
  }
  const std::size_t cells = cellWeight.size();
  lab.resize(cells);
  for (std::size_t c = 0; c < cells; ++c) {
    lab[c] = {static_cast<float>(cellSum[3 * c] / cellWeight[c]),
              static_cast<float>(cellSum[3 * c + 1] / cellWeight[c]),
              static_cast<float>(cellSum[3 * c + 2] / cellWeight[c])};
  }
  auto squared = [](const LabColour& x, const LabColour& y) {
    const float dl = x.l - y.l, da = x.a - y.a, db = x.b - y.b;
    return dl * dl + da * da + db * db;
  };
  std::vector<LabColour> centres;
  std::vector<double> nearest(cells, 1e30);
  std::size_t heaviest = 0;
  for (std::size_t c = 1; c < cells; ++c) {
    if (cellWeight[c] > cellWeight[heaviest]) heaviest = c;
  }
  centres.push_back(lab[heaviest]);
  while (static_cast<int>(centres.size()) < n) {
    std::size_t farthest = 0;
    double farthestScore = -1;
    for (std::size_t c = 0; c < cells; ++c) {
      nearest[c] = std::min(nearest[c], static_cast<double>(squared(lab[c], centres.back())));
      const double score = nearest[c] * cellWeight[c];
      if (score > farthestScore) {
        farthestScore = score;
        farthest = c;
      }
    }
    centres.push_back(lab[farthest]);
  }
  std::vector<int> cluster(cells, -1);
  std::vector<double> weight(n);
  for (int iteration = 0; iteration < 12; ++iteration) {
    bool moved = false;
    for (std::size_t c = 0; c < cells; ++c) {
      int best = 0;
      float bestDistance = squared(lab[c], centres[0]);
      for (int k = 1; k < n; ++k) {
        const float d = squared(lab[c], centres[k]);
        if (d < bestDistance) {
          bestDistance = d;
          best = k;
        }
      }
      if (best != cluster[c]) moved = true;
      cluster[c] = best;
    }
    std::vector<double> sumL(n, 0), sumA(n, 0), sumB(n, 0);
    std::fill(weight.begin(), weight.end(), 0.0);
    for (std::size_t c = 0; c < cells; ++c) {
      const double w = cellWeight[c];
      sumL[cluster[c]] += w * lab[c].l;
      sumA[cluster[c]] += w * lab[c].a;
      sumB[cluster[c]] += w * lab[c].b;
      weight[cluster[c]] += w;
    }
    for (int k = 0; k < n; ++k) {
      if (weight[k] > 0) {
        centres[k] = {static_cast<float>(sumL[k] / weight[k]),
                      static_cast<float>(sumA[k] / weight[k]),
                      static_cast<float>(sumB[k] / weight[k])};
      }
    }
    if (!moved) break;
  }
  std::vector<int> order(n);
  for (int c = 0; c < n; ++c) order[c] = c;
  std::stable_sort(order.begin(), order.end(), [&](int x, int y) { return weight[x] > weight[y]; });
  const InkCandidates& candidates = *p.candidates;
  bool taken[MaxBlendPairs] = {};
  std::vector<int> chosen;
  for (int c : order) {
    int best = -1;
    float bestDistance = 0;
    for (int ink = 0; ink < candidates.count; ++ink) {
      if (taken[ink]) continue;
      const float d = DeltaE76(centres[c], candidates.lab[ink]);
      if (best < 0 || d < bestDistance) {
        best = ink;
        bestDistance = d;
      }
    }
    taken[best] = true;
    chosen.push_back(best);
  }
  std::stable_sort(chosen.begin(), chosen.end(),
                   [&](int x, int y) { return candidates.lab[x].l < candidates.lab[y].l; });
  for (int pen = 0; pen < n; ++pen) inks[pen] = static_cast<std::uint8_t>(chosen[pen]);
}

}  // namespace

InkChoice ChooseBlockInks(std::span<const WorkImage> pictures, int screenMode, int threshold,
                          const Pens& current, const InkCandidates& candidates) {
  const BlockProblem p = BuildBlockProblem(pictures, screenMode, threshold, candidates);
  BlockSearch search(p);
  InkChoice choice;
  std::memcpy(choice.penInks, current.penInks, sizeof choice.penInks);
  std::memcpy(choice.penInksB, current.penInksB, sizeof choice.penInksB);
  // The default pens as candidates; the pens the mode does not use stay out of the way.
  std::uint8_t defaultPens[PenCount] = {};
  PenCandidates(candidates, Pens(), PenCount, defaultPens);

  std::uint8_t start[PenCount];
  std::memcpy(start, defaultPens, sizeof start);
  ClusterStart(p, start);
  const double clustered = search.Set(start);
  const double clusteredStructure = search.Structure();
  const double defaults = search.Set(defaultPens);
  const double needed = search.Structure() - StructureSlack(candidates);
  // The search refines the better of the two starts, so it ends no worse than either;
  // the clustering only when it shows the structure the default pens show.
  if (clustered < defaults && clusteredStructure >= needed) search.Set(start);
  // With pairs, the plain inks' own choice is a third start: the plain inks are among
  // the pairs, so the pairs never end worse than they would.
  if (candidates.Blended()) {
    const InkChoice plain =
        ChooseBlockInks(pictures, screenMode, threshold, current, PlainInkCandidates());
    std::uint8_t plainStart[PenCount];
    std::memcpy(plainStart, search.inks(), sizeof plainStart);
    for (int k = 0; k < p.penCount; ++k)
      plainStart[k] =
          static_cast<std::uint8_t>(candidates.Find(plain.penInks[k], plain.penInks[k]));
    const double before = search.total();
    std::uint8_t kept[PenCount];
    std::memcpy(kept, search.inks(), sizeof kept);
    if (!(search.Set(plainStart) < before && search.Structure() >= needed)) search.Set(kept);
  }
  search.Descend(needed);
  const std::uint8_t* best = search.inks();
  double bestTotal = search.total();
  if (defaults <= bestTotal) {
    best = defaultPens;
    bestTotal = defaults;
    choice.defaultsKept = true;
  }
  for (int k = 0; k < p.penCount; ++k) {
    choice.penInks[k] = candidates.pairs[best[k]].a;
    choice.penInksB[k] = candidates.pairs[best[k]].b;
  }
  choice.meanDeltaE = MeanOf(bestTotal, p.totalPixels);
  choice.startDeltaE = MeanOf(clustered, p.totalPixels);
  choice.defaultDeltaE = MeanOf(defaults, p.totalPixels);
  return choice;
}

double MeasureBlockInks(std::span<const WorkImage> pictures, int screenMode, int threshold,
                        const Pens& pens) {
  const InkCandidates candidates = CandidatesOfPens(pens, PensOfMode(screenMode));
  const BlockProblem p = BuildBlockProblem(pictures, screenMode, threshold, candidates);
  BlockSearch search(p);
  std::uint8_t used[PenCount] = {};
  PenCandidates(candidates, pens, PensOfMode(screenMode), used);
  return MeanOf(search.Set(used), p.totalPixels);
}

}  // namespace trameline
