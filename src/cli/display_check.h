#pragma once
// Whether the window can open here: without a display the toolkit would abort the
// program, so the command line says so first and shows how to work without a window.
#include <string>

namespace trameline {

// Empty when a display is there (or the user named the toolkit's platform with
// QT_QPA_PLATFORM); otherwise the lines to show, ending with a newline.
std::string NoDisplayMessage();

// The same lines for a display that is there but cannot be opened: why, then how to
// work without a window.
std::string NoDisplayText(const std::string& why);

}  // namespace trameline
