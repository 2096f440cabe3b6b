/*
 * Declares the screen mode and pen options on a command, turns their text into inks and checks the
 * combinations that no single option can judge alone. A pen list is parsed twice by the same
 * function: first as a validator, whose message refuses the line, then in the option's callback,
 * which stores the inks. The check across options works on the stored values, so it has to run
 * after the whole line is parsed.
 */
#include "cli/screen_options.h"

#include <charconv>
#include <cmath>

#include "image/colour_error.h"

namespace trameline {

// Reads left to right, one pen per turn of the loop, and stops at the first problem. The arrays
// may then be partly filled, so they are to be used only when "" comes back.
std::string ParsePenInks(const std::string& text, std::uint8_t inks[PenCount],
                         std::uint8_t inksB[PenCount]) {
  const std::string expected = inksB ? "expected 16 inks (I or I/J) separated by commas"
                                     : "expected 16 ink numbers separated by commas";
  int count = 0;
  const char* p = text.data();
  const char* end = p + text.size();
  // Moves p past one number and the spaces around it, so "1 , 24" is accepted. An empty item, as
  // after a trailing comma, gets the general message.
  const auto readInk = [&](int& ink) -> std::string {
    while (p < end && *p == ' ') ++p;
    const auto [next, error] = std::from_chars(p, end, ink);
    if (error != std::errc() || next == p) return expected;
    // from_chars accepts a minus sign, so -1 gets as far as this range test and is named in the
    // message.
    if (ink < 0 || ink >= InkCount) return "ink " + std::to_string(ink) + " is not in 0..26";
    p = next;
    while (p < end && *p == ' ') ++p;
    return "";
  };
  for (;;) {
    int ink = -1;
    if (std::string problem = readInk(ink); !problem.empty()) return problem;
    // A single ink fills both places: "6" gives 6/6, while "6/15" gives 6 and 15. Without inksB
    // the slash is not consumed and fails the comma test below.
    int second = ink;
    if (inksB && p < end && *p == '/') {
      ++p;
      if (std::string problem = readInk(second); !problem.empty()) return problem;
    }
    // Tested before the write, so a 17th ink never lands past the end of the arrays.
    if (count == PenCount) return "more than 16 inks";
    inks[count] = static_cast<std::uint8_t>(ink);
    if (inksB) inksB[count] = static_cast<std::uint8_t>(second);
    ++count;
    if (p == end) break;
    if (*p != ',') return expected;
    ++p;
  }
  if (count != PenCount) {
    return "got " + std::to_string(count) + " inks, expected 16 (pen 0 first)";
  }
  return "";
}

void AddScreenOptions(CLI::App& command, ScreenOptions& options, bool allowAuto) {
  options.modeOption = AddChoiceOption(command, "--mode", options.screenMode,
                                       {{"0", 0}, {"1", 1}, {"2", 2}, {"text", 3}},
                                       "Screen mode: 0, 1, 2 or text", "0");
  // The callback keeps a reference to options, which must therefore outlive the parsing.
  options.pensOption =
      command
          .add_option_function<std::string>(
              "--pens",
              [&options, allowAuto](const std::string& text) {
                if (allowAuto && text == "auto") {
                  // The pens keep their earlier inks here; only the flag tells that they are to be
                  // chosen.
                  options.autoPens = true;
                  return;
                }
                std::uint8_t inks[PenCount], inksB[PenCount];
                ParsePenInks(text, inks, allowAuto ? inksB : nullptr);  // already checked
                options.autoPens = false;
                for (int k = 0; k < PenCount; ++k)
                  options.pens.SetPenInks(k, inks[k], allowAuto ? inksB[k] : inks[k]);
              },
              allowAuto ? "Ink (0..26) of each of the 16 pens, comma-separated, pen 0 first "
                          "(default 1,24,20,6,26,0,2,7,10,12,14,16,18,19,15,25), with --blend "
                          "a pair A/B for a blended pen, or auto: the inks of the pens the mode "
                          "uses are chosen for the clip"
                        : "Ink (0..26) of each of the 16 pens, comma-separated, pen 0 first "
                          "(default 1,24,20,6,26,0,2,7,10,12,14,16,18,19,15,25)")
          ->check(CLI::Validator(
              [allowAuto](std::string& text) {
                // An empty string tells CLI11 that the value is good; other text is shown as the
                // error.
                if (allowAuto && text == "auto") return std::string();
                std::uint8_t inks[PenCount], inksB[PenCount];
                return ParsePenInks(text, inks, allowAuto ? inksB : nullptr);
              },
              allowAuto ? "I0,...,I15|auto" : "I0,...,I15"));
  if (allowAuto) {
    command.add_flag("--scenes", options.scenes,
                     "With --pens auto: cut the clip into scenes where the picture changes at "
                     "once (each at least 2 s) and choose the inks of each scene; the player "
                     "sets them between two pictures");
    command.add_flag("--blend", options.blend,
                     "Blended inks: every pen holds two inks (--pens A/B,..., or chosen by "
                     "--pens auto), which the player shows on alternate screen refreshes (50 Hz "
                     "flicker); the pictures are converted to their mix");
    command
        .add_option("--blend-limit", options.blendLimit,
                    "With --blend: the largest difference of lightness (CIE L*) of a pen's "
                    "two inks")
        ->check(CLI::Range(0.0, 100.0))
        ->default_str("15");
  }
}

void CheckSceneOption(const ScreenOptions& options) {
  if (options.scenes && !options.autoPens) {
    throw CLI::ValidationError("--scenes", "needs --pens auto");
  }
  // Catches pairs typed without --blend, which the parser accepts whenever allowAuto is set.
  if (!options.blend && options.pens.Blended()) {
    throw CLI::ValidationError("--pens", "a pair of inks A/B needs --blend");
  }
  if (options.blend) {
    for (int k = 0; k < PenCount; ++k) {
      const double difference =
          std::fabs(InkLab(options.pens.penInks[k]).l - InkLab(options.pens.penInksB[k]).l);
      // The unrounded difference is compared, and one equal to the limit passes. With a limit of
      // 15, 15.0 is accepted and 17.6 refused, shown as 18.
      if (difference > options.blendLimit) {
        throw CLI::ValidationError("--pens",
                                   "pen " + std::to_string(k) + ": inks " +
                                       std::to_string(options.pens.penInks[k]) + "/" +
                                       std::to_string(options.pens.penInksB[k]) + " differ by " +
                                       std::to_string(static_cast<int>(std::lround(difference))) +
                                       " in L*, more than --blend-limit");
      }
    }
  }
}

}  // namespace trameline
