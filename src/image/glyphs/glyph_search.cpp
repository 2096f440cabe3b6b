#include "image/glyphs/glyph_search.h"

#include <atomic>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define TRAMELINE_GLYPH_SEARCH_AVX2 1
// GCC 12's AVX-512 headers build their "undefined" vectors from uninitialised
// variables and then warn about them where they are inlined.
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#endif

namespace trameline {
namespace {

int LowestOf(const std::uint16_t* costs) {
  int best = 0;
  for (int g = 1; g < GlyphCount; ++g) {
    if (costs[g] < costs[best]) best = g;
  }
  return best;
}

#if defined(TRAMELINE_GLYPH_SEARCH_AVX2)
// The lowest glyph whose cost is `minimum`.
__attribute__((target("avx2"))) int LowestEqualTo(const std::uint16_t* costs, int minimum) {
  const __m256i wanted = _mm256_set1_epi16(static_cast<short>(minimum));
  for (int i = 0; i < GlyphCount / 16; ++i) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(costs + 16 * i));
    const unsigned mask =
        static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(v, wanted)));
    if (mask != 0) return 16 * i + __builtin_ctz(mask) / 2;
  }
  return 0;  // not reached: the minimum is one of the costs
}

// Each slot's 16 errors as two byte tables for the byte shuffle: the bits below
// `shift` and the bits from `shift` up (at most 255 for errors of at most 4092 when
// shift >= 4).
__attribute__((target("avx2"))) void SplitSlots(const CellSlotCosts& cell, int shift,
                                                std::uint8_t (*low)[16], std::uint8_t (*high)[16]) {
  const __m128i lowBits = _mm_set1_epi16(static_cast<short>((1 << shift) - 1));
  const __m128i count = _mm_cvtsi32_si128(shift);
  for (int s = 0; s < GlyphSlots; ++s) {
    const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(cell.slot[s]));
    const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(cell.slot[s] + 8));
    _mm_store_si128(reinterpret_cast<__m128i*>(low[s]),
                    _mm_packus_epi16(_mm_and_si128(a, lowBits), _mm_and_si128(b, lowBits)));
    _mm_store_si128(reinterpret_cast<__m128i*>(high[s]),
                    _mm_packus_epi16(_mm_srl_epi16(a, count), _mm_srl_epi16(b, count)));
  }
}

// The usual case first, on bytes: a slot's error is at most 4092, twelve bits, split
// into its low four bits, whose 16 slots add up to at most 240, and its high eight,
// added with saturation at 255. A glyph whose high sum stays below 255 gets its exact
// error back; the others hold 4080 or more. When the least error is below 4080 it is
// exact and no saturated glyph can beat it; otherwise the full search answers. Half the
// byte shuffles of the full search, and no unpacking per slot.
__attribute__((target("avx2"))) int SearchGlyphAvx2Bytes(const CellSlotCosts& cell,
                                                         const GlyphSlotEntries& glyphs,
                                                         std::uint16_t* costs) {
  alignas(16) std::uint8_t low[GlyphSlots][16], high[GlyphSlots][16];
  SplitSlots(cell, 4, low, high);
  // Four groups of 32 glyphs at a time, so that each slot's tables are read twice, not
  // eight times, and the sums stay in registers.
  const __m256i zero = _mm256_setzero_si256();
  __m256i least = _mm256_set1_epi16(-1);
  constexpr int Groups = 4;
  for (int first = 0; first < GlyphCount / 32; first += Groups) {
    __m256i lowSum[Groups], highSum[Groups];
    for (int j = 0; j < Groups; ++j) lowSum[j] = highSum[j] = _mm256_setzero_si256();
    for (int s = 0; s < GlyphSlots; ++s) {
      const __m256i lowTable =
          _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(low[s])));
      const __m256i highTable =
          _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(high[s])));
      for (int j = 0; j < Groups; ++j) {
        const __m256i entries =
            _mm256_load_si256(reinterpret_cast<const __m256i*>(&glyphs.entry[s][32 * (first + j)]));
        lowSum[j] = _mm256_add_epi8(lowSum[j], _mm256_shuffle_epi8(lowTable, entries));
        highSum[j] = _mm256_adds_epu8(highSum[j], _mm256_shuffle_epi8(highTable, entries));
      }
    }
    for (int j = 0; j < Groups; ++j) {
      // Glyphs 0..7 and 16..23 of the group, then 8..15 and 24..31, as 16-bit errors.
      const __m256i sum0 =
          _mm256_add_epi16(_mm256_slli_epi16(_mm256_unpacklo_epi8(highSum[j], zero), 4),
                           _mm256_unpacklo_epi8(lowSum[j], zero));
      const __m256i sum1 =
          _mm256_add_epi16(_mm256_slli_epi16(_mm256_unpackhi_epi8(highSum[j], zero), 4),
                           _mm256_unpackhi_epi8(lowSum[j], zero));
      std::uint16_t* out = costs + 32 * (first + j);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(sum0));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm256_castsi256_si128(sum1));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm256_extracti128_si256(sum0, 1));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 24), _mm256_extracti128_si256(sum1, 1));
      least = _mm256_min_epu16(least, _mm256_min_epu16(sum0, sum1));
    }
  }
  const __m128i fold =
      _mm_min_epu16(_mm256_castsi256_si128(least), _mm256_extracti128_si256(least, 1));
  const int minimum = _mm_cvtsi128_si32(_mm_minpos_epu16(fold)) & 0xFFFF;
  return minimum < ExactErrorsBelow ? LowestEqualTo(costs, minimum) : -1;
}

