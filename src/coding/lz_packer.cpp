#include "coding/lz_packer.h"

#include <algorithm>
#include <cstring>

namespace trameline {
namespace {

// Candidates are the earlier positions holding the same byte, newest first. Only
// matches of 2 bytes or more count, so the positions are chained by the pair of bytes
// they start (exactly the candidates that can reach 2 bytes, in the same order).
// Chains hold position + 1 (at most 16384), 0 ending them; `head` is all 0 between
// calls. 16-bit entries keep the tables small enough to stay in cache.
using Entry = std::uint16_t;
static_assert(PackMaxInput <= 65535);
Entry head[65536];
Entry prev[PackMaxInput];
// For a position inside a run of equal bytes, the chain entry before that run.
Entry runSkip[PackMaxInput];
// For an entered position, the first position of the run of equal bytes it is in.
Entry runStart[PackMaxInput];
std::uint8_t packOutput[PackedBound(PackMaxInput)];

struct Match {
  int length = 0;
  int distance = 0;
};

inline int PairKey(const std::uint8_t* input, int p) { return input[p] << 8 | input[p + 1]; }

// Bytes equal to input[p] from p on, at most `limit`.
inline int RunAhead(const std::uint8_t* input, int p, int limit) {
  const std::uint64_t v = 0x0101010101010101ull * input[p];
  int k = 0;
  while (k + 8 <= limit) {
    std::uint64_t w;
    std::memcpy(&w, input + p + k, 8);
    if (w != v) return k + __builtin_ctzll(w ^ v) / 8;
    k += 8;
  }
  while (k < limit && input[p + k] == input[p]) ++k;
  return k;
}

// Leading equal bytes of input at f and p, up to bound, eight at a time.
inline int MatchLength(const std::uint8_t* input, int f, int p, int bound) {
  int k = 0;
  while (k + 8 <= bound) {
    std::uint64_t a, b;
    std::memcpy(&a, input + f + k, 8);
    std::memcpy(&b, input + p + k, 8);
    const std::uint64_t x = a ^ b;
    if (x) return k + __builtin_ctzll(x) / 8;  // little-endian: first differing byte
    k += 8;
  }
  while (k < bound && input[f + k] == input[p + k]) ++k;
  return k;
}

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

// Longest match at p among the entered positions at distances minDistance..
// maxDistance, the nearest among equally long ones (as scanning every candidate newest
// first and keeping one only when strictly longer); stops once `enough` is reached.
//
// When p starts `ahead` >= 2 bytes v followed by x, its chain (v, v) holds runs of v,
// each entry by entry. In such a run a candidate matches exactly min(bytes of v from
// it, ahead) bytes unless those two are equal: only that one candidate can go beyond
// `ahead`, and it is the nearest to reach it; when the run is too short its oldest
// candidate in the window is its longest. So one candidate stands for a whole run,
// and the run just before p needs no comparing at all. Once `ahead` bytes are held,
// only runs followed by x can give more: they are the chain (v, x) of run ends.
Match FindMatch(const std::uint8_t* input, int length, int p, int minDistance, int maxDistance,
                int enough) {
  Match best;
  if (p + 1 >= length) return best;
  const int reach = std::min(PackMaxMatch, length - p);
  const int ceiling = std::min(reach, enough);
  const int ahead = RunAhead(input, p, reach);
  int e = head[PairKey(input, p)];

  if (ahead < 2) {  // no run: every candidate is compared
    for (; e != 0; e = prev[e - 1]) {
      const int f = e - 1;
      if (p - f > maxDistance) break;
      if (Try(input, reach, p, f, ceiling, best)) break;
    }
    if (best.length < 2) best = Match{};
    return best;
  }

  int examined = p;  // candidates from here on are settled
  // Equal bytes just before p; p - 1 has been entered, or is cur with cur - 1 entered.
  const int q = p - 1;
  const int back =
      input[q] != input[p] ? 0 : p - (input[q - 1] == input[q] ? runStart[q - 1] : q);
  if (back >= minDistance) {  // the run just before p
    const int l = std::min(std::min(back, ahead), maxDistance);
    if (l >= 2) best = {l, std::max(minDistance, l)};
    if (back > maxDistance) return best;  // every candidate in the window is in the run
    e = prev[p - back];
    examined = p - back;
  }
  if (best.length >= ceiling) return best;

  // Older runs, one candidate each, until `ahead` bytes are held.
  for (; e != 0 && best.length < ahead; e = runSkip[e - 1]) {
    const int end = e;  // the run's last byte: the newest entry is end - 1
    const int start = runStart[end];
    if (p - (end - 1) > maxDistance) break;
    const int oldest = std::max(start, p - maxDistance);
    examined = start;
    if (Try(input, reach, p, std::max(end + 1 - ahead, oldest), ceiling, best)) return best;
  }
  if (e != 0 && best.length >= ahead) {
    // ahead < ceiling here, so x = input[p + ahead] exists and differs from v.
    for (int r = head[PairKey(input, p + ahead - 1)]; r != 0; r = prev[r - 1]) {
      const int end = r - 1;
      const int f = end + 1 - ahead;
      if (f >= examined) continue;
      if (p - f > maxDistance) break;
      if (end - runStart[end] < ahead - 1) continue;  // too short to hold `ahead` bytes of v
      if (Try(input, reach, p, f, ceiling, best)) break;
    }
  }
  if (best.length < 2) best = Match{};
  return best;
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
  const std::uint8_t* input = source;

  int cur = 0;
  int entered = 0;
  // Tokens go straight behind the slot kept for their group's flag byte.
  int flagSlot = 0;
  int outLength = 1;
  std::uint8_t flags = 0;
  int tokens = 0;
  Match aheadMatch;
  int aheadAt = -1;
  int lastRunStart = 0;
  int lastRunSkip = 0;

  while (true) {
    // The run start and skip of the previous position stay in registers.
    for (; entered < cur; ++entered) {
      const bool sameAsBefore = entered > 0 && input[entered - 1] == input[entered];
      if (!sameAsBefore) lastRunStart = entered;
      runStart[entered] = static_cast<Entry>(lastRunStart);
      if (entered + 1 >= length) continue;  // starts no pair
      const int key = PairKey(input, entered);
      const int older = head[key];
      prev[entered] = static_cast<Entry>(older);
      if (!(sameAsBefore && input[entered] == input[entered + 1])) lastRunSkip = older;
      runSkip[entered] = static_cast<Entry>(lastRunSkip);
      head[key] = static_cast<Entry>(entered + 1);
    }

    bool literal = true;
    Match m;
    if (cur >= 2) {
      // The look-ahead of the previous token searched this position among the same
      // candidates but one at distance 1 (never a match) and one at 4097.
      if (aheadAt == cur && aheadMatch.distance <= PackWindow)
        m = aheadMatch;
      else
        m = FindMatch(input, length, cur, 1, PackWindow, PackMaxMatch);
      literal = m.length < 2 || (m.length == 2 && m.distance >= 256);
      // The look-ahead matters only for a match, and only if L + 2 can still fit.
      if (!literal && m.length + 2 <= std::min(PackMaxMatch, length - cur - 1)) {
        // Positions entered so far end before cur: distances 2 to 4097 from cur + 1.
        aheadMatch = FindMatch(input, length, cur + 1, 2, PackWindow + 1, PackMaxMatch);
        aheadAt = cur + 1;
        if (aheadMatch.length >= m.length + 2) literal = true;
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

  for (int e = 0; e < entered && e + 1 < length; ++e) head[PairKey(input, e)] = 0;

  if (destination) std::memcpy(destination, packOutput, static_cast<std::size_t>(outLength));
  return outLength;
}

}  // namespace trameline
