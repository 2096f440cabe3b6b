#pragma once
// The 128-byte AMSDOS file header that the CPC's disc system needs in front of every
// file it loads with CAS IN DIRECT (docs/formats.md).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace trameline {

constexpr int AmsdosHeaderSize = 128;

// Builds the header of a binary file (type 2) named after the last component of path
// (behind its last '/'): name and extension upper-cased (a-z only), padded with spaces.
void BuildAmsdosHeader(std::uint8_t header[AmsdosHeaderSize], std::string_view path,
                       std::uint16_t loadAddress, std::uint16_t length, std::uint16_t entryAddress);

// Writes that header at the file's current position; false when it was not written in full.
bool WriteAmsdosHeader(std::FILE* file, std::string_view path, std::uint16_t loadAddress,
                       std::uint16_t length, std::uint16_t entryAddress);

// True when the first 128 of `size` bytes carry a valid AMSDOS header checksum.
bool HasAmsdosHeader(const std::uint8_t* data, std::size_t size);

// True when the 128-byte header carries the banner this program writes at offset 28.
bool HasTramelineBanner(const std::uint8_t* header);

// The 8-character CPC name of a destination: the first 8 characters of its last
// component, a-z upper-cased, padded with spaces.
void CpcBankName(std::string_view destPath, char name[8]);

}  // namespace trameline
