/*
 * Turns option text into numbers and attaches those parsers to CLI11 options. The parsers return
 * "" and set the value, or return the reason and leave the value alone; CLI11 validators use the
 * same convention, so that reason becomes the usage error. Each number option parses twice: its
 * check tries the text on a scratch value, then its callback stores it in target. Targets are held
 * by reference and must outlive the parsing.
 */
#include "cli/number_options.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace trameline {
namespace {

std::string Quoted(const std::string& text) {
  return "'" + text + "'";
}

std::string RangeText(int min, int max) {
  // A range of two reads as a choice: 2 and 3 give "2 or 3".
  if (max == min + 1) return std::to_string(min) + " or " + std::to_string(max);
  if (max == INT_MAX) return std::to_string(min) + " or more";
  return std::to_string(min) + ".." + std::to_string(max);
}

// "is not in 0..255", "is not 2 or 3", "is not 0 or more"
std::string NotInRange(const std::string& text, int min, int max) {
  return Quoted(text) + (max == min + 1 || max == INT_MAX ? " is not " : " is not in ") +
         RangeText(min, max);
}

std::string RangeText(double min, double max) {
  char text[64];
  std::snprintf(text, sizeof text, "%g..%g", min, max);
  return text;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

std::string ParseWholeNumber(const std::string& text, int min, int max, int& value) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  const bool plus = begin != end && *begin == '+';  // from_chars takes a minus only
  if (plus) ++begin;
  long long parsed = 0;
  const auto [stop, error] = std::from_chars(begin, end, parsed);
  // After a plus a digit must follow, or "+-5" would pass as -5. Reaching end refuses "12x" and
  // "2.0", where parsing stops early.
  const bool whole = begin != end && (!plus || IsDigit(*begin)) && stop == end;
  // Too many digits for a long long still consume the whole text, so 99999999999999999999 is
  // reported as out of range, not as malformed. The bounds are tested on the long long, before the
  // cast to int could cut it.
  if (whole && (error == std::errc::result_out_of_range ||
                (error == std::errc() && (parsed < min || parsed > max))))
    return NotInRange(text, min, max);
  if (!whole || error != std::errc())
    return Quoted(text) + " is not a whole number (give " + RangeText(min, max) + ")";
  value = static_cast<int>(parsed);
  return "";
}

std::string ParseRealNumber(const std::string& text, double min, double max, double& value) {
  const std::string bad = Quoted(text) + " is not a number (give " + RangeText(min, max) + ")";
  // Digits, a decimal point or comma, an exponent and signs only: from_chars would also
  // take "nan", "inf" and hexadecimal forms.
  bool digits = false;
  // A copy, so that messages quote the text as typed. With commas turned into points, "1,234.5"
  // becomes "1.234.5" and is refused at the second point.
  std::string number = text;
  for (char& c : number) {
    if (IsDigit(c))
      digits = true;
    else if (c == ',')
      c = '.';
    else if (c == 0 || !std::strchr("+-.eE", c))
      return bad;
  }
  const char* begin = number.data();
  const char* end = begin + number.size();
  const bool plus = begin != end && *begin == '+';
  if (plus) ++begin;
  double parsed = 0;
  const auto [stop, error] = std::from_chars(begin, end, parsed);
  // An overflow such as 1e999 is let through here, since it is a well-formed number; the next test
  // reports it as out of range.
  if (!digits || begin == end || (plus && (*begin == '+' || *begin == '-')) || stop != end ||
      !std::isfinite(parsed) || (error != std::errc() && error != std::errc::result_out_of_range))
    return bad;
  if (error != std::errc() || !(parsed >= min && parsed <= max))
    return Quoted(text) + " is not in " + RangeText(min, max);
  value = parsed;
  return "";
}

std::string ParseAddress(const std::string& text, int& value) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  int base = 10;
  // "0x" alone is too short for this branch: it is read as decimal, stops at the x and is refused.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    begin += 2;
    base = 16;
  } else if (!text.empty() && (text[0] == '&' || text[0] == '#')) {
    begin += 1;
    base = 16;
  }
  // Unsigned, so from_chars refuses a minus sign. "&A4F0" gives 42224.
  unsigned parsed = 0;
  const auto [stop, error] = std::from_chars(begin, end, parsed, base);
  if (begin == end || error != std::errc() || stop != end || parsed > 0xFFFF)
    return Quoted(text) + " is not an address 0..0xFFFF (such as 0xA4F0)";
  value = static_cast<int>(parsed);
  return "";
}

std::string DestProblem(const std::string& dest) {
  if (dest.empty()) return "an empty name: give the base name of the files, such as folder/film";
  // Only the part after the last slash matters: "out/" leaves nothing and suggests "out/film",
  // ".." suggests "../film".
  const std::size_t slash = dest.rfind('/');
  const std::string last = slash == std::string::npos ? dest : dest.substr(slash + 1);
  // The files would be ".BIN", ".lock" ... hidden in that folder.
  if (last.empty() || last == "." || last == "..")
    return Quoted(dest) + " names a folder: give the base name of the files, such as " +
           (last.empty() ? dest : dest + "/") + "film";
  return "";
}

CLI::Option* AddDestOption(CLI::App& command, std::string& target, const std::string& description) {
  return command.add_option("DEST", target, description)
      ->required()
      ->check(CLI::Validator([](std::string& text) { return DestProblem(text); }, ""));
}

CLI::Option* AddWholeNumberOption(CLI::App& command, const std::string& name, int& target, int min,
                                  int max, const std::string& description) {
  return command
      .add_option_function<std::string>(
          name,
          [&target, min, max](const std::string& text) {
            // The result can be dropped: the check below has already refused bad text by the time
            // this runs.
            ParseWholeNumber(text, min, max, target);
          },
          description)
      ->check(CLI::Validator(
          [min, max](std::string& text) {
            int value = 0;
            return ParseWholeNumber(text, min, max, value);
          },
          RangeText(min, max)))
      ->type_name("INT")
      ->default_str(std::to_string(target));
}

CLI::Option* AddRealNumberOption(CLI::App& command, const std::string& name, double& target,
                                 double min, double max, const std::string& description) {
  char shown[32];
  // %g keeps the default short: 10.0 is shown as 10.
  std::snprintf(shown, sizeof shown, "%g", target);
  return command
      .add_option_function<std::string>(
          name,
          [&target, min, max](const std::string& text) { ParseRealNumber(text, min, max, target); },
          description)
      ->check(CLI::Validator(
          [min, max](std::string& text) {
            double value = 0;
            return ParseRealNumber(text, min, max, value);
          },
          RangeText(min, max)))
      ->type_name("NUMBER")
      ->default_str(shown);
}

// No default is shown here, so target can start at a value that is not an address, such as -1 for
// none.
CLI::Option* AddAddressOption(CLI::App& command, const std::string& name, int& target,
                              const std::string& description) {
  return command
      .add_option_function<std::string>(
          name, [&target](const std::string& text) { ParseAddress(text, target); }, description)
      ->check(CLI::Validator(
          [](std::string& text) {
            int value = 0;
            return ParseAddress(text, value);
          },
          ""))
      ->type_name("ADDRESS");
}

}  // namespace trameline
