/*
 * Adds up colour distances between pixels and a table of colours, 32 table entries at a time, with
 * a kernel chosen once for the processor. The public functions wrap the ink table or a slice of a
 * ColourLanes in a Chunk and pass it to the chosen kernel. Group kernels pick the row of sums from
 * the pixel's position, pen kernels from its pen number. Sums are added to and not cleared, so the
 * caller zeroes them before the first line and can then accumulate over several. A change to the
 * arithmetic of one kernel has to be made in all of them, or results differ between processors.
 */
#include "image/inks/ink_errors.h"

#include <cmath>

#include "image/pens.h"

#if defined(__x86_64__)
// GCC 12's _mm512_sqrt_ps passes an unset vector as its unused merge source.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#define TRAMELINE_X86_KERNELS 1
#endif

// Built with -ffp-contract=off: a fused multiply-add would round differently from the
// separate multiply and add of the narrower paths.

namespace trameline {
namespace {

struct InkLabLanes {
  alignas(64) float l[InkLanes], a[InkLanes], b[InkLanes];
  InkLabLanes() {
    for (int k = 0; k < InkLanes; ++k) {
      // The padding lanes repeat ink 0, so full-width vector loads read set values.
      const LabColour c = InkLab(k < InkCount ? k : 0);
      l[k] = c.l;
      a[k] = c.a;
      b[k] = c.b;
    }
  }
};

const InkLabLanes& Inks() {
  // Built on first use, and once even when several threads arrive together.
  static const InkLabLanes inks;
  return inks;
}

// InkLanes colours of a table, 64-byte aligned, and the distance between two lanes'
// sums of one group or pen (InkLanes for the inks, a table's lanes for a table).
struct Chunk {
  const float *l, *a, *b;
  int stride;
};

Chunk InkChunk() {
  const InkLabLanes& t = Inks();
  return {t.l, t.a, t.b, InkLanes};
}

// Every path forms sqrt((dl * dl + da * da) + db * db) and adds it to the lane's sum.
inline float ErrorOf(const LabColour& p, const Chunk& t, int k) {
  const float dl = p.l - t.l[k], da = p.a - t.a[k], db = p.b - t.b[k];
  return std::sqrt((dl * dl + da * da) + db * db);
}

void GroupPlain(const LabColour* lab, int count, const Chunk& t, float* sums) {
  for (int x = 0; x < count; ++x) {
    // Pixels 0 to 7 go to row 0, 8 to 15 to row 1; with a stride of 32, pixel 10 adds to sums[32]
    // to sums[63].
    float* s = sums + (x / 8) * t.stride;
    for (int k = 0; k < InkLanes; ++k) s[k] += ErrorOf(lab[x], t, k);
  }
}

void PenPlain(const LabColour* lab, const std::uint8_t* pens, int count, const Chunk& t,
              float* sums) {
  for (int x = 0; x < count; ++x) {
    float* s = sums + pens[x] * t.stride;
    for (int k = 0; k < InkLanes; ++k) s[k] += ErrorOf(lab[x], t, k);
  }
}

#if defined(TRAMELINE_X86_KERNELS)
// SSE2 (every x86-64): 8 vectors of 4 lanes.
inline void AddErrorsSse(const LabColour& p, const Chunk& t, float* s) {
  const __m128 l = _mm_set1_ps(p.l), a = _mm_set1_ps(p.a), b = _mm_set1_ps(p.b);
  for (int k = 0; k < InkLanes; k += 4) {
    const __m128 dl = _mm_sub_ps(l, _mm_load_ps(t.l + k));
    const __m128 da = _mm_sub_ps(a, _mm_load_ps(t.a + k));
    const __m128 db = _mm_sub_ps(b, _mm_load_ps(t.b + k));
    const __m128 square =
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(dl, dl), _mm_mul_ps(da, da)), _mm_mul_ps(db, db));
    // The sums are loaded unaligned because the caller's array has no alignment rule, unlike the
    // table. The vector square root is correctly rounded, as std::sqrt is on this hardware, so the
    // bits agree with the plain path.
    _mm_storeu_ps(s + k, _mm_add_ps(_mm_loadu_ps(s + k), _mm_sqrt_ps(square)));
  }
}

void GroupSse(const LabColour* lab, int count, const Chunk& t, float* sums) {
  for (int x = 0; x < count; ++x) AddErrorsSse(lab[x], t, sums + (x / 8) * t.stride);
}

void PenSse(const LabColour* lab, const std::uint8_t* pens, int count, const Chunk& t,
            float* sums) {
  for (int x = 0; x < count; ++x) AddErrorsSse(lab[x], t, sums + pens[x] * t.stride);
}

