#pragma once
// The formats page (docs/formats.md) as the tests read it: each worked example there is
// checked against the bytes the code makes, so that the page cannot go stale.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "support/file_bytes.h"

namespace trameline {

// The whole page, read once.
inline const std::string& FormatsPage() {
  static const std::string page = ReadFileText(TRAMELINE_FORMATS_PAGE);
  return page;
}

// "02 49 00": bytes as the page writes them.
inline std::string HexBytes(std::span<const std::uint8_t> bytes) {
  std::string text;
  for (const std::uint8_t b : bytes) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", b);
    if (!text.empty()) text += ' ';
    text += hex;
  }
  return text;
}

// "    10: 03 02 ...": the line of a hex dump at `offset` (16 bytes or the rest), as the
// page's dumps start.
inline std::string DumpLine(std::span<const std::uint8_t> bytes, std::size_t offset) {
  char at[16];
  std::snprintf(at, sizeof at, "    %02zX: ", offset);
  const std::size_t count = bytes.size() - offset < 16 ? bytes.size() - offset : 16;
  return at + HexBytes(bytes.subspan(offset, count));
}

}  // namespace trameline
