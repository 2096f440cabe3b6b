#include "coding/lz_packer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "coding/lz_unpacker.h"
#include "support/formats_page.h"

namespace trameline {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Repeat(std::uint8_t value, int count) {
  return Bytes(static_cast<std::size_t>(count), value);
}
Bytes Text(const char* s) {
  return Bytes(s, s + std::strlen(s));
}

Bytes PackBytes(const Bytes& input) {
  Bytes out(static_cast<std::size_t>(PackedBound(static_cast<int>(input.size()))));
  const int n = Pack(input.data(), static_cast<int>(input.size()), out.data());
  out.resize(static_cast<std::size_t>(n));
  return out;
}

Bytes ZeroScreenRecord() {
  Bytes record = Repeat(0, 2049);
  record[0] = 'O';
  return record;
}

struct PackCase {
  const char* name;
  Bytes input;
  Bytes packed;
};

TEST(LzPacker, PacksTheWorkedExamples) {
  const PackCase cases[] = {
      {"I record", {0x49}, {0x02, 0x49, 0x00}},
      {"abc", Text("abc"), {0x08, 0x61, 0x62, 0x63, 0x00}},
      {"abcabcabc", Text("abcabcabc"), {0x38, 0x61, 0x62, 0x63, 0x03, 0x03, 0x00}},
      // At position 5 a 2-byte match, at 6 one of 4 bytes: 5 goes out as a literal.
      {"bbaaabbbaa lazy",
       Text("bbaaabbbaa"),
       {0xC0, 0x62, 0x62, 0x61, 0x61, 0x61, 0x62, 0x22, 0x05, 0x00}},
      {"300 x",
       Repeat('x', 300),
       {0xFC, 0x78, 0x78, 0x02, 0x04, 0x08, 0x0F, 0x0F, 0x0F, 0x1F, 0x0F, 0x3F, 0x07, 0x0F, 0x7F,
        0x0F, 0x2B, 0x00}},
      {"zero screen O record",
       ZeroScreenRecord(),
       {0xF8, 0x4F, 0x00, 0x00, 0x02, 0x04, 0x08, 0x0F, 0x0F, 0x0F, 0x1F, 0xFF, 0x0F,
        0x3F, 0x0F, 0x7F, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x03, 0x01, 0x00}},
      // Eight literals fill a group: the end token stands alone in 0x01 0x00.
      {"full group then end",
       Text("abcdefgh"),
       {0x00, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x01, 0x00}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PackBytes(c.input), c.packed) << c.name;
    EXPECT_EQ(Pack(c.input.data(), static_cast<int>(c.input.size()), nullptr),
              static_cast<int>(c.packed.size()))
        << c.name;
  }
  // The formats page's table of worked byte strings shows the first six.
  for (int k = 0; k < 6; ++k) {
    EXPECT_NE(FormatsPage().find("| `" + HexBytes(cases[k].packed) + "`"), std::string::npos)
        << cases[k].name;
  }
}

// The match tokens of a packed stream, each as its bytes (literals left out).
std::vector<Bytes> MatchTokens(const Bytes& packed) {
  std::vector<Bytes> tokens;
  std::size_t in = 0;
  while (in < packed.size()) {
    const std::uint8_t flags = packed[in++];
    for (int bit = 0; bit < 8 && in < packed.size(); ++bit) {
      const std::uint8_t t = packed[in];
      if (!(flags & (1u << bit))) {
        ++in;
        continue;
      }
      if (t == 0) return tokens;
      const std::size_t size = (t & 0x80)    ? 2
                               : (t & 0x40)  ? 1
                               : (t & 0x20)  ? 2
                               : (t & 0x10)  ? 3
                               : (t == 0x0F) ? 2
                                             : 1;
      tokens.emplace_back(packed.begin() + static_cast<long>(in),
                          packed.begin() + static_cast<long>(in + size));
      in += size;
    }
  }
  return tokens;
}

Bytes Counting(int count) {  // 0, 1, 2, ...: no match among themselves
  Bytes b;
  for (int i = 0; i < count; ++i) b.push_back(static_cast<std::uint8_t>(i));
  return b;
}

Bytes Join(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Inputs whose one match is known, one per row of the encoding table.
TEST(LzPacker, EncodesEveryRowOfTheTokenTable) {
  const Bytes far = Join(Counting(256), Repeat(0xAA, 44));  // value 0 only 300 bytes back
  struct Row {
    const char* name;
    Bytes input;
    Bytes token;
  };
  const Row rows[] = {
      {"L 2 D 10", Join(Counting(10), {0, 1, 0xF0}), {0x49}},
      {"L 2 D 100", Join(Counting(100), {0, 1, 0xF0}), {0x20, 99}},
      {"L 5 D 20", Join(Counting(20), {0, 1, 2, 3, 4}), {0x23, 19}},
      {"L 40 D 100", Join(Counting(100), Counting(40)), {0x10, 99, 39}},
      {"L 5 D 300", Join(far, {0, 1, 2, 3, 4, 0xF0}), {0xA1, 43}},
      {"L 20 D 300", Join(far, Counting(20)), {0x11, 43, 19}},
      {"L 14 D 14", Join(Counting(14), Counting(14)), {0x0E}},
      {"L 15 D 15", Join(Counting(15), Counting(15)), {0x0F, 14}},
      {"L 256 D 256", Join(Counting(256), Counting(256)), {0x01}},
  };
  for (const auto& r : rows) {
    const Bytes packed = PackBytes(r.input);
    const auto tokens = MatchTokens(packed);
    EXPECT_NE(std::find(tokens.begin(), tokens.end(), r.token), tokens.end()) << r.name;
    Bytes unpacked(r.input.size());
    ASSERT_EQ(
        UnpackBounded(packed.data(), packed.size(), unpacked.data(), unpacked.size(), nullptr),
        static_cast<int>(packed.size()) - 1)
        << r.name;
    EXPECT_EQ(unpacked, r.input) << r.name;
  }
  // The whole stream of one of them, flag bytes included.
  EXPECT_EQ(PackBytes(Join(Counting(20), {0, 1, 2, 3, 4})),
            Join(Join(Join({0x00}, Counting(8)), Join({0x00}, Bytes{8, 9, 10, 11, 12, 13, 14, 15})),
                 {0x30, 16, 17, 18, 19, 0x23, 19, 0x00}));
}

TEST(LzPacker, LengthTwoFarAwayGoesOutAsLiterals) {
  // The only match of "ab" lies 300 bytes back: two literals, never a 2-byte match.
  Bytes input = {'a', 'b'};
  for (int i = 0; i < 298; ++i) input.push_back(static_cast<std::uint8_t>(0x80 + (i % 100)));
  const Bytes head = input;
  input.push_back('a');
  input.push_back('b');
  const Bytes packed = PackBytes(input);
  Bytes unpacked(input.size());
  ASSERT_GE(UnpackBounded(packed.data(), packed.size(), unpacked.data(), unpacked.size(), nullptr),
            0);
  EXPECT_EQ(unpacked, input);
  // The last group ends with the two literals and the end token.
  ASSERT_GE(packed.size(), 3u);
  EXPECT_EQ(packed[packed.size() - 3], 'a');
  EXPECT_EQ(packed[packed.size() - 2], 'b');
}

TEST(LzPacker, LastMatchStopsAtTheEndWhateverWasPackedBefore) {
  // A long run first fills the work areas; a shorter run must not read past its end.
  const Bytes longRun = Repeat(0x11, 2049);
  PackBytes(longRun);
  const Bytes shortRun = Repeat(0x11, 37);
  const Bytes packed = PackBytes(shortRun);
  Bytes out(64, 0xEE);
  std::size_t written = 0;
  ASSERT_EQ(UnpackBounded(packed.data(), packed.size(), out.data(), out.size(), &written),
            static_cast<int>(packed.size()) - 1);
  EXPECT_EQ(written, shortRun.size());
}

TEST(LzPacker, RoundTripsRandomAndRepetitiveInput) {
  std::mt19937 rng(12345);
  for (int trial = 0; trial < 300; ++trial) {
    const int length = 1 + static_cast<int>(rng() % (trial < 250 ? 2049 : PackMaxInput));
    const int alphabet = 1 + static_cast<int>(rng() % 8) * (trial % 3 == 0 ? 32 : 1);
    Bytes input(static_cast<std::size_t>(length));
    for (auto& b : input) b = static_cast<std::uint8_t>(rng() % static_cast<unsigned>(alphabet));
    const Bytes packed = PackBytes(input);
    ASSERT_LE(static_cast<int>(packed.size()), PackedBound(length));
    Bytes out(input.size());
    std::size_t written = 0;
    ASSERT_EQ(UnpackBounded(packed.data(), packed.size(), out.data(), out.size(), &written),
              static_cast<int>(packed.size()) - 1)
        << "trial " << trial;
    ASSERT_EQ(out, input) << "trial " << trial;
  }
}

// The packer's choices written out plainly, without the position lists or any early
// stop, to check that the fast search makes exactly the same choices.
Bytes ReferencePack(const Bytes& in) {
  const int a = static_cast<int>(in.size());
  auto longest = [&](int p, int maxDistance, int* distance) {
    int best = 0;
    for (int f = p - 1; f >= 0 && p - f <= maxDistance; --f) {
      const int bound = std::min({256, p - f, a - p});
      int k = 0;
      while (k < bound && in[f + k] == in[p + k]) ++k;
      if (k > best) {
        best = k;
        *distance = p - f;
      }
    }
    return best >= 2 ? best : 0;
  };
  Bytes out, group;
  std::uint8_t flags = 0;
  int tokens = 0;
  auto emit = [&](bool match) {
    if (match) flags = static_cast<std::uint8_t>(flags | (1u << tokens));
    if (++tokens == 8) {
      out.push_back(flags);
      out.insert(out.end(), group.begin(), group.end());
      group.clear();
      flags = 0;
      tokens = 0;
    }
  };
  int cur = 0;
  while (cur < a) {
    int d = 0, l = 0;
    if (cur >= 2) {
      l = longest(cur, 4096, &d);
      // The look-ahead sees only positions before cur.
      if (cur + 1 < a && l >= 2) {
        int best2 = 0;
        for (int f = cur - 1; f >= 0 && cur - f <= 4096; --f) {
          const int bound = std::min({256, cur + 1 - f, a - cur - 1});
          int k = 0;
          while (k < bound && in[f + k] == in[cur + 1 + k]) ++k;
          best2 = std::max(best2, k);
        }
        if (best2 >= l + 2) l = 0;
      }
    }
    if (l < 2 || (l == 2 && d >= 256)) {
      group.push_back(in[cur]);
      cur += 1;
      emit(false);
      continue;
    }
    if (d == l && l == 256)
      group.push_back(0x01);
    else if (d == l && l <= 14)
      group.push_back(static_cast<std::uint8_t>(l));
    else if (d == l)
      group.insert(group.end(), {0x0F, static_cast<std::uint8_t>(l - 1)});
    else if (l == 2 && d <= 64)
      group.push_back(static_cast<std::uint8_t>(0x3F + d));
    else if (l <= 33 && d <= 256)
      group.insert(group.end(),
                   {static_cast<std::uint8_t>(0x1E + l), static_cast<std::uint8_t>(d - 1)});
    else if (l <= 10)
      group.insert(group.end(), {static_cast<std::uint8_t>(0x80 + (l - 3) * 16 + (d - 1) / 256),
                                 static_cast<std::uint8_t>((d - 1) % 256)});
    else
      group.insert(group.end(),
                   {static_cast<std::uint8_t>(0x10 + (d - 1) / 256),
                    static_cast<std::uint8_t>((d - 1) % 256), static_cast<std::uint8_t>(l - 1)});
    cur += l;
    emit(true);
  }
  group.push_back(0x00);
  flags = static_cast<std::uint8_t>(flags | (1u << tokens));
  out.push_back(flags);
  out.insert(out.end(), group.begin(), group.end());
  return out;
}

// Inputs of the kinds the records hold: few values with copied blocks, runs of many
// lengths, mostly zero bytes with sparse values repeating row after row (as in an XOR
// window), long zero runs broken by short clusters of values, run lists (pairs of a
// small skip and one of a few values) and two values alternating with now and then a
// slip, so that every shortcut over runs and every chain of the search is exercised.
enum Shape { Copies, Runs, XorRows, ZeroClusters, RunList, Alternating, ShapeCount };

Bytes ShapedInput(std::mt19937& rng, int shape, int length) {
  Bytes input(static_cast<std::size_t>(length));
  const unsigned alphabet = 1 + rng() % 4;
  int i = 0;
  auto fill = [&](int count, std::uint8_t value) {
    count = std::min(count, length - i);
    std::fill_n(input.begin() + i, count, value);
    i += count;
  };
  while (i < length) {
    const auto at = static_cast<std::size_t>(i);
    switch (shape) {
      case Copies:  // few values, now and then a copy of an earlier block
        if (i > 300 && rng() % 64 == 0) {
          const int from = static_cast<int>(rng() % static_cast<unsigned>(i));
          const int count = std::min(length - i, 1 + static_cast<int>(rng() % 300));
          for (int k = 0; k < count; ++k)
            input[at + static_cast<std::size_t>(k)] = input[static_cast<std::size_t>(from + k)];
          i += count;
        } else {
          input[at] = static_cast<std::uint8_t>(rng() % alphabet);
          ++i;
        }
        break;
      case Runs:  // runs of 1 to 40 equal bytes
        fill(1 + static_cast<int>(rng() % 40), static_cast<std::uint8_t>(rng() % alphabet));
        break;
      case XorRows:  // sparse values over zeros, rows of 80 that mostly repeat
        if (i >= 80 && rng() % 6 != 0) {
          input[at] = input[at - 80];
        } else {
          input[at] = rng() % 8 == 0 ? static_cast<std::uint8_t>(0x0E * (1 + rng() % 3)) : 0;
        }
        ++i;
        break;
      case ZeroClusters: {  // 0..300 zeros (mostly few), then 1..4 bytes of a few values
        const int zeros = static_cast<int>(rng() % (rng() % 4 == 0 ? 300 : 20));
        fill(zeros, 0);
        for (int k = 1 + static_cast<int>(rng() % 4); k > 0 && i < length; --k)
          input[static_cast<std::size_t>(i++)] = static_cast<std::uint8_t>(rng() % (alphabet + 1));
        break;
      }
      case RunList:  // pairs (skip, value): skips mostly 0, values from a few pens
        input[at] = static_cast<std::uint8_t>(rng() % 3 == 0 ? rng() % 12 : 0);
        if (i + 1 < length)
          input[at + 1] = static_cast<std::uint8_t>(0x11 * (rng() % (alphabet + 2)));
        i += 2;
        break;
      default:  // 12 34 12 34 ..., a slip or another byte now and then
        input[at] = (i & 1) ? 0x12 : 0x34;
        if (rng() % 50 == 0)
          input[at] = static_cast<std::uint8_t>(rng() % 3 == 0 ? 0x56 : input[at] ^ 0x26);
        ++i;
        break;
    }
  }
  return input;
}

TEST(LzPacker, ChoosesAsThePlainDescriptionDoes) {
  std::mt19937 rng(99);
  for (int trial = 0; trial < 216; ++trial) {  // the last ones reach past the window
    const int length = 1 + static_cast<int>(rng() % (trial < 210 ? 2049 : 6000));
    const Bytes input = ShapedInput(rng, trial % ShapeCount, length);
    ASSERT_EQ(PackBytes(input), ReferencePack(input))
        << "trial " << trial << " shape " << trial % ShapeCount << " length " << length;
  }
}

// Short inputs end inside a match, a run or a hashed group of bytes in every way.
TEST(LzPacker, ChoosesAsThePlainDescriptionDoesOnShortInputs) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 3000; ++trial) {
    const int length = 1 + static_cast<int>(rng() % 40);
    const Bytes input = ShapedInput(rng, trial % ShapeCount, length);
    ASSERT_EQ(PackBytes(input), ReferencePack(input))
        << "trial " << trial << " shape " << trial % ShapeCount << " length " << length;
  }
}

