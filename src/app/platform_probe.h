#pragma once
// Whether the toolkit can open its platform (a display) here. The toolkit ends the
// process when it cannot (an abort) and may wait for ever on a display that does not
// answer, so it is tried first in a child process, bounded in time.
#include <string>

namespace trameline {

// "" when a child could start the toolkit within timeoutMs; else why not, for the
// no-display message ("the display toolkit could not start (...)").
std::string PlatformProbeFailure(int argc, char** argv, int timeoutMs = 5000);

}  // namespace trameline
