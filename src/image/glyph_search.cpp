/*
 * Finds the glyph with the least total error in a cell by adding, for each glyph, the 16 slot
 * errors its entries select. SearchGlyph picks the widest instruction set the processor offers,
 * while SearchGlyphWith runs a requested one. The three searches fill the same costs array and
 * settle ties on the lowest code, so they are interchangeable; a change to the sums or the tie
 * rule in one must be made in the others. The vector versions first find the minimum value, then
 * look for the first glyph that has it.
 */
#include "image/glyph_search.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// On other compilers or processors the vector code drops out: SearchGlyph uses the plain loop and
// SearchGlyphWith answers -1 for 1 and 2.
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
    // The strict comparison keeps the earlier glyph when two costs are equal.
    if (costs[g] < costs[best]) best = g;
  }
  return best;
}

#if defined(TRAMELINE_GLYPH_SEARCH_AVX2)
// 32 glyphs at a time: each slot table is split into its low and high bytes, which
// the byte shuffle looks up by the glyphs' entries; the two halves are put together
// again as 16-bit errors and added up.
__attribute__((target("avx2"))) int SearchGlyphAvx2(const CellSlotCosts& cell,
                                                    const GlyphSlotEntries& glyphs,
                                                    std::uint16_t* costs) {
  alignas(16) std::uint8_t low[GlyphSlots][16], high[GlyphSlots][16];
  // The pack below saturates to 0..255, so the high byte has to be cleared first; otherwise 0x0123
  // would pack to 0xFF instead of 0x23.
  const __m128i lowByte = _mm_set1_epi16(0x00FF);
  for (int s = 0; s < GlyphSlots; ++s) {
    const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(cell.slot[s]));
    const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(cell.slot[s] + 8));
    _mm_store_si128(reinterpret_cast<__m128i*>(low[s]),
                    _mm_packus_epi16(_mm_and_si128(a, lowByte), _mm_and_si128(b, lowByte)));
    _mm_store_si128(reinterpret_cast<__m128i*>(high[s]),
                    _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8)));
  }
  // All bits set is 65535 as an unsigned lane, the neutral start for a minimum.
  __m256i least = _mm256_set1_epi16(-1);
  for (int group = 0; group < GlyphCount / 32; ++group) {
    __m256i sum0 = _mm256_setzero_si256();  // glyphs 0..7 and 16..23 of the group
    __m256i sum1 = _mm256_setzero_si256();  // 8..15 and 24..31
    for (int s = 0; s < GlyphSlots; ++s) {
      const __m256i entries =
          _mm256_load_si256(reinterpret_cast<const __m256i*>(&glyphs.entry[s][32 * group]));
      // The byte shuffle looks up within each 128-bit half separately, so the 16-byte table has to
      // be present in both halves.
      const __m256i lowTable =
          _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(low[s])));
      const __m256i highTable =
          _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(high[s])));
      // Entries are 0..15, which is what the shuffle needs: an index byte with its top bit set
      // would yield 0 instead of a table value.
      const __m256i l = _mm256_shuffle_epi8(lowTable, entries);
      const __m256i h = _mm256_shuffle_epi8(highTable, entries);
      // Interleaving puts the low byte first, so 0x23 and 0x01 become the 16-bit error 0x0123. It
      // also works per 128-bit half, which is why the two sums hold the glyphs in the split order
      // noted above.
      sum0 = _mm256_add_epi16(sum0, _mm256_unpacklo_epi8(l, h));
      sum1 = _mm256_add_epi16(sum1, _mm256_unpackhi_epi8(l, h));
    }
    std::uint16_t* out = costs + 32 * group;
    // The halves are written crosswise, low halves of both sums and then high halves, to bring the
    // costs back into glyph order.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(sum0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm256_castsi256_si128(sum1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm256_extracti128_si256(sum0, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 24), _mm256_extracti128_si256(sum1, 1));
    least = _mm256_min_epu16(least, _mm256_min_epu16(sum0, sum1));
  }
  // The 16 lanes are folded to 8 because the horizontal minimum instruction takes eight unsigned
  // 16-bit lanes; its result keeps the value in the low 16 bits and the position above, hence the
  // mask.
  __m128i fold = _mm_min_epu16(_mm256_castsi256_si128(least), _mm256_extracti128_si256(least, 1));
  const int minimum = _mm_cvtsi128_si32(_mm_minpos_epu16(fold)) & 0xFFFF;
  const __m256i wanted = _mm256_set1_epi16(static_cast<short>(minimum));
  for (int i = 0; i < GlyphCount / 16; ++i) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(costs + 16 * i));
    const unsigned mask =
        static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(v, wanted)));
    // The byte mask has two bits for each 16-bit lane: a first match in lane 5 sets bits 10 and
    // 11, and 10 / 2 = 5. Scanning upwards returns the lowest code among equals.
    if (mask != 0) return 16 * i + __builtin_ctz(mask) / 2;
  }
  return 0;  // not reached: the minimum is one of the costs
}

