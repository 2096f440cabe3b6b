#include "coding/lz_packer.h"

#include <algorithm>
#include <cstring>

namespace trameline {
namespace {

// For each byte value, the input positions holding it, newest last. A ring of the
// window size is enough: positions older than the window are never candidates.
// Positions fit 16 bits (input at most 16384 bytes).
std::uint16_t positionLists[256][PackWindow];
int positionCounts[256];  // entries ever entered this call (ring index = count mod window)
std::uint8_t packOutput[PackedBound(PackMaxInput)];

struct Match {
  int length = 0;
  int distance = 0;
};

// Leading equal bytes of input at f and p, up to bound.
inline int MatchLength(const std::uint8_t* input, int f, int p, int bound) {
  int k = 0;
  while (k < bound && input[f + k] == input[p + k]) ++k;
  return k;
}

// Longest match at p among the listed positions of input[p] before p; among equally
// long ones the nearest (the list is scanned newest first, a candidate kept only
// when strictly longer). Stops once `enough` is reached or nothing can beat it.
// maxDistance: 4096 for the position being coded; the look-ahead at cur + 1 sees the
// same list, whose oldest entry then lies 4097 bytes back.
Match FindMatch(const std::uint8_t* input, int length, int p, int maxDistance, int enough) {
  const int value = input[p];
  const int count = positionCounts[value];
  const int oldest = std::max(0, count - PackWindow);
  const int ceiling = std::min({PackMaxMatch, length - p, enough});
  const std::uint16_t* list = positionLists[value];
  Match best;
  for (int e = count - 1; e >= oldest; --e) {
    const int f = list[e & (PackWindow - 1)];
    const int distance = p - f;
    if (distance > maxDistance) break;
    const int bound = std::min({PackMaxMatch, distance, length - p});
    if (bound <= best.length) continue;  // cannot be strictly longer
    // A longer match must also agree on the byte just past the held length.
    if (best.length > 0 && input[f + best.length] != input[p + best.length]) continue;
    const int l = MatchLength(input, f, p, bound);
    if (l > best.length) {
      best.length = l;
      best.distance = distance;
      if (l >= ceiling) break;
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
  std::memset(positionCounts, 0, sizeof positionCounts);

  int cur = 0;
  int entered = 0;
  int outLength = 0;
  std::uint8_t flags = 0;
  int tokens = 0;
  std::uint8_t tokenGroup[24];
  int groupBytes = 0;

  while (true) {
    for (; entered < cur; ++entered) {
      const int value = input[entered];
      positionLists[value][positionCounts[value] & (PackWindow - 1)] =
          static_cast<std::uint16_t>(entered);
      ++positionCounts[value];
    }

    bool literal = true;
    Match m;
    if (cur >= 2) {
      m = FindMatch(input, length, cur, PackWindow, PackMaxMatch);
      if (cur + 1 < length && m.length >= 2) {
        // Only whether the next position offers at least L + 2 matters.
        const Match next = FindMatch(input, length, cur + 1, PackWindow + 1, m.length + 2);
        if (next.length >= m.length + 2) m = Match{};
      }
      literal = m.length < 2 || (m.length == 2 && m.distance >= 256);
    }
    // (With L < 2 the look-ahead cannot change the outcome: a literal either way.)

    if (literal) {
      tokenGroup[groupBytes++] = input[cur];
      cur += 1;
    } else {
      groupBytes += EncodeMatch(m.length, m.distance, tokenGroup + groupBytes);
      flags = static_cast<std::uint8_t>(flags | (1u << tokens));
      cur += m.length;
    }
    if (++tokens == 8) {
      packOutput[outLength++] = flags;
      std::memcpy(packOutput + outLength, tokenGroup, static_cast<std::size_t>(groupBytes));
      outLength += groupBytes;
      flags = 0;
      tokens = 0;
      groupBytes = 0;
    }
    if (cur >= length) break;
  }

  tokenGroup[groupBytes++] = 0x00;  // end token, flagged like a match
  flags = static_cast<std::uint8_t>(flags | (1u << tokens));
  packOutput[outLength++] = flags;
  std::memcpy(packOutput + outLength, tokenGroup, static_cast<std::size_t>(groupBytes));
  outLength += groupBytes;

  if (destination) std::memcpy(destination, packOutput, static_cast<std::size_t>(outLength));
  return outLength;
}

}  // namespace trameline
