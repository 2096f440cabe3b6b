/*
 * Lays out a 128-byte AMSDOS header in memory, optionally writes it to a file, and recognises one
 * again by its checksum or banner. Building and checking share one checksum routine and one banner
 * constant, so the two sides stay in step. Nothing is kept between calls.
 */
#include "cpc/amsdos_header.h"

#include <cstring>

namespace trameline {
namespace {

// "--- Généré par Trameline V1.01 ---" in Latin-1.
constexpr char Banner[] = "--- G\xE9n\xE9r\xE9 par Trameline V1.01 ---";
static_assert(sizeof(Banner) - 1 == 34);

constexpr char Signature[] = "Trameline - video animation player for the CPC 6128   ";
static_assert(sizeof(Signature) - 1 == 54);

// Works on the unsigned byte without the locale, so accented bytes pass through unchanged.
std::uint8_t UpperAscii(char c) {
  const auto b = static_cast<std::uint8_t>(c);
  return (b >= 'a' && b <= 'z') ? static_cast<std::uint8_t>(b - 'a' + 'A') : b;
}

std::string_view LastComponent(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

void PutLe16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v & 0xFF);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

// Sums bytes 0 to 66; at most 67 * 255 = 17085, so 16 bits always hold it.
std::uint16_t Checksum(const std::uint8_t* header) {
  unsigned sum = 0;
  for (int i = 0; i <= 66; ++i) sum += header[i];
  return static_cast<std::uint16_t>(sum & 0xFFFF);
}

}  // namespace

void BuildAmsdosHeader(std::uint8_t header[AmsdosHeaderSize], std::string_view path,
                       std::uint16_t loadAddress, std::uint16_t length,
                       std::uint16_t entryAddress) {
  std::memset(header, 0, AmsdosHeaderSize);
  std::memcpy(header + 28, Banner, 34);
  // Bytes 69 to 122 lie behind the checksum, which therefore doesn't cover this text.
  std::memcpy(header + 69, Signature, 54);  // the zero at 123 ends it

  const std::string_view component = LastComponent(path);
  // The first dot splits the name: "out/film.BK1" gives "FILM" and "BK1", while "a.b.c" gives "A"
  // and "B.C". Longer parts are cut to 8 and 3 characters.
  const auto dot = component.find('.');
  const std::string_view name = component.substr(0, dot);
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : component.substr(dot + 1);
  for (int i = 0; i < 8; ++i)
    header[1 + i] = i < static_cast<int>(name.size()) ? UpperAscii(name[i]) : ' ';
  for (int i = 0; i < 3; ++i)
    header[9 + i] = i < static_cast<int>(extension.size()) ? UpperAscii(extension[i]) : ' ';

  header[18] = 2;  // binary
  PutLe16(header + 19, length);
  PutLe16(header + 21, loadAddress);
  PutLe16(header + 24, length);
  PutLe16(header + 26, entryAddress);
  PutLe16(header + 64, length);  // 24-bit real length, third byte 0
  // Must stay last: it sums the name, lengths, addresses and banner set above.
  PutLe16(header + 67, Checksum(header));
}

bool WriteAmsdosHeader(std::FILE* file, std::string_view path, std::uint16_t loadAddress,
                       std::uint16_t length, std::uint16_t entryAddress) {
  std::uint8_t header[AmsdosHeaderSize];
  BuildAmsdosHeader(header, path, loadAddress, length, entryAddress);
  return std::fwrite(header, 1, AmsdosHeaderSize, file) == AmsdosHeaderSize;
}

bool HasAmsdosHeader(const std::uint8_t* data, std::size_t size) {
  // Keeps the reads of bytes 67 and 68 inside the data.
  if (size < static_cast<std::size_t>(AmsdosHeaderSize)) return false;
  const std::uint16_t stored = static_cast<std::uint16_t>(data[67] | (data[68] << 8));
  return stored == Checksum(data);
}

// Takes no size, so the caller must first make sure that 62 bytes are there.
bool HasTramelineBanner(const std::uint8_t* header) {
  return std::memcmp(header + 28, Banner, sizeof Banner - 1) == 0;
}

// Unlike the header's name field, this keeps the dot: "out/film.v2" gives "FILM.V2 ". No
// terminating zero is written.
void CpcBankName(std::string_view destPath, char name[8]) {
  const std::string_view component = LastComponent(destPath);
  for (int i = 0; i < 8; ++i)
    name[i] =
        i < static_cast<int>(component.size()) ? static_cast<char>(UpperAscii(component[i])) : ' ';
}

}  // namespace trameline
