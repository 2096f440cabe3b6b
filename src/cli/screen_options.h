#pragma once
// The options that the convert and replay commands share: the screen mode and the
// inks of the 16 pens. Malformed values are refused by CLI11 with a clear message.
#include <CLI/CLI.hpp>
#include <map>
#include <string>
#include <vector>

#include "image/blend_pairs.h"
#include "image/pens.h"

namespace trameline {

struct ScreenOptions {
  int screenMode = 0;  // 0, 1, 2 or 3 (text mode)
  Pens pens;           // the default pens unless --pens is given
  // The two options, to tell whether they were given (count() > 0).
  CLI::Option* modeOption = nullptr;
  CLI::Option* pensOption = nullptr;
  bool autoPens = false;  // --pens auto: the inks are chosen for the clip
  bool scenes = false;    // --scenes (with --pens auto): inks chosen for each scene
  bool blend = false;     // --blend: two inks a pen, shown on alternate refreshes
  double blendLimit =
      DefaultBlendLimit;  // --blend-limit: the largest L* difference of a pen's inks
};

// Adds an option whose words (e.g. "none", "1") each stand for one value (a number or
// an enum's); any other word is refused, numbers included.
template <typename Value>
CLI::Option* AddChoiceOption(CLI::App& command, const std::string& name, Value& target,
                             const std::map<std::string, Value>& choices,
                             const std::string& description, const std::string& defaultWord) {
  std::vector<std::string> words;
  for (const auto& [word, value] : choices) words.push_back(word);
  return command
      .add_option_function<std::string>(
          name, [&target, choices](const std::string& word) { target = choices.at(word); },
          description)
      ->check(CLI::IsMember(words))
      ->default_str(defaultWord);
}

// Adds --mode 0|1|2|text and --pens I0,I1,...,I15 to the command; with allowAuto,
// --pens also takes the word "auto" and pairs A/B, and --scenes, --blend and
// --blend-limit are added (checked by
// CheckSceneOption once the line is parsed).
void AddScreenOptions(CLI::App& command, ScreenOptions& options, bool allowAuto = false);

// Throws CLI11's validation error when --scenes is given without --pens auto, a pair of
// inks without --blend, --blend with --scenes, or a pair whose L* differ by more than
// --blend-limit.
void CheckSceneOption(const ScreenOptions& options);

// Parses "1,24,20,..." (exactly 16 inks 0..26); returns "" when good, else the reason.
// With inksB, a pen may be a pair "A/B" (A into inks, B into inksB; a single ink goes
// into both).
std::string ParsePenInks(const std::string& text, std::uint8_t inks[PenCount],
                         std::uint8_t* inksB = nullptr);

}  // namespace trameline