// 32 glyphs at a time: each slot table is split into its low and high bytes, which
// the byte shuffle looks up by the glyphs' entries; the two halves are put together
// again as 16-bit errors and added up.
__attribute__((target("avx2"))) int SearchGlyphAvx2(const CellSlotCosts& cell,
                                                    const GlyphSlotEntries& glyphs,
                                                    std::uint16_t* costs) {
  alignas(16) std::uint8_t low[GlyphSlots][16], high[GlyphSlots][16];
  SplitSlots(cell, 8, low, high);
  __m256i least = _mm256_set1_epi16(-1);
  for (int group = 0; group < GlyphCount / 32; ++group) {
    __m256i sum0 = _mm256_setzero_si256();  // glyphs 0..7 and 16..23 of the group
    __m256i sum1 = _mm256_setzero_si256();  // 8..15 and 24..31
    for (int s = 0; s < GlyphSlots; ++s) {
      const __m256i entries =
          _mm256_load_si256(reinterpret_cast<const __m256i*>(&glyphs.entry[s][32 * group]));
      const __m256i lowTable =
          _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(low[s])));
      const __m256i highTable =
          _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(high[s])));
      const __m256i l = _mm256_shuffle_epi8(lowTable, entries);
      const __m256i h = _mm256_shuffle_epi8(highTable, entries);
      sum0 = _mm256_add_epi16(sum0, _mm256_unpacklo_epi8(l, h));
      sum1 = _mm256_add_epi16(sum1, _mm256_unpackhi_epi8(l, h));
    }
    std::uint16_t* out = costs + 32 * group;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(sum0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm256_castsi256_si128(sum1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm256_extracti128_si256(sum0, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 24), _mm256_extracti128_si256(sum1, 1));
    least = _mm256_min_epu16(least, _mm256_min_epu16(sum0, sum1));
  }
  __m128i fold = _mm_min_epu16(_mm256_castsi256_si128(least), _mm256_extracti128_si256(least, 1));
  const int minimum = _mm_cvtsi128_si32(_mm_minpos_epu16(fold)) & 0xFFFF;
  return LowestEqualTo(costs, minimum);
}

__attribute__((target("avx2"))) int SearchGlyphAvx2Either(const CellSlotCosts& cell,
                                                          const GlyphSlotEntries& glyphs,
                                                          std::uint16_t* costs) {
  const int found = SearchGlyphAvx2Bytes(cell, glyphs, costs);
  return found >= 0 ? found : SearchGlyphAvx2(cell, glyphs, costs);
}

