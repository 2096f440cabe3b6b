#pragma once
// A fresh folder under the system's temporary folder for one test, removed with
// everything in it when the object goes.
#include <filesystem>
#include <string>
#include <string_view>

namespace trameline {

class TempFolder {
 public:
  // The tag goes into the folder's name ("trameline-TAG-XXXXXX"), so that a folder a
  // crashed test leaves behind says whose it was.
  explicit TempFolder(std::string_view tag = "test");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string File(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace trameline
