#pragma once
// The integer value of an edit's text: leading blanks, an optional sign and decimal
// digits; text that is no number counts as 0. Only the first `bufferLength` characters
// are read (the buffer the text is read into: 255 for the settings edits, 127 for the
// frame range), and a value beyond the range of int saturates instead of wrapping, so a
// long row of digits still reads as "too large".
#include <cstddef>
#include <string_view>

namespace trameline {

int DecimalValue(std::string_view text, std::size_t bufferLength = 255);

}  // namespace trameline
