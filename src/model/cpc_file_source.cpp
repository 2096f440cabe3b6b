/*
 * Serves a CPC program's file requests from a host folder: the requested name and each directory
 * entry are brought to the same upper-case form, and the first regular file that matches is read
 * whole, with CpcFileMaxSize as the limit.
 */
#include "model/cpc_file_source.h"

#include <cctype>
#include <filesystem>

#include "common/regular_file.h"
#include "cpc/cpc_file_sizes.h"
#include "cpc/dsk_image.h"

namespace trameline {
namespace {

std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  while (!s.empty() && s.front() == ' ') s.erase(s.begin());
  return s;
}

std::string Upper(std::string s) {
  // toupper is undefined for negative values, which an accented letter gives where char is signed,
  // hence the cast.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// "FILM    .BK0" -> "FILM.BK0" (a name without extension keeps no dot).
std::string PlainName(const std::string& cpcName) {
  std::string name, extension;
  SplitCpcName(cpcName, name, extension);
  name = Upper(Trimmed(name));
  extension = Upper(Trimmed(extension));
  return extension.empty() ? name : name + "." + extension;
}

class FolderFileSource : public CpcFileSource {
 public:
  explicit FolderFileSource(std::string folder) : folder_(std::move(folder)) {}

  bool ReadFile(const std::string& cpcName, std::vector<std::uint8_t>& bytes) override {
    const std::string wanted = PlainName(cpcName);
    std::error_code ec;
    // The folder is listed afresh on each call, so a file added between two opens is found. A
    // folder that cannot be opened gives an empty loop, hence false.
    for (const auto& entry : std::filesystem::directory_iterator(folder_, ec)) {
      if (!entry.is_regular_file(ec)) continue;
      if (Upper(entry.path().filename().string()) != wanted) continue;
      return ReadRegularFile(entry.path().string(), CpcFileMaxSize, bytes).ok();
    }
    return false;
  }

 private:
  std::string folder_;
};

}  // namespace

std::unique_ptr<CpcFileSource> MakeFolderFileSource(const std::string& folder) {
  return std::make_unique<FolderFileSource>(folder.empty() ? std::string(".") : folder);
}

}  // namespace trameline
