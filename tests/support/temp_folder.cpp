#include "support/temp_folder.h"

#include <stdlib.h>

#include <stdexcept>

namespace trameline {

TempFolder::TempFolder(std::string_view tag) {
  // mkdtemp makes a folder no other test, run or process has: tests run in parallel.
  std::string pattern =
      (std::filesystem::temp_directory_path() / ("trameline-" + std::string(tag) + "-XXXXXX"))
          .string();
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("cannot make a temporary folder " + pattern);
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace trameline
