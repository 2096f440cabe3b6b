/*
 * Checks both forms of the unpacker against one table of packed strings. Unpack gets only two
 * pointers and relies on the end token, while UnpackBounded also gets both sizes and returns -1
 * for a damaged record. On success both return the offset of the end token, not the number of
 * bytes unpacked.
 */
#include "coding/lz_unpacker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "support/formats_page.h"

namespace trameline {
namespace {

using Bytes = std::vector<std::uint8_t>;

// In each row result is the packed size less one, since the end token is the last byte.
struct UnpackCase {
  const char* name;
  Bytes packed;
  std::string unpacked;
  int result;
};

// Flag bits are used from bit 0 up; a set bit means a match token. In "repeat of 2 at 2", 0x0C
// marks two literals, the match 0x02 and the end token. In "overlapping copy", 0x40 copies 2 bytes
// from distance 1, so the second byte read is one the copy has just written; copying must go
// forward byte by byte.
const UnpackCase WorkedExamples[] = {
    {"I record", {0x02, 0x49, 0x00}, "I", 2},
    {"abc", {0x08, 0x61, 0x62, 0x63, 0x00}, "abc", 4},
    {"repeat of 2 at 2", {0x0C, 0x61, 0x62, 0x02, 0x00}, "abab", 4},
    {"overlapping copy", {0x06, 0x61, 0x40, 0x00}, "aaa", 3},
    {"long copy at distance 1", {0x06, 0x61, 0x10, 0x00, 0xFF, 0x00}, std::string(257, 'a'), 5},
    {"second flag byte",
     {0x00, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x03, 0x08, 0x00},
     "abcdefghabcdefgh",
     11},
    {"lazy example", {0xC0, 0x62, 0x62, 0x61, 0x61, 0x61, 0x62, 0x22, 0x05, 0x00}, "bbaaabbbaa", 9},
    {"300 x",
     {0xFC, 0x78, 0x78, 0x02, 0x04, 0x08, 0x0F, 0x0F, 0x0F, 0x1F, 0x0F, 0x3F, 0x07, 0x0F, 0x7F,
      0x0F, 0x2B, 0x00},
     std::string(300, 'x'),
     17},
    // Row 0x80: length ((t / 16) mod 8) + 3 = 4, distance (t mod 16) * 256 + x + 1 = 2.
    {"token 0x90", {0x0C, 0x61, 0x62, 0x90, 0x01, 0x00}, "ababab", 5},
    // Row 0x20: length (t mod 32) + 2 = 3, distance x + 1 = 1.
    {"token 0x21", {0x06, 0x61, 0x21, 0x00, 0x00}, "aaaa", 4},
    // Row 0x0F: length = distance = x + 1 = 2.
    {"token 0x0F", {0x0C, 0x61, 0x62, 0x0F, 0x01, 0x00}, "abab", 5},
};

Bytes AsBytes(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

TEST(LzUnpacker, UnpacksTheWorkedExamples) {
  for (const auto& c : WorkedExamples) {
    // Unpack is not told the size of the destination, so it gets 8 spare bytes, cut off again
    // before the comparison.
    Bytes out(c.unpacked.size() + 8, 0xEE);
    EXPECT_EQ(Unpack(c.packed.data(), out.data()), c.result) << c.name;
    out.resize(c.unpacked.size());
    EXPECT_EQ(out, AsBytes(c.unpacked)) << c.name;
  }
}

// The formats page's table of the other direction: its first column, and the result.
TEST(LzUnpacker, TheFormatsPageShowsWhatItUnpacks) {
  for (const char* name :
       {"repeat of 2 at 2", "overlapping copy", "long copy at distance 1", "second flag byte"}) {
    // Rows are found by name, so renaming one in the table above makes the ASSERT_NE below fail.
    const auto c = std::find_if(std::begin(WorkedExamples), std::end(WorkedExamples),
                                [&](const UnpackCase& u) { return u.name == std::string(name); });
    ASSERT_NE(c, std::end(WorkedExamples)) << name;
    const std::string row = "| `" + HexBytes(c->packed) + "` |";
    const std::size_t at = FormatsPage().find(row);
    ASSERT_NE(at, std::string::npos) << name;
    // Takes the rest of the table line, whose last column must be the result.
    const std::string line = FormatsPage().substr(at, FormatsPage().find('\n', at) - at);
    EXPECT_TRUE(line.ends_with("| " + std::to_string(c->result) + " |")) << line;
  }
}

// With no spare byte on either side, a bound that is one too strict would turn a good record into
// -1.
TEST(LzUnpacker, BoundedFormGivesTheSameWithExactBuffers) {
  for (const auto& c : WorkedExamples) {
    Bytes out(c.unpacked.size());
    std::size_t written = 0;
    EXPECT_EQ(UnpackBounded(c.packed.data(), c.packed.size(), out.data(), out.size(), &written),
              c.result)
        << c.name;
    EXPECT_EQ(written, c.unpacked.size()) << c.name;
    EXPECT_EQ(out, AsBytes(c.unpacked)) << c.name;
  }
}

TEST(LzUnpacker, BoundedFormRefusesDamagedRecords) {
  struct Damaged {
    const char* name;
    Bytes packed;
    std::size_t destinationSize;
  };
  // Each row breaks one rule. In "token cut short", 0x10 needs two more bytes and has one. In
  // "distance before the start", 0x03 reaches back 3 bytes when only one is written. In "copy past
  // the destination", 1 + 256 bytes miss the room of 256 by one.
  const Damaged cases[] = {
      {"no end token", {0x00, 0x61, 0x62}, 16},
      {"flag byte missing", {0x00, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68}, 16},
      {"token cut short", {0x02, 0x61, 0x10, 0x00}, 300},
      {"distance before the start", {0x02, 0x61, 0x03, 0x00}, 16},
      {"match first of all", {0x01, 0x40, 0x00}, 16},
      {"literal past the destination", {0x00, 0x61, 0x62, 0x63, 0x01, 0x00}, 2},
      {"copy past the destination", {0x06, 0x61, 0x10, 0x00, 0xFF, 0x00}, 256},
      {"empty", {}, 16},
  };
  for (const auto& c : cases) {
    Bytes out(c.destinationSize);
    EXPECT_EQ(UnpackBounded(c.packed.data(), c.packed.size(), out.data(), out.size(), nullptr), -1)
        << c.name;
  }
}

// The source size spans the whole bank, yet unpacking ends at the first end token. The next record
// starts at the returned offset plus one, here 2 + 1 = 3, and its own result counts from there.
TEST(LzUnpacker, BoundedFormStopsAtTheEndTokenOfTheFirstRecord) {
  // Two records back to back, then the bank's two zero bytes.
  const Bytes bank = {0x02, 0x49, 0x00, 0x08, 0x61, 0x62, 0x63, 0x00, 0x00, 0x00};
  Bytes out(2049);
  std::size_t written = 0;
  ASSERT_EQ(UnpackBounded(bank.data(), bank.size(), out.data(), out.size(), &written), 2);
  EXPECT_EQ(written, 1u);
  ASSERT_EQ(UnpackBounded(bank.data() + 3, bank.size() - 3, out.data(), out.size(), &written), 4);
  EXPECT_EQ(written, 3u);
}

}  // namespace
}  // namespace trameline
