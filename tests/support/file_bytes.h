#pragma once
// Whole files read and written at once: what a run wrote, compared byte for byte, and
// the files a test hands in.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace trameline {

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path);  // empty: no file
std::string ReadFileText(const std::filesystem::path& path);  // empty when it cannot be read
// False when the file cannot be written whole.
bool WriteFileBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

}  // namespace trameline
