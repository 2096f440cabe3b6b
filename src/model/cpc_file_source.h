#pragma once
// Where the model's disc system finds the files the program opens (a folder here; a data
// disc image in dsk_file_source.h).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace trameline {

// Given the CPC name as the disc system normalises it (8 name characters, a dot, 3
// extension characters, padded with spaces: "FILM    .BK0"), the whole file as stored on
// disc (AMSDOS header included when it has one). False when there is no such file.
class CpcFileSource {
 public:
  virtual ~CpcFileSource() = default;
  virtual bool ReadFile(const std::string& cpcName, std::vector<std::uint8_t>& bytes) = 0;
};

// Files of a folder, matched to the CPC name without regard to case ("film.bk0").
std::unique_ptr<CpcFileSource> MakeFolderFileSource(const std::string& folder);

}  // namespace trameline
