#include "common/output_set.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

namespace trameline {
namespace {

constexpr std::string_view TemporaryStart = ".trameline-";
constexpr int HashDigits = 16;
constexpr int RandomDigits = 8;
constexpr std::string_view LockExtension = ".lock";
// The lock file holds "pid N\n"; while a set is put in place, the list of its steps
// follows, each name ended by a zero byte, and a run killed in the middle is finished
// by the next one from that list.
constexpr std::string_view JournalStart{"commit\0", 7};
constexpr std::string_view JournalEnd{"end\0", 4};

std::uint64_t NameHash(std::string_view name) {
  std::uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a
  for (const char c : name) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  return hash;
}

std::string Hex(std::uint64_t value, int digits) {
  std::string text(static_cast<std::size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4)
    text[static_cast<std::size_t>(i)] = "0123456789abcdef"[value & 15];
  return text;
}

// ".trameline-<hash of the final name>-": the same for every run into the same
// destination, so that a later run finds what a killed one left; short, so that a
// name the folder takes is never refused because of its temporary.
std::string TemporaryPrefix(std::string_view finalName) {
  return std::string(TemporaryStart) + Hex(NameHash(finalName), HashDigits) + "-";
}

void SplitPath(const std::string& path, std::string& folder, std::string& name) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    folder = ".";
    name = path;
  } else {
    folder = slash == 0 ? std::string("/") : path.substr(0, slash);
    name = path.substr(slash + 1);
  }
}