// The oldest candidates at the window's edge: 4096 bytes back (the last one inside)
// and 4097 (the first one outside, which only the look-ahead may use). A run followed
// by "xqr" (and a nearer run as long followed by something else), six bytes and three
// bytes without a run, and six bytes that only the look-ahead from a 2-byte match
// just before them can reach.
TEST(LzPacker, ChoosesAsThePlainDescriptionDoesAtTheWindowEdge) {
  std::mt19937 rng(5);
  // Filler of bytes that no head uses; "!" stands only before the copy of a head, so
  // that a token starts at the copy.
  auto fill = [&](Bytes& input, std::size_t upTo) {
    while (input.size() < upTo) input.push_back(static_cast<std::uint8_t>(0x80 + rng() % 120));
  };
  struct Edge {
    const char* head;
    const char* nearer;  // 200 bytes before the copy
    const char* copy;    // `distance` bytes after the head
  };
  const Edge edges[] = {
      {"aaaaaxqr", "aaaaay", "!aaaaaxqr"},
      {"xqrstu", "", "!xqrstu"},
      {"xqrz", "xqy", "!xqrw"},
      {"xqrstu", "bxw", "bxqrstu"},
  };
  for (const Edge& edge : edges)
    for (int distance = PackWindow; distance <= PackWindow + 1; ++distance) {
      Bytes input = Text(edge.head);
      const Bytes nearer = Text(edge.nearer), copy = Text(edge.copy);
      const std::size_t copyAt =
          static_cast<std::size_t>(distance) - (copy.size() - std::strlen(edge.head));
      fill(input, copyAt - 200);
      input.insert(input.end(), nearer.begin(), nearer.end());
      fill(input, copyAt);
      input.insert(input.end(), copy.begin(), copy.end());
      fill(input, input.size() + 20);
      ASSERT_EQ(PackBytes(input), ReferencePack(input)) << edge.head << " " << distance;
    }
}

TEST(LzPacker, RejectsLengthsOutOfRange) {
  const std::uint8_t byte = 0;
  EXPECT_EQ(Pack(&byte, 0, nullptr), 0);
  EXPECT_EQ(Pack(&byte, PackMaxInput + 1, nullptr), 0);
}

}  // namespace
}  // namespace trameline
