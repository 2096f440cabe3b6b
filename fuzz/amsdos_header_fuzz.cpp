// libFuzzer target for the AMSDOS header: the checksum test never reads past the
// bytes it is given, and a header built from any name and numbers passes it and holds
// them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "cpc/amsdos_header.h"

using namespace trameline;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size ? size : 1]);
  std::memcpy(copy.get(), data, size);
  const bool valid = HasAmsdosHeader(copy.get(), size);
  if (valid && size < static_cast<std::size_t>(AmsdosHeaderSize)) std::abort();
  if (valid) HasTramelineBanner(copy.get());

  if (size < 6) return 0;
  const auto u16 = [&](int at) { return static_cast<std::uint16_t>(data[at] | data[at + 1] << 8); };
  const std::string_view path(reinterpret_cast<const char*>(data + 6), size - 6);
  std::uint8_t header[AmsdosHeaderSize];
  BuildAmsdosHeader(header, path, u16(0), u16(2), u16(4));
  if (!HasAmsdosHeader(header, sizeof header) || !HasTramelineBanner(header)) std::abort();
  if ((header[21] | header[22] << 8) != u16(0) || (header[24] | header[25] << 8) != u16(2) ||
      (header[26] | header[27] << 8) != u16(4) || header[18] != 2)
    std::abort();
  char name[8];
  CpcBankName(path, name);
  return 0;
}
