#pragma once
// Number options parsed whole: the text must be one number and nothing else, so that
// "nan", "inf", "12x" or "2.0" for a whole number are refused (exit status 2) with the
// reason, instead of slipping past a range check or being cut to their first digits.
#include <CLI/CLI.hpp>
#include <string>

namespace trameline {

// A whole number in decimal (an optional sign, then digits) within min..max. Returns
// "" and sets value when good, else the reason.
std::string ParseWholeNumber(const std::string& text, int min, int max, int& value);

// A finite decimal number (digits with an optional fraction and exponent) within
// min..max. The fraction follows a point or a comma, as with every decimal number of
// the command line (DecimalNumbersNote).
std::string ParseRealNumber(const std::string& text, double min, double max, double& value);

// A 16-bit address: decimal, or hexadecimal after 0x, & or #.
std::string ParseAddress(const std::string& text, int& value);

// Said in --help: one rule for every decimal number of the command line.
inline constexpr const char* DecimalNumbersNote =
    "Decimal numbers take a point or a comma: 12.5 or 12,5.";

// What is wrong with a DEST for the commands that read or remake a run's files: empty,
// or naming a folder ("out/", ".", ".."), which would make the files ".BIN", ".lock" ...
// hidden in a folder. "" when good.
std::string DestProblem(const std::string& dest);

// The DEST argument of a command: required, and refused (exit status 2) with the
// reason DestProblem gives.
CLI::Option* AddDestOption(CLI::App& command, std::string& target, const std::string& description);

// Options of those kinds; target keeps its value when the option is not given and is
// shown as the default.
CLI::Option* AddWholeNumberOption(CLI::App& command, const std::string& name, int& target, int min,
                                  int max, const std::string& description);
CLI::Option* AddRealNumberOption(CLI::App& command, const std::string& name, double& target,
                                 double min, double max, const std::string& description);
CLI::Option* AddAddressOption(CLI::App& command, const std::string& name, int& target,
                              const std::string& description);

}  // namespace trameline