// 32 glyphs at a time, each slot's 16 errors looked up by the glyphs' 16-bit entries
// with one permutation of 16-bit lanes.
__attribute__((target("avx512f,avx512bw"))) int SearchGlyphAvx512(const CellSlotCosts& cell,
                                                                  const GlyphSlotEntries& glyphs,
                                                                  std::uint16_t* costs) {
  __m512i table[GlyphSlots];
  for (int s = 0; s < GlyphSlots; ++s) {
    table[s] =
        _mm512_broadcast_i64x4(_mm256_load_si256(reinterpret_cast<const __m256i*>(cell.slot[s])));
  }
  __m512i least = _mm512_set1_epi16(-1);
  for (int group = 0; group < GlyphCount / 32; ++group) {
    __m512i sum = _mm512_setzero_si512();
    for (int s = 0; s < GlyphSlots; ++s) {
      const __m512i entries = _mm512_load_si512(&glyphs.wide[s][32 * group]);
      sum = _mm512_add_epi16(sum, _mm512_permutexvar_epi16(entries, table[s]));
    }
    _mm512_storeu_si512(costs + 32 * group, sum);
    least = _mm512_min_epu16(least, sum);
  }
  const __m256i half =
      _mm256_min_epu16(_mm512_castsi512_si256(least), _mm512_extracti64x4_epi64(least, 1));
  const __m128i fold =
      _mm_min_epu16(_mm256_castsi256_si128(half), _mm256_extracti128_si256(half, 1));
  const int minimum = _mm_cvtsi128_si32(_mm_minpos_epu16(fold)) & 0xFFFF;
  const __m512i wanted = _mm512_set1_epi16(static_cast<short>(minimum));
  for (int i = 0; i < GlyphCount / 32; ++i) {
    const __m512i v = _mm512_loadu_si512(costs + 32 * i);
    const unsigned mask = _mm512_cmpeq_epi16_mask(v, wanted);
    if (mask != 0) return 32 * i + __builtin_ctz(mask);
  }
  return 0;  // not reached: the minimum is one of the costs
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

bool HasAvx512() {
  static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  return has;
}
#endif

int SearchGlyphPlain(const CellSlotCosts& cell, const GlyphSlotEntries& glyphs,
                     std::uint16_t costs[GlyphCount]) {
  for (int g = 0; g < GlyphCount; ++g) {
    unsigned sum = 0;
    for (int s = 0; s < GlyphSlots; ++s) sum += cell.slot[s][glyphs.entry[s][g]];
    costs[g] = static_cast<std::uint16_t>(sum);
  }
  return LowestOf(costs);
}
}  // namespace

int GlyphError(const CellSlotCosts& cell, const GlyphSlotEntries& glyphs, int g) {
  int sum = 0;
  for (int s = 0; s < GlyphSlots; ++s) sum += cell.slot[s][glyphs.entry[s][g]];
  return sum;
}

int SearchGlyphWith(SearchInstructions instructions, const CellSlotCosts& cell,
                    const GlyphSlotEntries& glyphs, std::uint16_t costs[GlyphCount]) {
  switch (instructions) {
    case SearchInstructions::Plain:
      return SearchGlyphPlain(cell, glyphs, costs);
#if defined(TRAMELINE_GLYPH_SEARCH_AVX2)
    case SearchInstructions::Avx2:
      return HasAvx2() ? SearchGlyphAvx2Either(cell, glyphs, costs) : -1;
    case SearchInstructions::Avx512:
      return HasAvx512() ? SearchGlyphAvx512(cell, glyphs, costs) : -1;
#endif
    default:
      return -1;
  }
}

namespace {
std::atomic<SearchInstructions> widest{SearchInstructions::Avx512};  // LimitGlyphSearch
}  // namespace

void LimitGlyphSearch(SearchInstructions instructions) {
  widest.store(instructions, std::memory_order_relaxed);
}

int SearchGlyph(const CellSlotCosts& cell, const GlyphSlotEntries& glyphs,
                std::uint16_t costs[GlyphCount]) {
#if defined(TRAMELINE_GLYPH_SEARCH_AVX2)
  const SearchInstructions limit = widest.load(std::memory_order_relaxed);
  if (limit >= SearchInstructions::Avx512 && HasAvx512()) {
    return SearchGlyphAvx512(cell, glyphs, costs);
  }
  if (limit >= SearchInstructions::Avx2 && HasAvx2()) {
    return SearchGlyphAvx2Either(cell, glyphs, costs);
  }
#endif
  return SearchGlyphPlain(cell, glyphs, costs);
}

}  // namespace trameline
