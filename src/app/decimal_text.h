#pragma once
// The integer value of an edit's text: leading blanks, an optional sign and decimal
// digits; text that is no number counts as 0. Only the first 255 characters are read
// (the edit's buffer), and a value beyond the range of int saturates instead of
// wrapping, so a long row of digits still reads as "too large".
#include <string_view>

namespace trameline {

int DecimalValue(std::string_view text);

}  // namespace trameline