std::string Join(const std::string& folder, std::string_view name) {
  std::string path = folder;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

// Creates folder/<prefix><8 random hex digits> with O_CREAT | O_EXCL (never an existing
// file, never through a symbolic link). Returns the descriptor and the name, or -1.
int CreateTemporary(const std::string& folder, const std::string& prefix, std::string& name) {
  static std::random_device device;
  static std::mt19937_64 random((static_cast<std::uint64_t>(device()) << 32) ^ device() ^
                                static_cast<std::uint64_t>(::getpid()));
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = prefix + Hex(random(), RandomDigits);
    const int fd = ::open(Join(folder, name).c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Writes the pieces into the temporary just created as folder/name, flushes it (when
// `flush`) and closes it; on failure removes it and gives errno.
bool FillTemporary(int fd, const std::string& folder, const std::string& name, FilePieces pieces,
                   bool flush, int& error) {
  bool ok = true;
  for (const auto& piece : pieces) {
    if (ok && !WriteAll(fd, piece.data(), piece.size())) ok = false;
  }
  if (ok && flush && ::fsync(fd) != 0 && errno != EINVAL) ok = false;
  if (!ok) error = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!ok) ::unlink(Join(folder, name).c_str());
  return ok;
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

bool IsBankExtension(std::string_view extension) {
  if (extension.size() < 3 || extension.size() > 11 || extension.substr(0, 2) != "BK") return false;
  const std::string_view digits = extension.substr(2);
  if (digits.size() > 1 && digits[0] == '0') return false;
  for (const char c : digits)
    if (c < '0' || c > '9') return false;
  return true;
}

bool IsRunExtension(std::string_view extension) {
  if (IsBankExtension(extension)) return true;
  for (const std::string_view known : RunFileExtensions)
    if (extension == known) return true;
  return false;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool IsPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

}  // namespace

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

bool WriteWholeFile(const std::string& path, FilePieces pieces, std::string& reason, bool flush) {
  std::string folder, name;
  SplitPath(path, folder, name);
  int error = 0;
  const std::string temporary = WriteTemporary(folder, TemporaryPrefix(name), pieces, flush, error);
  if (temporary.empty()) {
    reason = SystemReason(error);
    return false;
  }
  if (::rename(Join(folder, temporary).c_str(), path.c_str()) != 0) {
    reason = SystemReason(errno);
    ::unlink(Join(folder, temporary).c_str());
    return false;
  }
  return true;
}

OutputSet::OutputSet(std::string destPath, bool wholeSet)
    : destPath_(std::move(destPath)), wholeSet_(wholeSet) {
  SplitPath(destPath_, folder_, baseName_);
  temporaryPrefix_ = TemporaryPrefix(baseName_);
}

OutputSet::~OutputSet() {
  if (!journalPending_) Abandon();
  if (lockFd_ >= 0) {
    // Removed while still held: a run that opened it meanwhile sees that the name now
    // leads elsewhere and takes the lock again (Begin).
    if (!journalPending_) ::unlink((destPath_ + std::string(LockExtension)).c_str());
    ::close(lockFd_);
  }
}

// Named as the user gave the destination: "film.BK0", not "./film.BK0".
std::string OutputSet::InFolder(std::string_view name) const {
  return destPath_.find('/') == std::string::npos ? std::string(name) : Join(folder_, name);
}

std::string OutputSet::FinalPath(std::string_view extension) const {
  return destPath_ + "." + std::string(extension);
}

std::string OutputSet::CurrentPath(std::string_view extension) const {
  for (const Written& w : written_)
    if (w.extension == extension) return InFolder(w.temporaryName);
  return FinalPath(extension);
}

bool OutputSet::IsRunFileName(std::string_view name) const {
  if (name.size() <= baseName_.size() + 1 || name.substr(0, baseName_.size()) != baseName_ ||
      name[baseName_.size()] != '.')
    return false;
  return IsRunExtension(name.substr(baseName_.size() + 1));
}

bool OutputSet::IsLeftoverName(std::string_view name) const {
  if (name.size() != temporaryPrefix_.size() + RandomDigits ||
      name.substr(0, temporaryPrefix_.size()) != temporaryPrefix_)
    return false;
  for (const char c : name.substr(temporaryPrefix_.size()))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::vector<std::string> OutputSet::FolderNames() const {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder_.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (IsRunFileName(name) || IsLeftoverName(name)) names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

std::string OutputSet::LockHolderText() const {
  char text[64] = {};
  const ssize_t n = ::pread(lockFd_, text, sizeof text - 1, 0);
  int pid = 0;
  if (n > 0 && std::sscanf(text, "pid %d", &pid) == 1 && pid > 0)
    return " (processus " + std::to_string(pid) + ")";
  return {};
}

void OutputSet::WriteHolder() {
  const std::string text = "pid " + std::to_string(::getpid()) + "\n";
  if (::ftruncate(lockFd_, 0) == 0) (void)!::pwrite(lockFd_, text.data(), text.size(), 0);
}

bool OutputSet::WriteJournal(const std::string& text) {
  if (::ftruncate(lockFd_, 0) != 0) return false;
  if (::pwrite(lockFd_, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()))
    return false;
  return ::fsync(lockFd_) == 0 || errno == EINVAL;
}

// The steps a killed run had listed but maybe not done, done again: renames of its
// temporaries that are still there, removals of earlier files. Only names of this set
// in this folder are touched, and only when the lock file is the user's own.
bool OutputSet::FinishInterruptedCommit() {
  struct stat lockStat {};
  if (::fstat(lockFd_, &lockStat) != 0 || lockStat.st_uid != ::geteuid()) return false;
  std::string text(static_cast<std::size_t>(lockStat.st_size), '\0');
  if (text.empty() ||
      ::pread(lockFd_, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()))
    return false;
  const std::size_t start = text.find('\n');
  if (start == std::string::npos ||
      text.compare(start + 1, JournalStart.size(), JournalStart) != 0 ||
      text.size() < JournalEnd.size() ||
      text.compare(text.size() - JournalEnd.size(), JournalEnd.size(), JournalEnd) != 0)
    return false;
  std::vector<std::string_view> fields;
  std::string_view rest(text);
  rest = rest.substr(start + 1 + JournalStart.size(),
                     rest.size() - start - 1 - JournalStart.size() - JournalEnd.size());
  while (!rest.empty()) {
    const std::size_t zero = rest.find('\0');
    if (zero == std::string_view::npos) return false;
    fields.push_back(rest.substr(0, zero));
    rest = rest.substr(zero + 1);
  }
  for (std::size_t i = 0; i < fields.size();) {
    if (fields[i] == "R" && i + 2 < fields.size()) {
      const std::string_view temporary = fields[i + 1], final = fields[i + 2];
      i += 3;
      if (!IsPlainName(temporary) || !IsPlainName(final) || !IsLeftoverName(temporary) ||
          !IsRunFileName(final))
        continue;
      struct stat st {};
      if (::lstat(InFolder(temporary).c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          st.st_uid == ::geteuid())
        ::rename(InFolder(temporary).c_str(), InFolder(final).c_str());
    } else if (fields[i] == "D" && i + 1 < fields.size()) {
      const std::string_view name = fields[i + 1];
      i += 2;
      if (!IsPlainName(name) || !IsRunFileName(name)) continue;
      struct stat st {};
      if (::lstat(InFolder(name).c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)))
        ::unlink(InFolder(name).c_str());
    } else {
      break;
    }
  }
  return true;
}

std::string OutputSet::Begin(const std::string& sourcePath) {
  const std::string lockPath = destPath_ + std::string(LockExtension);
  for (int attempt = 0; lockFd_ < 0; ++attempt) {
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
      return "Impossible d'écrire les fichiers de " + destPath_ + " : " + SystemReason(errno) + ".";
    struct stat held {
    }, named{};
    if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
      ::close(fd);
      return "Le verrou " + lockPath + " n'est pas un fichier ordinaire : rien n'est écrit.";
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      lockFd_ = fd;
      const std::string holder = LockHolderText();
      lockFd_ = -1;
      ::close(fd);
      return "Une autre conversion" + holder + " écrit déjà dans " + destPath_ +
             " : attendez qu'elle finisse.";
    }
    if (::lstat(lockPath.c_str(), &named) == 0 && SameFile(held, named)) {
      lockFd_ = fd;
    } else {
      ::close(fd);  // removed by the run that just ended: take the new one
      if (attempt == 10) return "Impossible de prendre le verrou " + lockPath + ".";
    }
  }

  if (FinishInterruptedCommit()) WriteHolder();

  std::vector<std::string> names = FolderNames();
  struct stat source {};
  const bool sourceKnown = !sourcePath.empty() && ::stat(sourcePath.c_str(), &source) == 0;
  struct stat lockStat {};
  if (sourceKnown && ::fstat(lockFd_, &lockStat) == 0 && SameFile(source, lockStat))
    return "La source " + sourcePath + " est le verrou de la destination : rien n'est écrit.";
  for (const std::string& name : names) {
    struct stat st {};
    if (::lstat(InFolder(name).c_str(), &st) != 0) continue;
    if (sourceKnown && SameFile(source, st))
      return "La source " + sourcePath + " est aussi un fichier de sortie (" + InFolder(name) +
             ") : rien n'est écrit.";
    // A set that replaces only its own files (dsk, sna) leaves the others to their readers.
    if (!wholeSet_ || !IsRunFileName(name)) continue;
    if (S_ISDIR(st.st_mode))
      return InFolder(name) + " est un dossier, pas un fichier : rien n'est remplacé.";
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
      return InFolder(name) + " n'est pas un fichier ordinaire : rien n'est remplacé.";
  }
  // What a killed run left: only the user's own regular files of this destination.
  for (const std::string& name : names) {
    struct stat st {};
    if (IsLeftoverName(name) && ::lstat(InFolder(name).c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        st.st_uid == ::geteuid())
      ::unlink(InFolder(name).c_str());
  }
  WriteHolder();
  return {};
}

std::vector<std::string> OutputSet::ReadOnlyFiles() const {
  std::vector<std::string> readOnly;
  const bool root = ::geteuid() == 0;
  for (const std::string& name : FolderNames()) {
    if (!IsRunFileName(name)) continue;
    const std::string path = InFolder(name);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // The superuser may write any file: a file without any write permission still
    // counts as one its owner keeps from being changed.
    const bool locked = root ? (st.st_mode & 0222) == 0
                             : ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0;
    if (locked) readOnly.push_back(path);
  }
  return readOnly;
}

bool OutputSet::Write(std::string_view extension, FilePieces pieces, LogSink& log, bool announce) {
  const std::string finalPath = FinalPath(extension);
  if (!IsRunExtension(extension)) {
    lastFailure_ = finalPath + " : extension inconnue";
    log.AddLogLine("Erreur écriture " + lastFailure_);
    return false;
  }
  std::string name;
  const int fd = CreateTemporary(folder_, temporaryPrefix_, name);
  if (fd < 0) {
    lastFailure_ = finalPath + " : " + SystemReason(errno);
    log.AddLogLine("Erreur écriture " + lastFailure_);
    return false;
  }
  if (announce) log.AddLogLine("Ecriture " + finalPath);
  int error = 0;
  if (!FillTemporary(fd, folder_, name, pieces, true, error)) {
    lastFailure_ = finalPath + " : " + SystemReason(error);
    log.AddLogLine("Erreur écriture " + lastFailure_);
    return false;
  }
  for (Written& w : written_) {
    if (w.extension == extension) {  // written again: the newer bytes count
      ::unlink(InFolder(w.temporaryName).c_str());
      w.temporaryName = name;
      return true;
    }
  }
  written_.push_back({std::string(extension), name});
  return true;
}

bool OutputSet::Commit(std::string& reason) {
  std::vector<std::string> removals;
  if (wholeSet_) {
    for (const std::string& name : FolderNames()) {
      if (!IsRunFileName(name)) continue;
      bool replaced = false;
      for (const Written& w : written_)
        replaced = replaced || name == baseName_ + "." + w.extension;
      struct stat st {};
      if (!replaced && ::lstat(InFolder(name).c_str(), &st) == 0 &&
          (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)))
        removals.push_back(name);
    }
  }
  if (lockFd_ >= 0) {
    std::string journal = "pid " + std::to_string(::getpid()) + "\n";
    journal += JournalStart;
    for (const Written& w : written_) {
      journal.append("R\0", 2);
      journal += w.temporaryName;
      journal += '\0';
      journal += baseName_ + "." + w.extension;
      journal += '\0';
    }
    for (const std::string& name : removals) {
      journal.append("D\0", 2);
      journal += name;
      journal += '\0';
    }
    journal += JournalEnd;
    if (!WriteJournal(journal)) {
      reason = "verrou " + destPath_ + std::string(LockExtension) + " : " + SystemReason(errno);
      WriteHolder();
      return false;
    }
    journalPending_ = true;
  }

  int step = 0;
  bool ok = true;
  for (const Written& w : written_) {
    if (::rename(InFolder(w.temporaryName).c_str(), FinalPath(w.extension).c_str()) != 0) {
      if (ok) reason = FinalPath(w.extension) + " : " + SystemReason(errno);
      ok = false;
      // Without a lock file there is no list for a later run to finish from.
      if (lockFd_ < 0) ::unlink(InFolder(w.temporaryName).c_str());
    }
    if (onCommitStep) onCommitStep(++step);
  }
  for (const std::string& name : removals) {
    if (::unlink(InFolder(name).c_str()) != 0 && errno != ENOENT && ok) {
      ok = false;
      reason = InFolder(name) + " : " + SystemReason(errno);
    }
    if (onCommitStep) onCommitStep(++step);
  }
  written_.clear();
  const int dir = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  if (!ok) return false;  // the list stays in the lock file for the next run
  journalPending_ = false;
  if (lockFd_ >= 0) WriteHolder();
  return true;
}

void OutputSet::Abandon() {
  for (const Written& w : written_) ::unlink(InFolder(w.temporaryName).c_str());
  written_.clear();
}

}  // namespace trameline
