#include "coding/lz_packer.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace trameline {
namespace {

// Candidates are the earlier positions holding the same byte, newest first. Only
// matches of 2 bytes or more count, so the positions are chained by the pair of bytes
// they start (exactly the candidates that can reach 2 bytes, in the same order).
// Chains hold position + 1 (at most 16384), 0 ending them; heads are all 0 between
// calls (the ones a call sets are cleared at its end). 16-bit entries keep the tables
// small enough to stay in cache.
//
// All positions are chained before the first token: a search at p starts from the
// chain entry of p itself, which leads only to earlier positions.
using Entry = std::uint16_t;
static_assert(PackMaxInput <= 65535);
Entry head[65536];
Entry prev[PackMaxInput];
// The last byte of every run of equal bytes (a position whose next byte differs) is
// chained again by a hash of its first four bytes: newest first, every earlier
// position that can share 4 bytes with it, and now and then one that only shares the
// hash. Its heads are cleared whole after every call (8 KB).
constexpr int HashBits = 12;
Entry head4[1 << HashBits];
Entry prev4[PackMaxInput];
// Runs of equal bytes: for every position, the first and the last position of its run.
// Inside a run every pair is (v, v) and chains to the position just before it, so
// that chain is not stored: `prev` at a run's first position leads to the run before
// it, and `runSkip` at the run's last pair (v, v) does the same.
// Runs are filled eight entries at a time, so these tables have room for seven more.
Entry runStart[PackMaxInput + 7];
Entry runEnd[PackMaxInput + 7];
Entry runSkip[PackMaxInput];
// Pair keys whose head has been set during the call, to clear after it.
std::uint16_t touched[PackMaxInput];
int touchedCount = 0;
// The input with room behind it, so that the comparisons can read 16 or 32 bytes at a
// time past its end (what they read there is never counted).
constexpr int InputSlack = 48;
std::uint8_t packInput[PackMaxInput + InputSlack];
std::uint8_t packOutput[PackedBound(PackMaxInput)];

struct Match {
  int length = 0;
  int distance = 0;
};

inline int PairKey(const std::uint8_t* input, int p) {
  return input[p] << 8 | input[p + 1];
}

// Hash of four bytes.
inline int HashKey(std::uint32_t w) {
  return static_cast<int>((w * 2654435761u) >> (32 - HashBits));
}

#if defined(__SSE2__)
// Bit k set when byte k of the 16 at a and b differ.
inline unsigned Differ16(const std::uint8_t* a, const __m128i b) {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, b))) ^ 0xFFFFu;
}
inline __m128i Load16(const std::uint8_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// Bytes equal to input[p] from p on, at most `limit` (1 or more).
inline int RunAhead(const std::uint8_t* input, int p, int limit) {
  const __m128i v = _mm_set1_epi8(static_cast<char>(input[p]));
  for (int k = 0;; k += 16) {
    const unsigned differ = Differ16(input + p + k, v);
    if (differ) return std::min(limit, k + __builtin_ctz(differ));
    if (k + 16 >= limit) return limit;
  }
}

// Leading equal bytes of input at f and p, up to bound (1 or more); the first 32
// without a branch, as most matches are shorter.
inline int MatchLength(const std::uint8_t* input, int f, int p, int bound) {
  for (int k = 0;; k += 32) {
    const std::uint32_t differ = Differ16(input + f + k, Load16(input + p + k)) |
                                 Differ16(input + f + k + 16, Load16(input + p + k + 16)) << 16;
    if (differ) return std::min(bound, k + __builtin_ctz(differ));
    if (k + 32 >= bound) return bound;
  }
}
#else
inline std::uint64_t Load8(const std::uint8_t* at) {
  std::uint64_t w;
  std::memcpy(&w, at, sizeof w);
  return w;
}

inline int RunAhead(const std::uint8_t* input, int p, int limit) {
  const std::uint64_t v = 0x0101010101010101ull * input[p];
  for (int k = 0;; k += 8) {
    const std::uint64_t x = Load8(input + p + k) ^ v;
    if (x) return std::min(limit, k + __builtin_ctzll(x) / 8);  // little-endian
    if (k + 8 >= limit) return limit;
  }
}

inline int MatchLength(const std::uint8_t* input, int f, int p, int bound) {
  for (int k = 0;; k += 8) {
    const std::uint64_t x = Load8(input + f + k) ^ Load8(input + p + k);
    if (x) return std::min(bound, k + __builtin_ctzll(x) / 8);
    if (k + 8 >= bound) return bound;
  }
}
#endif

// Candidate f for the match at p: kept when strictly longer than the held one.
// Returns true once nothing can beat the held match (the ceiling is reached).
// `reach` is min(256, bytes left from p).
inline bool Try(const std::uint8_t* input, int reach, int p, int f, int ceiling, Match& best) {
  const int distance = p - f;
  const int bound = std::min(distance, reach);
  if (bound <= best.length) return false;  // cannot be strictly longer
  // A longer match must also agree on the byte just past the held length.
  if (input[f + best.length] != input[p + best.length]) return false;
  const int l = MatchLength(input, f, p, bound);
  if (l > best.length) {
    best = {l, distance};
    return l >= ceiling;
  }
  return false;
}

// Sets count (1 or more) entries from `at` to v, and up to seven more behind them.
inline void FillEntries(Entry* at, int count, Entry v) {
  const std::uint64_t four = 0x0001000100010001ull * v;
  for (int k = 0; k < count; k += 8) {
    std::memcpy(at + k, &four, sizeof four);
    std::memcpy(at + k + 4, &four, sizeof four);
  }
}

// Chains every position, a run of equal bytes at a time (the entries that a run's fill
// writes behind it are rewritten by the runs that follow).
void EnterPositions(const std::uint8_t* input, int length) {
  touchedCount = 0;
  for (int s = 0; s < length;) {
    int t = s;  // the run's last byte
    if (s + 1 < length && input[s + 1] == input[s]) {
      t = s + RunAhead(input, s, length - s) - 1;
      FillEntries(runStart + s, t - s + 1, static_cast<Entry>(s));
      FillEntries(runEnd + s, t - s + 1, static_cast<Entry>(t));
      const int key = PairKey(input, s);
      const Entry older = head[key];
      prev[s] = older;
      runSkip[t - 1] = older;
      touched[touchedCount] = static_cast<std::uint16_t>(key);
      touchedCount += older == 0;
      head[key] = static_cast<Entry>(t);  // the entry of t - 1, the run's last pair
    } else {
      runStart[s] = static_cast<Entry>(s);
      runEnd[s] = static_cast<Entry>(s);
    }
    if (t + 1 < length) {  // the pair (v, x) at the run's last byte
      const int key = PairKey(input, t);
      const Entry older = head[key];
      prev[t] = older;
      touched[touchedCount] = static_cast<std::uint16_t>(key);
      touchedCount += older == 0;
      head[key] = static_cast<Entry>(t + 1);
      // Near the end the hash takes bytes behind the input: only searches from later
      // positions could meet those entries, and they have fewer than 4 bytes to match.
      std::uint32_t w;
      std::memcpy(&w, input + t, sizeof w);
      const int k4 = HashKey(w);
      prev4[t] = head4[k4];
      head4[k4] = static_cast<Entry>(t + 1);
    }
    s = t + 1;
  }
}

// Leaves every head 0 for the next call.
void ClearHeads() {
  for (int k = 0; k < touchedCount; ++k) head[touched[k]] = 0;
  std::memset(head4, 0, sizeof head4);
}

// The search where the first two bytes of p differ. Matches of 4 bytes or more come
// from the 4-byte chain; only when there is none, the nearest 3-byte match (the first
// entry of the pair chain that shares the third byte, at distance 3 or more), else the
// nearest 2-byte one (the pair chain's newest entry). Matches no longer than `best`
// (the floor) are not looked for.
[[gnu::always_inline]] inline Match FindBetween(const std::uint8_t* input, int reach, int p,
                                                int maxDistance, int ceiling, Match best) {
  const int floor = best.length;
  // Entries above `limit` are positions within the window (and 0 ends every chain).
  const int limit = std::max(0, p - maxDistance);
  if (reach >= 4) {
    best.length = std::max(floor, 3);
    for (int e = prev4[p]; e > limit; e = prev4[e - 1])
      if (Try(input, reach, p, e - 1, ceiling, best)) break;
    if (best.distance != 0 || floor >= 3) return best;
  }
  if (floor < 3 && reach >= 3) {
    for (int e = prev[p]; e > limit; e = prev[e - 1]) {
      const int f = e - 1;
      const int distance = p - f;
      if (distance >= 3 && input[f + 2] == input[p + 2]) return {3, distance};
    }
  }
  if (floor < 2) {
    // The pair chain holds no position at distance 1 here (its pair would be (v, v)).
    const int e = prev[p];
    if (e > limit) return {2, p - (e - 1)};
  }
  return {floor, 0};
}

// Longest match at p among the positions at distances minDistance (1 or 2) to
// maxDistance, the nearest among equally long ones (as scanning every candidate newest
// first and keeping one only when strictly longer); only matches longer than `floor`
// are looked for (distance 0 when there is none); stops once `enough` is reached.
//
// When p starts `ahead` >= 2 bytes v followed by x, its candidates are runs of v. In
// such a run a candidate matches exactly min(bytes of v from it, ahead) bytes unless
// those two are equal: only that one candidate can go beyond `ahead`, and it is the
// nearest to reach it; when the run is too short its oldest candidate in the window is
// its longest. So one candidate stands for a whole run, and the run just before p
// needs no comparing at all. Once `ahead` bytes are held, only runs followed by x can
// give more: they are the chain (v, x) of run ends.
//
// Inlined into both of its calls, where the distances and the floor are fixed.
[[gnu::always_inline]] inline Match FindMatch(const std::uint8_t* input, int length, int p,
                                              int minDistance, int maxDistance, int enough,
                                              int floor) {
  Match best{floor, 0};
  if (p + 1 >= length) return best;
  const int reach = std::min(PackMaxMatch, length - p);
  const int ceiling = std::min(reach, enough);
  if (input[p] != input[p + 1]) return FindBetween(input, reach, p, maxDistance, ceiling, best);

  const int ahead = std::min(runEnd[p] - p + 1, reach);
  const int start = runStart[p];
  const int back = p - start;  // equal bytes just before p
  int examined = p;            // candidates from here on are settled
  if (back >= minDistance) {   // the run just before p
    const int l = std::min(std::min(back, ahead), maxDistance);
    if (l >= 2 && l > best.length) best = {l, std::max(minDistance, l)};
    if (back > maxDistance) return best;  // every candidate in the window is in the run
    examined = start;
  }
  if (best.length >= ceiling) return best;

  // Older runs, one candidate each, until `ahead` bytes are held.
  int e = prev[start];
  for (; e != 0 && best.length < ahead; e = runSkip[e - 1]) {
    const int end = e;  // the run's last byte: the newest entry is end - 1
    const int first = runStart[end];
    if (p - (end - 1) > maxDistance) break;
    const int oldest = std::max(first, p - maxDistance);
    examined = first;
    if (Try(input, reach, p, std::max(end + 1 - ahead, oldest), ceiling, best)) return best;
  }
  if (e == 0 || best.length < ahead) return best;

  // Older runs followed by x: their candidate f = end + 1 - ahead, the one that holds
  // exactly `ahead` bytes of v, matches from its run's end on as p does from q, the
  // last v of p's run (ahead < ceiling here, so x = input[q + 1] exists and differs
  // from v). As for FindBetween: matches longer than ahead + 2 share four bytes at
  // q, so they come from q's 4-byte chain; only when there is none, the nearest one of
  // ahead + 2 bytes (sharing a third byte at q), else the nearest of ahead + 1, both
  // from q's pair chain.
  const int q = p + ahead - 1;
  const int limit = std::max(0, p - maxDistance + ahead - 1);  // entries of f in the window
  auto candidate = [&](int entry) {
    const int f = entry - ahead;
    return f < examined && runStart[entry - 1] <= f ? f : -1;
  };
  if (reach >= ahead + 3) {
    Match longer{std::max(best.length, ahead + 2), 0};
    for (int r = prev4[q]; r > limit; r = prev4[r - 1]) {
      const int f = candidate(r);
      if (f >= 0 && Try(input, reach, p, f, ceiling, longer)) break;
    }
    if (longer.distance != 0) return longer;
  }
  if (best.length >= ahead + 2) return best;
  Match next = best;  // the nearest of ahead + 1 bytes, when best has fewer
  for (int r = prev[q]; r > limit; r = prev[r - 1]) {
    const int f = candidate(r);
    if (f < 0) continue;
    const int distance = p - f;
    if (distance >= ahead + 2 && reach >= ahead + 2 && input[r + 1] == input[q + 2])
      return {ahead + 2, distance};
    if (next.length < ahead + 1 && distance >= ahead + 1) next = {ahead + 1, distance};
  }
  return next;
}

// The look-ahead at p = cur + 1 after a match of L bytes at cur: the longest match at p
// among the positions before cur (distances 2 to 4097), when it has L + 2 bytes or more
// (distance 0 when there is none). Such a match also holds the four bytes at p + k for
// any k <= L - 2, so when one of the last of them (k = L - 2 down to L - 4, so that the
// four bytes take in what ended the match at cur) starts a pair of unlike bytes, its
// 4-byte chain gives every candidate, shifted by k, newest first: often far fewer
// than the chain of p.
Match LookAhead(const std::uint8_t* input, int length, int cur, int l) {
  const int p = cur + 1;
  const int maxDistance = PackWindow + 1;
  for (int k = l - 2; k >= 0 && k >= l - 4; --k) {
    if (input[p + k] == input[p + k + 1]) continue;
    const int reach = std::min(PackMaxMatch, length - p);
    Match best{l + 1, 0};
    // f = entry - 1 - k must lie in the window and at 0 or after.
    const int limit = std::max(k, p + k - maxDistance);
    for (int e = prev4[p + k]; e > limit; e = prev4[e - 1])
      if (Try(input, reach, p, e - 1 - k, reach, best)) break;
    return best;
  }
  return FindMatch(input, length, p, 2, maxDistance, PackMaxMatch, l + 1);
}

// Appends the token bytes of match (L, D); the first row of the table that applies.
int EncodeMatch(int l, int d, std::uint8_t* out) {
  if (d == l && l == 256) {
    out[0] = 0x01;
    return 1;
  }
  if (d == l && l <= 14) {
    out[0] = static_cast<std::uint8_t>(l);
    return 1;
  }
  if (d == l) {  // 15..255
    out[0] = 0x0F;
    out[1] = static_cast<std::uint8_t>(l - 1);
    return 2;
  }
  if (l == 2 && d <= 64) {
    out[0] = static_cast<std::uint8_t>(0x3F + d);
    return 1;
  }
  if (l <= 33 && d <= 256) {
    out[0] = static_cast<std::uint8_t>(0x1E + l);
    out[1] = static_cast<std::uint8_t>(d - 1);
    return 2;
  }
  if (l >= 3 && l <= 10) {
    out[0] = static_cast<std::uint8_t>(0x80 + (l - 3) * 16 + (d - 1) / 256);
    out[1] = static_cast<std::uint8_t>((d - 1) % 256);
    return 2;
  }
  out[0] = static_cast<std::uint8_t>(0x10 + (d - 1) / 256);
  out[1] = static_cast<std::uint8_t>((d - 1) % 256);
  out[2] = static_cast<std::uint8_t>(l - 1);
  return 3;
}

}  // namespace

