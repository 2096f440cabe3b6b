/*
 * Decides from environment variables, before the toolkit starts, whether a window has a display to
 * open on. NoDisplayMessage finds the reason, if there is one, and NoDisplayText wraps it in the
 * advice shown to the user. An empty variable counts as unset throughout.
 */
#include "cli/display_check.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

namespace trameline {
namespace {

bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != 0;
}

// DISPLAY=":N" or ":N.S" names the local X server N, whose socket is
// /tmp/.X11-unix/XN; other forms (host:N) are taken on trust.
bool LocalXServerMissing(const char* display) {
  if (display[0] != ':') return false;
  std::string number;
  for (const char* p = display + 1; *p && *p != '.'; ++p) {
    if (*p < '0' || *p > '9') return false;
    number += *p;
  }
  // ":" and ":.0" carry no number, so there is no socket to look for.
  if (number.empty()) return false;
  struct stat info {};
  // Only the socket's presence is tested, no connection is made: ":1.0" passes once X1 exists.
  return ::stat(("/tmp/.X11-unix/X" + number).c_str(), &info) != 0;
}

}  // namespace

std::string NoDisplayMessage() {
  // Tested before DISPLAY, because either variable lets the window open without an X server.
  if (Set("QT_QPA_PLATFORM") || Set("WAYLAND_DISPLAY")) return "";
  std::string why;
  if (!Set("DISPLAY")) {
    why = "there is no display (DISPLAY is not set)";
  } else if (LocalXServerMissing(std::getenv("DISPLAY"))) {
    why = std::string("there is no display (no X server answers at DISPLAY=") +
          std::getenv("DISPLAY") + ")";
  } else {
    return "";
  }
  return NoDisplayText(why);
}

std::string NoDisplayText(const std::string& why) {
  return "trameline: the window cannot open: " + why +
         ".\n"
         "Every command runs without a window, e.g.\n"
         "  trameline convert SOURCE DEST [options]\n"
         "  trameline replay DEST --png DIR\n"
         "(trameline --help lists the commands; QT_QPA_PLATFORM=offscreen opens the window "
         "off screen.)\n";
}

}  // namespace trameline
