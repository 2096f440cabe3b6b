#include "common/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace trameline {
namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

FileRead Failed(FileReadStatus status, int error = 0, std::size_t size = 0) {
  FileRead r;
  r.status = status;
  r.error = error;
  r.size = size;
  return r;
}

}  // namespace

FileRead ReadRegularFile(const std::string& path, std::uint8_t* buffer, std::size_t maxSize) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer. What
  // the descriptor is gets settled on the open file itself, so no swap of the path
  // between a check and the open can slip a FIFO or a device in.
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) {
    const int error = errno;
    // A name longer than the folder takes cannot be there.
    if (error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG)
      return Failed(FileReadStatus::Missing, error);
    return Failed(FileReadStatus::Unreadable, error);
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return Failed(FileReadStatus::Unreadable, errno);
  if (S_ISDIR(info.st_mode)) return Failed(FileReadStatus::Folder);
  if (!S_ISREG(info.st_mode)) return Failed(FileReadStatus::NotRegular);
  const auto statSize = static_cast<std::size_t>(info.st_size < 0 ? 0 : info.st_size);
  if (statSize > maxSize) return Failed(FileReadStatus::TooLarge, 0, statSize);

  // The file may still grow while it is read: one byte more than allowed tells.
  std::size_t total = 0;
  for (;;) {
    std::uint8_t spare;
    std::uint8_t* at = total < maxSize ? buffer + total : &spare;
    const std::size_t want = total < maxSize ? maxSize - total : 1;
    const ssize_t got = ::read(fd.get(), at, want);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Failed(FileReadStatus::Unreadable, errno);
    }
    if (got == 0) break;
    total += static_cast<std::size_t>(got);
    if (total > maxSize) return Failed(FileReadStatus::TooLarge);  // grew: size unknown
  }
  FileRead r;
  r.status = FileReadStatus::Read;
  r.size = total;
  return r;
}

FileRead ReadRegularFile(const std::string& path, std::size_t maxSize,
                         std::vector<std::uint8_t>& bytes) {
  bytes.resize(maxSize);
  const FileRead r = ReadRegularFile(path, bytes.data(), maxSize);
  bytes.resize(r.ok() ? r.size : 0);
  return r;
}

std::string DescribeFileRead(const std::string& path, const FileRead& read, std::string_view kind,
                             std::size_t maxSize) {
  switch (read.status) {
    case FileReadStatus::Read:
      return "";
    case FileReadStatus::Missing:
      return path + " does not exist";
    case FileReadStatus::Folder:
      return path + " is a folder, not a file";
    case FileReadStatus::NotRegular:
      return path + " is not a regular file (a FIFO, a device or a socket): not read";
    case FileReadStatus::TooLarge: {
      std::string text = path + " is too large for " + std::string(kind) + " (";
      if (read.size > maxSize) text += std::to_string(read.size) + " bytes; ";
      return text + "at most " + std::to_string(maxSize) + ")";
    }
    case FileReadStatus::Unreadable:
      return path + " cannot be read: " + std::strerror(read.error);
  }
  return path + " cannot be read";
}

}  // namespace trameline
