#include "coding/lz_unpacker.h"

#include <climits>

namespace trameline {
namespace {

// Length, distance and size of the match token starting with t (t != 0); x and y are
// its second and third bytes where it has them.
struct MatchToken {
  int size;
  int length;
  int distance;
};

inline int TokenSize(std::uint8_t t) {
  if (t & 0x80) return 2;
  if (t & 0x40) return 1;
  if (t & 0x20) return 2;
  if (t & 0x10) return 3;
  if (t == 0x0F) return 2;
  return 1;  // 0x01..0x0E
}

inline MatchToken DecodeMatch(std::uint8_t t, std::uint8_t x, std::uint8_t y) {
  if (t & 0x80) return {2, ((t >> 4) & 7) + 3, (t & 0x0F) * 256 + x + 1};
  if (t & 0x40) return {1, 2, (t & 0x3F) + 1};
  if (t & 0x20) return {2, (t & 0x1F) + 2, x + 1};
  if (t & 0x10) return {3, y + 1, (t & 0x0F) * 256 + x + 1};
  if (t == 0x0F) return {2, x + 1, x + 1};
  if (t == 0x01) return {1, 256, 256};
  return {1, t, t};  // 0x02..0x0E
}

}  // namespace

int Unpack(const std::uint8_t* source, std::uint8_t* destination) {
  int in = 0;
  int out = 0;
  unsigned bits = 0;
  while (true) {
    unsigned bit = bits & 1u;
    bits >>= 1;
    if (bits == 0) {
      const unsigned f = source[in++];
      bit = f & 1u;
      bits = (f >> 1) | 0x80u;  // the top bit marks the end of the group
    }
    const std::uint8_t t = source[in];
    if (bit == 0) {
      destination[out++] = t;
      ++in;
      continue;
    }
    if (t == 0) return in;
    const int size = TokenSize(t);
    const MatchToken m =
        DecodeMatch(t, size > 1 ? source[in + 1] : 0, size > 2 ? source[in + 2] : 0);
    in += m.size;
    // Byte by byte: an overlapping copy repeats what it has just written.
    for (int k = 0; k < m.length; ++k, ++out) destination[out] = destination[out - m.distance];
  }
}

int UnpackBounded(const std::uint8_t* source, std::size_t available, std::uint8_t* destination,
                  std::size_t destinationSize, std::size_t* written) {
  if (available > INT_MAX) available = INT_MAX;  // the result is an int offset
  std::size_t in = 0;
  std::size_t out = 0;
  unsigned bits = 0;
  int result = -1;
  while (true) {
    unsigned bit = bits & 1u;
    bits >>= 1;
    if (bits == 0) {
      if (in >= available) break;
      const unsigned f = source[in++];
      bit = f & 1u;
      bits = (f >> 1) | 0x80u;
    }
    if (in >= available) break;
    const std::uint8_t t = source[in];
    if (bit == 0) {
      if (out >= destinationSize) break;
      destination[out++] = t;
      ++in;
      continue;
    }
    if (t == 0) {
      result = static_cast<int>(in);
      break;
    }
    const int size = TokenSize(t);
    if (available - in < static_cast<std::size_t>(size)) break;
    const MatchToken m =
        DecodeMatch(t, size > 1 ? source[in + 1] : 0, size > 2 ? source[in + 2] : 0);
    const auto length = static_cast<std::size_t>(m.length);
    const auto distance = static_cast<std::size_t>(m.distance);
    if (distance > out || length > destinationSize - out) break;
    in += static_cast<std::size_t>(m.size);
    for (std::size_t k = 0; k < length; ++k, ++out) destination[out] = destination[out - distance];
  }
  if (written) *written = out;
  return result;
}

}  // namespace trameline
