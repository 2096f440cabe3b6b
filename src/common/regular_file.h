#pragma once
// Reading a file that the user hands in: only a regular file is read (a folder, a
// FIFO or a device is refused without waiting on it), and never more than the
// largest file of its kind, so that a link to /dev/zero or a huge file cannot make
// a reader block or fill the memory.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace trameline {

enum class FileReadStatus {
  Read,        // the whole file, size bytes
  Missing,     // no such file
  Folder,      // the path names a folder
  NotRegular,  // a FIFO, a device or a socket
  TooLarge,    // more than the largest size allowed (size: the file's size, when known)
  Unreadable,  // the system refused to open or read it (error: errno)
};

struct FileRead {
  FileReadStatus status = FileReadStatus::Missing;
  std::size_t size = 0;
  int error = 0;
  bool ok() const { return status == FileReadStatus::Read; }
};

// Reads the whole file into buffer, which holds at least maxSize bytes; nothing is
// read beyond maxSize bytes.
FileRead ReadRegularFile(const std::string& path, std::uint8_t* buffer, std::size_t maxSize);

// The same into a vector (resized to the bytes read).
FileRead ReadRegularFile(const std::string& path, std::size_t maxSize,
                         std::vector<std::uint8_t>& bytes);

// What went wrong, for a message: "film.BK1 is a folder, not a file", "film.BK1 is too
// large for a bank file (50000 bytes; at most 16512)". `kind` names the file ("a bank
// file"); empty for a read that succeeded.
std::string DescribeFileRead(const std::string& path, const FileRead& read, std::string_view kind,
                             std::size_t maxSize);

}  // namespace trameline