// AVX-512: the 32 lanes in two registers, kept in registers over a group.
struct Avx512Inks {
  __m512 l0, l1, a0, a1, b0, b1;
};

// The target attribute lets this compile without AVX-512 enabled for the whole build; such
// functions may run only after the processor check in Kernels.
__attribute__((target("avx512f"))) inline Avx512Inks LoadAvx512(const Chunk& t) {
  return {_mm512_load_ps(t.l),      _mm512_load_ps(t.l + 16), _mm512_load_ps(t.a),
          _mm512_load_ps(t.a + 16), _mm512_load_ps(t.b),      _mm512_load_ps(t.b + 16)};
}

__attribute__((target("avx512f"))) inline __m512 ErrorsAvx512(__m512 l, __m512 a, __m512 b,
                                                              __m512 il, __m512 ia, __m512 ib) {
  const __m512 dl = _mm512_sub_ps(l, il), da = _mm512_sub_ps(a, ia), db = _mm512_sub_ps(b, ib);
  return _mm512_sqrt_ps(_mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(dl, dl), _mm512_mul_ps(da, da)),
                                      _mm512_mul_ps(db, db)));
}

__attribute__((target("avx512f"))) void GroupAvx512(const LabColour* lab, int count,
                                                    const Chunk& chunk, float* sums) {
  const Avx512Inks t = LoadAvx512(chunk);
  // Only whole groups are summed, so count has to be a multiple of 8 for this path to agree with
  // the narrower ones.
  for (int g = 0; g < count / 8; ++g) {
    float* s = sums + g * chunk.stride;
    // The sums stay in registers for the 8 pixels and are stored once, while each lane still adds
    // its pixels from left to right.
    __m512 sum0 = _mm512_loadu_ps(s), sum1 = _mm512_loadu_ps(s + 16);
    for (int i = 0; i < 8; ++i) {
      const LabColour& p = lab[8 * g + i];
      const __m512 l = _mm512_set1_ps(p.l), a = _mm512_set1_ps(p.a), b = _mm512_set1_ps(p.b);
      sum0 = _mm512_add_ps(sum0, ErrorsAvx512(l, a, b, t.l0, t.a0, t.b0));
      sum1 = _mm512_add_ps(sum1, ErrorsAvx512(l, a, b, t.l1, t.a1, t.b1));
    }
    _mm512_storeu_ps(s, sum0);
    _mm512_storeu_ps(s + 16, sum1);
  }
}

__attribute__((target("avx512f"))) void PenAvx512(const LabColour* lab, const std::uint8_t* pens,
                                                  int count, const Chunk& chunk, float* sums) {
  const Avx512Inks t = LoadAvx512(chunk);
  float* second = sums + chunk.stride;
  // Both pens' rows are loaded here and stored at the end even when no pixel uses pen 1, so sums
  // must have room for two rows.
  __m512 sum[2][2] = {{_mm512_loadu_ps(sums), _mm512_loadu_ps(sums + 16)},
                      {_mm512_loadu_ps(second), _mm512_loadu_ps(second + 16)}};
  for (int x = 0; x < count; ++x) {
    const LabColour& p = lab[x];
    const __m512 l = _mm512_set1_ps(p.l), a = _mm512_set1_ps(p.a), b = _mm512_set1_ps(p.b);
    // The mask keeps the index inside the two rows; pen numbers are 0 or 1, so it changes no valid
    // one.
    __m512* s = sum[pens[x] & 1];
    s[0] = _mm512_add_ps(s[0], ErrorsAvx512(l, a, b, t.l0, t.a0, t.b0));
    s[1] = _mm512_add_ps(s[1], ErrorsAvx512(l, a, b, t.l1, t.a1, t.b1));
  }
  _mm512_storeu_ps(sums, sum[0][0]);
  _mm512_storeu_ps(sums + 16, sum[0][1]);
  _mm512_storeu_ps(second, sum[1][0]);
  _mm512_storeu_ps(second + 16, sum[1][1]);
}

// AVX2: four registers of 8 lanes.
__attribute__((target("avx2"))) inline __m256 ErrorsAvx2(__m256 l, __m256 a, __m256 b,
                                                         const Chunk& t, int k) {
  const __m256 dl = _mm256_sub_ps(l, _mm256_load_ps(t.l + k));
  const __m256 da = _mm256_sub_ps(a, _mm256_load_ps(t.a + k));
  const __m256 db = _mm256_sub_ps(b, _mm256_load_ps(t.b + k));
  return _mm256_sqrt_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(dl, dl), _mm256_mul_ps(da, da)),
                                      _mm256_mul_ps(db, db)));
}

