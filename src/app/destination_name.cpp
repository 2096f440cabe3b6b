/*
 * Cuts only the last extension off a destination path: "a.b/c.d.e" becomes "a.b/c.d".
 */
#include "app/destination_name.h"

namespace trameline {

std::string CutDestinationExtension(std::string text) {
  const std::size_t mark = text.find_last_of("./");
  if (mark != std::string::npos && text[mark] == '.') text.resize(mark);
  return text;
}

}  // namespace trameline
