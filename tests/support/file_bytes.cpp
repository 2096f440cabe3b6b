/*
 * Moves whole files to and from memory in binary mode, so that no byte is translated; a file that
 * fails to open reads as empty.
 */
#include "support/file_bytes.h"

#include <fstream>
#include <iterator>

namespace trameline {

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string ReadFileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool WriteFileBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Flushing first makes a late write error count; a failed open also ends here as false.
  return static_cast<bool>(out.flush());
}

}  // namespace trameline