int Pack(const std::uint8_t* source, int length, std::uint8_t* destination) {
  if (length < 1 || length > PackMaxInput) return 0;
  std::memcpy(packInput, source, static_cast<std::size_t>(length));
  const std::uint8_t* input = packInput;
  EnterPositions(input, length);

  int cur = 0;
  // Tokens go straight behind the slot kept for their group's flag byte.
  int flagSlot = 0;
  int outLength = 1;
  std::uint8_t flags = 0;
  int tokens = 0;
  Match aheadMatch;
  int aheadAt = -1;

  while (true) {
    bool literal = true;
    Match m;
    if (cur >= 2) {
      // A look-ahead that found more searched this position among the same candidates
      // but one at distance 1 (never a match) and one at 4097.
      if (aheadAt == cur && aheadMatch.distance <= PackWindow)
        m = aheadMatch;
      else
        m = FindMatch(input, length, cur, 1, PackWindow, PackMaxMatch, 0);
      literal = m.length < 2 || (m.length == 2 && m.distance >= 256);
      // The look-ahead matters only for a match, and only if L + 2 can still fit.
      if (!literal && m.length + 2 <= std::min(PackMaxMatch, length - cur - 1)) {
        // Among the positions before cur: distances 2 to 4097 from cur + 1. Only a
        // match at least 2 longer counts, so the search starts above L + 1; what it
        // finds then is the full result at cur + 1.
        const Match longer = LookAhead(input, length, cur, m.length);
        if (longer.distance != 0) {
          literal = true;
          aheadMatch = longer;
          aheadAt = cur + 1;
        }
      }
    }

    if (literal) {
      packOutput[outLength++] = input[cur];
      cur += 1;
    } else {
      outLength += EncodeMatch(m.length, m.distance, packOutput + outLength);
      flags = static_cast<std::uint8_t>(flags | (1u << tokens));
      cur += m.length;
    }
    if (++tokens == 8) {
      packOutput[flagSlot] = flags;
      flagSlot = outLength++;
      flags = 0;
      tokens = 0;
    }
    if (cur >= length) break;
  }

  // The end token, flagged like a match; the last group is written whatever its count
  // (after a full group it is the two bytes 01 00).
  packOutput[outLength++] = 0x00;
  flags = static_cast<std::uint8_t>(flags | (1u << tokens));
  packOutput[flagSlot] = flags;

  ClearHeads();
  if (destination) std::memcpy(destination, packOutput, static_cast<std::size_t>(outLength));
  return outLength;
}

}  // namespace trameline
