#include "cli/command_line.h"

#include <cstdio>

namespace trameline {

int RunCommandLine(int, char**) {
  std::fprintf(stderr, "trameline: the command line is not built yet\n");
  return 2;
}

}  // namespace trameline