// 32 glyphs at a time, each slot's 16 errors looked up by the glyphs' 16-bit entries
// with one permutation of 16-bit lanes.
__attribute__((target("avx512f,avx512bw"))) int SearchGlyphAvx512(const CellSlotCosts& cell,
                                                                  const GlyphSlotEntries& glyphs,
                                                                  std::uint16_t* costs) {
  __m512i table[GlyphSlots];
  for (int s = 0; s < GlyphSlots; ++s) {
    // A lane index here has five bits, but the entries stay below 16. They read the lower copy of
    // the table; the upper copy holds the same 16 errors.
    table[s] =
        _mm512_broadcast_i64x4(_mm256_load_si256(reinterpret_cast<const __m256i*>(cell.slot[s])));
  }
  __m512i least = _mm512_set1_epi16(-1);
  for (int group = 0; group < GlyphCount / 32; ++group) {
    __m512i sum = _mm512_setzero_si512();
    for (int s = 0; s < GlyphSlots; ++s) {
      // The permutation needs 16-bit indices, so it reads wide rather than entry. The load is
      // aligned: wide starts on 64 bytes and a group of 32 glyphs takes exactly 64.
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
    // This mask has one bit per lane, so the bit position is the glyph's offset without halving.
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
  // Both sets are needed: the 16-bit lane operations belong to AVX-512BW, not to the F base. The
  // answer is kept after the first call.
  static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  return has;
}
#endif

int SearchGlyphPlain(const CellSlotCosts& cell, const GlyphSlotEntries& glyphs,
                     std::uint16_t costs[GlyphCount]) {
  for (int g = 0; g < GlyphCount; ++g) {
    unsigned sum = 0;
    for (int s = 0; s < GlyphSlots; ++s) sum += cell.slot[s][glyphs.entry[s][g]];
    // The narrowing wraps modulo 65536 just as the vector lanes do, so the versions agree for any
    // slot values.
    costs[g] = static_cast<std::uint16_t>(sum);
  }
  return LowestOf(costs);
}
}  // namespace

int SearchGlyphWith(int instructions, const CellSlotCosts& cell, const GlyphSlotEntries& glyphs,
                    std::uint16_t costs[GlyphCount]) {
  switch (instructions) {
    case 0:
      return SearchGlyphPlain(cell, glyphs, costs);
#if defined(TRAMELINE_GLYPH_SEARCH_AVX2)
    case 1:
      // The check comes before the call because running unsupported instructions would stop the
      // program. On -1 costs is left as it was.
      return HasAvx2() ? SearchGlyphAvx2(cell, glyphs, costs) : -1;
    case 2:
      return HasAvx512() ? SearchGlyphAvx512(cell, glyphs, costs) : -1;
#endif
    default:
      return -1;
  }
}

int SearchGlyph(const CellSlotCosts& cell, const GlyphSlotEntries& glyphs,
                std::uint16_t costs[GlyphCount]) {
#if defined(TRAMELINE_GLYPH_SEARCH_AVX2)
  if (HasAvx512()) return SearchGlyphAvx512(cell, glyphs, costs);
  if (HasAvx2()) return SearchGlyphAvx2(cell, glyphs, costs);
#endif
  return SearchGlyphPlain(cell, glyphs, costs);
}

}  // namespace trameline