__attribute__((target("avx2"))) inline void AddErrorsAvx2(const LabColour& p, const Chunk& t,
                                                          float* s) {
  const __m256 l = _mm256_set1_ps(p.l), a = _mm256_set1_ps(p.a), b = _mm256_set1_ps(p.b);
  // Lanes are independent, so taking them 8 at a time leaves the order of additions within a lane
  // unchanged.
  for (int k = 0; k < InkLanes; k += 8) {
    _mm256_storeu_ps(s + k, _mm256_add_ps(_mm256_loadu_ps(s + k), ErrorsAvx2(l, a, b, t, k)));
  }
}

__attribute__((target("avx2"))) void GroupAvx2(const LabColour* lab, int count, const Chunk& t,
                                               float* sums) {
  for (int x = 0; x < count; ++x) AddErrorsAvx2(lab[x], t, sums + (x / 8) * t.stride);
}

__attribute__((target("avx2"))) void PenAvx2(const LabColour* lab, const std::uint8_t* pens,
                                             int count, const Chunk& t, float* sums) {
  for (int x = 0; x < count; ++x) AddErrorsAvx2(lab[x], t, sums + pens[x] * t.stride);
}
#pragma GCC diagnostic pop
#endif

using GroupKernel = void (*)(const LabColour*, int, const Chunk&, float*);
using PenKernel = void (*)(const LabColour*, const std::uint8_t*, int, const Chunk&, float*);

struct Kernels {
  GroupKernel group = GroupPlain;
  PenKernel pen = PenPlain;
  Kernels() {
#if defined(TRAMELINE_X86_KERNELS)
    // The checks below read what this call fills in, and a static initialiser could get here
    // before the runtime has done it.
    __builtin_cpu_init();
    // Widest first: a processor with AVX-512 also reports AVX2, so the reverse order would never
    // reach the first kernel pair.
    if (__builtin_cpu_supports("avx512f")) {
      group = GroupAvx512;
      pen = PenAvx512;
    } else if (__builtin_cpu_supports("avx2")) {
      group = GroupAvx2;
      pen = PenAvx2;
    } else {
      // SSE2 belongs to every x86-64 processor and needs no check. The plain kernels remain the
      // choice on other platforms.
      group = GroupSse;
      pen = PenSse;
    }
#endif
  }
};

const Kernels& Chosen() {
  static const Kernels kernels;
  return kernels;
}

}  // namespace

void AddGroupInkErrors(const LabColour* lab, int count, float* sums) {
  Chosen().group(lab, count, InkChunk(), sums);
}

void AddPenInkErrors(const LabColour* lab, const std::uint8_t* pens, int count, float* sums) {
  Chosen().pen(lab, pens, count, InkChunk(), sums);
}

void ColourLanes::Fill(const LabColour* colours, int count) {
  // A count below 1 becomes 1, so colours must hold at least one entry even then.
  count = count < 1 ? 1 : count > MaxColourLanes ? MaxColourLanes : count;
  // Rounds up to whole chunks: 33 colours give (33 + 31) / 32 * 32 = 64 lanes, and lanes 33 to 63
  // repeat colour 0.
  lanes = (count + InkLanes - 1) / InkLanes * InkLanes;
  for (int k = 0; k < lanes; ++k) {
    const LabColour& c = colours[k < count ? k : 0];
    l[k] = c.l;
    a[k] = c.a;
    b[k] = c.b;
  }
}

void AddGroupColourErrors(const LabColour* lab, int count, const ColourLanes& table, float* sums) {
  // Each pass covers 32 columns of every row, while the stride stays the full table width. With 64
  // lanes, the second pass starts group 1 at sums[32 + 64] = sums[96]. Steps of 32 floats are 128
  // bytes, which keeps the table pointers aligned for the kernels' loads.
  for (int first = 0; first < table.lanes; first += InkLanes) {
    Chosen().group(lab, count,
                   Chunk{table.l + first, table.a + first, table.b + first, table.lanes},
                   sums + first);
  }
}

void AddPenColourErrors(const LabColour* lab, const std::uint8_t* pens, int count,
                        const ColourLanes& table, float* sums) {
  // Every pass walks all the pixels again, but each lane belongs to one pass and so gets its
  // additions in pixel order.
  for (int first = 0; first < table.lanes; first += InkLanes) {
    Chosen().pen(lab, pens, count,
                 Chunk{table.l + first, table.a + first, table.b + first, table.lanes},
                 sums + first);
  }
}

}  // namespace trameline
