// libFuzzer target for the lock file a killed run leaves (DEST.lock and the list of
// its commit's steps): whatever its bytes, the next set of the destination and the
// readers' check act on no file outside the set and read no more than the bound.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cpc/output_set.h"

using namespace trameline;

namespace {

std::string folder;

void Put(const std::string& name, const void* data, std::size_t size) {
  const int fd = ::open((folder + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) std::abort();
  if (size > 0 && ::write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
  ::close(fd);
}

std::string Content(const std::string& name) {
  const int fd = ::open((folder + "/" + name).c_str(), O_RDONLY);
  if (fd < 0) return "<gone>";
  char text[64];
  const ssize_t n = ::read(fd, text, sizeof text);
  ::close(fd);
  return n < 0 ? "<unreadable>" : std::string(text, static_cast<std::size_t>(n));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (folder.empty()) {
    char pattern[] = "/tmp/trameline-lock-fuzz-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    folder = pattern;
  }
  // Outside the set: the user's video, another destination's bank, a name like a bank.
  Put("film.avi", "video", 5);
  Put("other.BK0", "other", 5);
  Put("film.BK007", "not a bank", 10);
  Put("film.BIN", "earlier", 7);
  Put("film.lock", data, size);
  const std::string dest = folder + "/film";
  (void)HalfPlacedSet(dest);
  {
    OutputSet one(dest, "SNA");
    (void)one.Begin("");
  }
  {
    OutputSet whole(dest);
    (void)whole.Begin("");
  }
  if (Content("film.avi") != "video" || Content("other.BK0") != "other" ||
      Content("film.BK007") != "not a bank")
    std::abort();
  // Nothing but the set's own names and the fixtures stays in the folder.
  DIR* dir = ::opendir(folder.c_str());
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (name.rfind("film.", 0) != 0 && name != "other.BK0") std::abort();
    ::unlink((folder + "/" + name).c_str());
  }
  ::closedir(dir);
  return 0;
}
