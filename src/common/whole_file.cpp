/*
 * Replaces a file in one step: WriteWholeFile splits the path, fills a temporary in the
 * destination's own folder, then renames it over the destination. CreateTemporary's open
 * descriptor goes to FillTemporary, which closes it on success and failure alike and removes the
 * file when something failed; after a failed rename WriteWholeFile does the removal. Error numbers
 * are saved before the cleanup calls, which may change errno, and SystemReason turns them into
 * text last.
 */
#include "common/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <random>

namespace trameline {
namespace {

constexpr std::string_view TemporaryStart = ".trameline-";
constexpr int HashDigits = 16;
constexpr int RandomDigits = 8;

std::uint64_t NameHash(std::string_view name) {
  std::uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a
  for (const char c : name) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  return hash;
}

// Fills the text from its last digit backwards, so it keeps leading zeros and drops what lies
// above the digits asked for: 0x1AB in 2 digits gives "ab".
std::string Hex(std::uint64_t value, int digits) {
  std::string text(static_cast<std::size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4)
    text[static_cast<std::size_t>(i)] = "0123456789abcdef"[value & 15];
  return text;
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, data, length);
    if (n < 0) {
      // A signal came before a byte was written; the same bytes are tried again.
      if (errno == EINTR) continue;
      return false;
    }
    // write may take fewer bytes than asked: 4 taken out of 10 leave 6 for the next turn.
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

// Writes the pieces into a new temporary in folder; "" and errno on failure.
std::string WriteTemporary(const std::string& folder, const std::string& prefix, FilePieces pieces,
                           bool flush, int& error) {
  std::string name;
  const int fd = CreateTemporary(folder, prefix, name);
  if (fd < 0) {
    error = errno;
    return {};
  }
  if (!FillTemporary(fd, folder, name, pieces, flush, error)) return {};
  return name;
}

}  // namespace

std::string TemporaryPrefix(std::string_view finalName) {
  // 11 + 16 + 1 = 28 characters whatever the length of finalName; the random digits bring a
  // temporary's name to 36.
  return std::string(TemporaryStart) + Hex(NameHash(finalName), HashDigits) + "-";
}

void SplitPath(const std::string& path, std::string& folder, std::string& name) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    folder.assign(1, '.');
    name = path;
  } else {
    // A slash at position 0 is itself the folder: "/film" gives "/" and "film", where substr would
    // give an empty folder.
    folder = slash == 0 ? std::string("/") : path.substr(0, slash);
    name = path.substr(slash + 1);
  }
}

std::string PathInFolder(const std::string& folder, std::string_view name) {
  std::string path = folder;
  // An empty folder also gets the slash and so means the root; the current folder has to come as
  // ".", as SplitPath gives it.
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

int CreateTemporary(const std::string& folder, const std::string& prefix, std::string& name) {
  // Seeded once per process, on the first call; the process number is mixed in so that two runs
  // differ even if the device gave both the same values.
  static std::random_device device;
  static std::mt19937_64 random((static_cast<std::uint64_t>(device()) << 32) ^ device() ^
                                static_cast<std::uint64_t>(::getpid()));
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = prefix + Hex(random(), RandomDigits);
    const int fd = ::open(PathInFolder(folder, name).c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    // Only a name already taken is worth another draw. Other errors, such as a missing folder,
    // would come back each time, so they return at once with errno as open left it.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

bool FillTemporary(int fd, const std::string& folder, const std::string& name, FilePieces pieces,
                   bool flush, int& error) {
  bool ok = true;
  for (const auto& piece : pieces) {
    if (ok && !WriteAll(fd, piece.data(), piece.size())) ok = false;
  }
  // EINVAL means that this descriptor does not support flushing, which is no write error; the
  // bytes were accepted, so the file counts as written.
  if (ok && flush && ::fsync(fd) != 0 && errno != EINVAL) ok = false;
  // Saved before close, which may overwrite errno. A failing close sets error only when nothing
  // failed earlier, so the first cause is the one reported.
  if (!ok) error = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!ok) ::unlink(PathInFolder(folder, name).c_str());
  return ok;
}

bool IsTemporaryName(std::string_view name, std::string_view prefix) {
  // The length is compared first, so both substr calls stay inside name.
  if (name.size() != prefix.size() + RandomDigits || name.substr(0, prefix.size()) != prefix)
    return false;
  for (const char c : name.substr(prefix.size()))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::string SystemReason(int errorNumber) {
  switch (errorNumber) {
    case ENOSPC:
      return "disque plein";
    case EDQUOT:
      return "quota du disque dépassé";
    case EACCES:
    case EPERM:
      return "permission refusée";
    case EROFS:
      return "disque en lecture seule";
    case ENOENT:
      return "dossier ou fichier introuvable";
    case ENOTDIR:
      return "un élément du chemin n'est pas un dossier";
    case EISDIR:
      return "c'est un dossier";
    case ENAMETOOLONG:
      return "nom trop long";
    case EFBIG:
      return "fichier trop grand";
    case EIO:
      return "erreur d'entrée-sortie";
    case ELOOP:
      return "lien symbolique refusé";
    case EMFILE:
    case ENFILE:
      return "trop de fichiers ouverts";
    case EEXIST:
      return "le fichier existe déjà";
    case EBUSY:
      return "fichier occupé";
    default:
      return std::strerror(errorNumber);
  }
}

void TreatFileSizeLimitAsWriteError() {
  // With the signal ignored, the write past the limit returns EFBIG, which WriteAll reports like
  // other errors.
  std::signal(SIGXFSZ, SIG_IGN);
}

bool WriteWholeFile(const std::string& path, FilePieces pieces, std::string& reason, bool flush) {
  // A device, a pipe or a socket at the path is no earlier file: the rename would put
  // a plain file in its place (/dev/full, for one, when run as root).
  struct stat st {};
  // lstat looks at a symbolic link itself, not at its target: a link to a device passes here, and
  // the rename then replaces the link.
  if (::lstat(path.c_str(), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ||
                                          S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
    reason = "ce n'est pas un fichier ordinaire";
    return false;
  }
  std::string folder, name;
  SplitPath(path, folder, name);
  int error = 0;
  const std::string temporary = WriteTemporary(folder, TemporaryPrefix(name), pieces, flush, error);
  if (temporary.empty()) {
    reason = SystemReason(error);
    return false;
  }
  // Both names are in one folder, so the rename does not have to cross file systems, which rename
  // cannot do.
  if (::rename(PathInFolder(folder, temporary).c_str(), path.c_str()) != 0) {
    reason = SystemReason(errno);
    ::unlink(PathInFolder(folder, temporary).c_str());
    return false;
  }
  return true;
}

}  // namespace trameline
