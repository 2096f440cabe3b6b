#pragma once
// The destination is a base name: the output files add ".BIN" and ".BK<n>" to it, so
// an extension picked in the file chooser is cut off.
#include <string>

namespace trameline {

// If the text holds a '.', looks from its last character backwards for the first '.'
// or '/'; when that is a '.', the text is cut there. Otherwise it is left as it is
// (a dot in a folder name, as in "/films.old/out", is no extension).
std::string CutDestinationExtension(std::string text);

}  // namespace trameline
