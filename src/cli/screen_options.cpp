#include "cli/screen_options.h"

#include <charconv>

namespace trameline {

std::string ParsePenInks(const std::string& text, std::uint8_t inks[PenCount]) {
  int count = 0;
  const char* p = text.data();
  const char* end = p + text.size();
  for (;;) {
    while (p < end && *p == ' ') ++p;
    int ink = -1;
    const auto [next, error] = std::from_chars(p, end, ink);
    if (error != std::errc() || next == p) return "expected 16 ink numbers separated by commas";
    if (ink < 0 || ink >= InkCount) return "ink " + std::to_string(ink) + " is not in 0..26";
    if (count == PenCount) return "more than 16 inks";
    inks[count++] = static_cast<std::uint8_t>(ink);
    p = next;
    while (p < end && *p == ' ') ++p;
    if (p == end) break;
    if (*p != ',') return "expected 16 ink numbers separated by commas";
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
  options.pensOption =
      command
          .add_option_function<std::string>(
              "--pens",
              [&options, allowAuto](const std::string& text) {
                if (allowAuto && text == "auto") {
                  options.autoPens = true;
                  return;
                }
                std::uint8_t inks[PenCount];
                ParsePenInks(text, inks);  // already checked
                options.autoPens = false;
                for (int k = 0; k < PenCount; ++k) options.pens.SetPenInk(k, inks[k]);
              },
              allowAuto ? "Ink (0..26) of each of the 16 pens, comma-separated, pen 0 first "
                          "(default 1,24,20,6,26,0,2,7,10,12,14,16,18,19,15,25), or auto: the inks "
                          "of the pens the mode uses are chosen for the clip"
                        : "Ink (0..26) of each of the 16 pens, comma-separated, pen 0 first "
                          "(default 1,24,20,6,26,0,2,7,10,12,14,16,18,19,15,25)")
          ->check(CLI::Validator(
              [allowAuto](std::string& text) {
                if (allowAuto && text == "auto") return std::string();
                std::uint8_t inks[PenCount];
                return ParsePenInks(text, inks);
              },
              allowAuto ? "I0,...,I15|auto" : "I0,...,I15"));
  if (allowAuto) {
    command.add_flag("--scenes", options.scenes,
                     "With --pens auto: cut the clip into scenes where the picture changes at "
                     "once (each at least 2 s) and choose the inks of each scene; the player "
                     "sets them between two pictures");
  }
}

void CheckSceneOption(const ScreenOptions& options) {
  if (options.scenes && !options.autoPens) {
    throw CLI::ValidationError("--scenes", "needs --pens auto");
  }
}

}  // namespace trameline
