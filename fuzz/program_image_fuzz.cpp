// libFuzzer target for the program image reader: whatever the bytes of a .BIN file it
// gives a reason or a mode of 0..3 with inks of the 27, and reads nothing past them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "cpc/program_image_reader.h"

using namespace trameline;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<std::uint8_t[]> file(new std::uint8_t[size ? size : 1]);
  std::memcpy(file.get(), data, size);
  auto info = std::make_unique<ProgramImageInfo>();
  info->screenMode = -1;
  const std::string problem = ReadProgramImage(file.get(), size, *info);
  if (!problem.empty()) {
    if (info->screenMode != -1) std::abort();  // left alone
    return 0;
  }
  if (info->screenMode < 0 || info->screenMode > 3) std::abort();
  for (int p = 0; p < PenCount; ++p)
    if (info->penInks[p] >= InkCount) std::abort();
  return 0;
}
