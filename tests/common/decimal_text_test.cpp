/*
 * Checks that decimal text is read past leading blanks and a sign up to the first non-digit, with
 * 0 for no digits and values clamped to the int range.
 */
#include "common/decimal_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace trameline {
namespace {

TEST(DecimalValue, ReadsWhatAnEditHolds) {
  const struct {
    const char* text;
    int value;
  } cases[] = {
      {"0", 0},
      {"42", 42},
      {"  \t17", 17},
      {"+8", 8},
      {"-12x", -12},
      {"12 34", 12},
      {"abc", 0},
      {"", 0},
      {"-", 0},
      {" - 5", 0},
      {"2147483647", INT_MAX},
      {"-2147483648", INT_MIN},
      {"2147483648", INT_MAX},
      {"-2147483649", INT_MIN},
      {"99999999999999999999999", INT_MAX},
      {"-99999999999999999999999", INT_MIN},
      {"007", 7},
  };
  for (const auto& c : cases) EXPECT_EQ(DecimalValue(c.text), c.value) << '"' << c.text << '"';
}

// Only the characters that fit the edit's buffer are read.
TEST(DecimalValue, CutOffAtTheBufferLength) {
  EXPECT_EQ(DecimalValue("123456", 3), 123);
  // The blanks use up the limit, so the 9 is never reached.
  EXPECT_EQ(DecimalValue("   9", 3), 0);
  // 128 characters: a limit of 127 takes the 7 and drops the 5.
  const std::string longRun = std::string(126, '0') + "75";
  EXPECT_EQ(DecimalValue(longRun, 127), 7);
  EXPECT_EQ(DecimalValue(longRun), 75);
}

}  // namespace
}  // namespace trameline
