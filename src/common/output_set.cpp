#include "common/output_set.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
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
// The longest list a run writes: 204 files renamed (with their inode numbers) and as
// many removed, each name at most 255 bytes, is under 120 KB. A larger lock file is no
// list of ours and is never read whole.
constexpr std::size_t JournalMaxSize = 256 * 1024;

std::uint64_t NameHash(std::string_view name) {
  std::uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a
  for (const char c : name) {
    // The cast gives bytes above 0x7F the same hash whether char is signed or not; the hash ends
    // up in file names that later runs must recognise.
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  return hash;
}

// Fixed width, filled from the right: Hex(0x1f, 4) gives "001f". Higher digits are dropped, so a
// temporary's 8 digits hold the low 32 bits of the random number.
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
    folder.assign(1, '.');
    name = path;
  } else {
    folder = slash == 0 ? std::string("/") : path.substr(0, slash);
    name = path.substr(slash + 1);
  }
}

std::string Join(const std::string& folder, std::string_view name) {
  std::string path = folder;
  // The root folder already ends with a slash and gets no second one.
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

// write may take only part of the data, so the loop goes on from where it stopped. On false, errno
// still holds the reason for the caller.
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
    // Only a name already taken is worth another draw; other errors return -1 at once with errno
    // untouched.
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
    // After a failure the remaining pieces are skipped, so errno keeps the first cause.
    if (ok && !WriteAll(fd, piece.data(), piece.size())) ok = false;
  }
  // EINVAL means that the descriptor does not support fsync, which is not counted as a failed
  // write.
  if (ok && flush && ::fsync(fd) != 0 && errno != EINVAL) ok = false;
  // Saved before close and unlink can change errno.
  if (!ok) error = errno;
  // The descriptor is closed on every path, but a close error is reported only when nothing failed
  // earlier.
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

// "BK" and one to nine digits without a leading zero: "BK0" and "BK12" pass, "BK" and "BK01" do
// not.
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

// Device and inode together identify a file, so two paths or hard links to it compare equal.
bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// In a folder with the sticky bit (a shared /tmp) only the owner of a file or of the
// folder, or the superuser, may rename over it or remove it.
bool MayReplace(const struct stat& folder, const struct stat& file) {
  if ((folder.st_mode & S_ISVTX) == 0) return true;
  const uid_t me = ::geteuid();
  return me == 0 || file.st_uid == me || folder.st_uid == me;
}

// A rename that failed for one of these reasons may work when tried again later (more
// room on the disc); any other will fail the same way.
bool MayWorkLater(int error) {
  return error == ENOSPC || error == EDQUOT || error == EIO || error == EBUSY || error == ENOMEM ||
         error == EINTR || error == EAGAIN;
}

// Names from the lock file's list are joined to the folder; without a slash or dot name they
// cannot lead out of it.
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

void TreatFileSizeLimitAsWriteError() {
  std::signal(SIGXFSZ, SIG_IGN);
}

bool WriteWholeFile(const std::string& path, FilePieces pieces, std::string& reason, bool flush) {
  std::string folder, name;
  SplitPath(path, folder, name);
  int error = 0;
  // The temporary lies in the target's own folder because rename cannot cross file systems. The
  // rename swaps the name in one step, so a reader finds either the old file or the complete new
  // one.
  const std::string temporary = WriteTemporary(folder, TemporaryPrefix(name), pieces, flush, error);
  if (temporary.empty()) {
    reason = SystemReason(error);
    return false;
  }
  if (::rename(Join(folder, temporary).c_str(), path.c_str()) != 0) {
    // Read before the unlink below, which may change errno.
    reason = SystemReason(errno);
    ::unlink(Join(folder, temporary).c_str());
    return false;
  }
  return true;
}

OutputSet::OutputSet(std::string destPath, bool wholeSet)
    : destPath_(std::move(destPath)), wholeSet_(wholeSet) {
  SplitPath(destPath_, folder_, baseName_);
  // The hash covers the base name without extension, so the temporaries of the whole set share one
  // prefix and IsLeftoverName finds them all.
  temporaryPrefix_ = TemporaryPrefix(baseName_);
}

OutputSet::OutputSet(std::string destPath, std::string_view onlyExtension)
    : OutputSet(std::move(destPath), false) {
  onlyExtension_ = onlyExtension;
}

OutputSet::~OutputSet() {
  // With a list pending, both the temporaries and the lock file stay on disk, since the next Begin
  // needs them to finish the commit.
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
  // The extension is appended, not substituted: destination "a.b" gives "a.b.BK0".
  return destPath_ + "." + std::string(extension);
}

// Until Commit, the new bytes of a written extension exist only under the temporary name; the
// final path may still hold an earlier run's file.
std::string OutputSet::CurrentPath(std::string_view extension) const {
  for (const Written& w : written_)
    if (w.extension == extension) return InFolder(w.temporaryName);
  return FinalPath(extension);
}

// For base name "film", "film.BK3" matches but "film2.BK0" and "film." do not.
bool OutputSet::IsRunFileName(std::string_view name) const {
  if (name.size() <= baseName_.size() + 1 || name.substr(0, baseName_.size()) != baseName_ ||
      name[baseName_.size()] != '.')
    return false;
  return IsRunExtension(name.substr(baseName_.size() + 1));
}

// The exact length and lowercase hex digits mirror what CreateTemporary makes, as matching files
// may be deleted by Begin.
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
  // A folder that cannot be opened looks the same to the callers as one without matching names.
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    // Copied into a string because the next readdir may overwrite the entry.
    if (IsRunFileName(name) || IsLeftoverName(name)) names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

std::string OutputSet::LockHolderText() const {
  // Zero-filled and read one byte short, so sscanf finds a terminated string.
  char text[64] = {};
  const ssize_t n = ::pread(lockFd_, text, sizeof text - 1, 0);
  int pid = 0;
  if (n > 0 && std::sscanf(text, "pid %d", &pid) == 1 && pid > 0)
    return " (processus " + std::to_string(pid) + ")";
  return {};
}

// Truncating also erases a step list, so call it only once the list is done with. A failed write
// is ignored: the number only serves the message another run shows.
void OutputSet::WriteHolder() {
  const std::string text = "pid " + std::to_string(::getpid()) + "\n";
  if (::ftruncate(lockFd_, 0) == 0) (void)!::pwrite(lockFd_, text.data(), text.size(), 0);
}

bool OutputSet::WriteJournal(const std::string& text) {
  if (::ftruncate(lockFd_, 0) != 0) return false;
  if (::pwrite(lockFd_, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()))
    return false;
  // The list has to be on disk before the first rename, or a crash could leave half a set with
  // nothing to finish it from.
  return ::fsync(lockFd_) == 0 || errno == EINVAL;
}

namespace {

// The list of steps the lock file holds, when it holds a whole one: the fields between
// "commit\0" and "end\0". False for a lock without a list, cut short or too large.
bool ReadJournal(int fd, std::string& text, std::vector<std::string_view>& fields) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
      static_cast<std::uint64_t>(st.st_size) > JournalMaxSize)
    return false;
  text.assign(static_cast<std::size_t>(st.st_size), '\0');
  if (::pread(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) return false;
  const std::size_t start = text.find('\n');
  if (start == std::string::npos ||
      text.compare(start + 1, JournalStart.size(), JournalStart) != 0 ||
      text.size() < start + 1 + JournalStart.size() + JournalEnd.size() ||
      text.compare(text.size() - JournalEnd.size(), JournalEnd.size(), JournalEnd) != 0)
    return false;
  std::string_view rest(text);
  rest = rest.substr(start + 1 + JournalStart.size(),
                     rest.size() - start - 1 - JournalStart.size() - JournalEnd.size());
  fields.clear();
  while (!rest.empty()) {
    const std::size_t zero = rest.find('\0');
    if (zero == std::string_view::npos) return false;
    fields.push_back(rest.substr(0, zero));
    rest = rest.substr(zero + 1);
  }
  return true;
}

bool ParseInode(std::string_view digits, std::uint64_t& inode) {
  if (digits.empty() || digits.size() > 20) return false;
  inode = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    inode = inode * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

}  // namespace

bool HalfPlacedSet(const std::string& destPath) {
  const int fd = ::open((destPath + std::string(LockExtension)).c_str(),
                        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  std::string text;
  std::vector<std::string_view> fields;
  const bool listed = ReadJournal(fd, text, fields);
  ::close(fd);
  return listed;
}

std::string HalfPlacedText(const std::string& destPath) {
  return "the files of " + destPath +
         " are a mix of two conversions: the last one was cut short while it put its files in "
         "place (" +
         destPath + std::string(LockExtension) + " lists what is left); trameline dsk " + destPath +
         " finishes it when it can, else convert again";
}

// The steps a killed run had listed but maybe not done, done again: renames of its
// temporaries that are still there, removals of earlier files. Only names of this set
// in this folder are touched, and only when the lock file is the user's own. A listed
// temporary that is gone while its final name holds another file (removed by hand, or
// by a commit that could not rename it) leaves the set a mix of two runs.
OutputSet::Interrupted OutputSet::FinishInterruptedCommit(std::string& text) {
  struct stat lockStat {};
  if (::fstat(lockFd_, &lockStat) != 0 || lockStat.st_uid != ::geteuid()) return Interrupted::None;
  std::vector<std::string_view> fields;
  if (!ReadJournal(lockFd_, text, fields)) return Interrupted::None;
  bool lost = false;
  for (std::size_t i = 0; i < fields.size();) {
    if (fields[i] == "R" && i + 2 < fields.size()) {
      const std::string_view temporary = fields[i + 1], final = fields[i + 2];
      i += 3;
      std::uint64_t inode = 0;
      const bool identified =
          i + 1 < fields.size() && fields[i] == "I" && ParseInode(fields[i + 1], inode);
      if (identified) i += 2;
      if (!IsPlainName(temporary) || !IsPlainName(final) || !IsLeftoverName(temporary) ||
          !IsRunFileName(final))
        continue;
      struct stat st {};
      if (::lstat(InFolder(temporary).c_str(), &st) == 0) {
        if (S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            ::rename(InFolder(temporary).c_str(), InFolder(final).c_str()) != 0)
          lost = true;
      } else if (identified && (::lstat(InFolder(final).c_str(), &st) != 0 ||
                                static_cast<std::uint64_t>(st.st_ino) != inode)) {
        lost = true;
      }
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
  return lost ? Interrupted::Mixed : Interrupted::Finished;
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

  std::string journal;
  const Interrupted interrupted = FinishInterruptedCommit(journal);
  if (interrupted == Interrupted::Mixed) {
    // The list stays in the lock file until a whole set replaces the mix, so that the
    // readers of the files keep naming it.
    journalPending_ = true;
    beganMixed_ = true;
    if (!wholeSet_)
      return "Les fichiers de " + destPath_ +
             " mêlent deux conversions (la mise en place de la dernière a été interrompue et "
             "un de ses fichiers manque) : convertissez à nouveau, rien n'est écrit.";
  } else if (interrupted == Interrupted::Finished) {
    WriteHolder();
  }

  std::vector<std::string> names = FolderNames();
  struct stat source {};
  const bool sourceKnown = !sourcePath.empty() && ::stat(sourcePath.c_str(), &source) == 0;
  struct stat lockStat {};
  if (sourceKnown && ::fstat(lockFd_, &lockStat) == 0 && SameFile(source, lockStat))
    return "La source " + sourcePath + " est le verrou de la destination : rien n'est écrit.";
  struct stat folderStat {};
  const bool folderKnown = ::stat(folder_.c_str(), &folderStat) == 0;
  for (const std::string& name : names) {
    struct stat st {};
    if (::lstat(InFolder(name).c_str(), &st) != 0) continue;
    if (sourceKnown && SameFile(source, st))
      return "La source " + sourcePath + " est aussi un fichier de sortie (" + InFolder(name) +
             ") : rien n'est écrit.";
    // A set that replaces only its own file (dsk, sna) leaves the others to their readers.
    if (!IsRunFileName(name) || (!wholeSet_ && name != baseName_ + "." + onlyExtension_)) continue;
    if (S_ISDIR(st.st_mode))
      return InFolder(name) + " est un dossier, pas un fichier : rien n'est remplacé.";
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
      return InFolder(name) + " n'est pas un fichier ordinaire : rien n'est remplacé.";
    // Seen now rather than when the set is put in place, after the whole conversion.
    if (folderKnown && !MayReplace(folderStat, st))
      return InFolder(name) +
             " appartient à un autre utilisateur dans un dossier partagé (sticky) : il ne peut "
             "pas être remplacé, rien n'est écrit.";
  }
  // What a killed run left: only the user's own regular files of this destination.
  for (const std::string& name : names) {
    struct stat st {};
    if (IsLeftoverName(name) && ::lstat(InFolder(name).c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        st.st_uid == ::geteuid())
      ::unlink(InFolder(name).c_str());
  }
  if (beganMixed_) {
    // The list stays, under this run's process number.
    (void)WriteJournal("pid " + std::to_string(::getpid()) + journal.substr(journal.find('\n')));
  } else {
    WriteHolder();
  }
  return {};
}

// Rename needs permission on the folder, not on the file it replaces, so Commit alone would not
// stop at a write-protected file.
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
  struct stat st {};
  const std::uint64_t inode = ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_ino) : 0;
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
      w.inode = inode;
      return true;
    }
  }
  written_.push_back({std::string(extension), name, inode});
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
      if (w.inode != 0) {
        journal.append("I\0", 2);
        journal += std::to_string(w.inode);
        journal += '\0';
      }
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
  int placed = 0;
  bool ok = true;
  commitFailure_ = CommitFailure::None;
  for (std::size_t k = 0; k < written_.size(); ++k) {
    const Written& w = written_[k];
    if (::rename(InFolder(w.temporaryName).c_str(), FinalPath(w.extension).c_str()) == 0) {
      ++placed;
    } else {
      const int error = errno;
      if (ok) reason = FinalPath(w.extension) + " : " + SystemReason(error);
      ok = false;
      if (placed == 0 && !MayWorkLater(error)) {
        // Nothing is in place yet and trying again would fail the same way: the earlier
        // files stay as they were, and no temporary is left.
        Abandon();
        commitFailure_ = CommitFailure::EarlierKept;
        if (!beganMixed_ && lockFd_ >= 0) {
          WriteHolder();
          journalPending_ = false;
        }
        return false;
      }
      // Without a lock file there is no list for a later run to finish from, and a
      // rename that cannot work later would only leave its temporary behind.
      if (lockFd_ < 0 || !MayWorkLater(error)) {
        ::unlink(InFolder(w.temporaryName).c_str());
        commitFailure_ = CommitFailure::Mixed;
      } else if (commitFailure_ == CommitFailure::None) {
        commitFailure_ = CommitFailure::Finishable;
      }
    }
    if (onCommitStep) onCommitStep(++step);
  }
  for (const std::string& name : removals) {
    if (::unlink(InFolder(name).c_str()) != 0 && errno != ENOENT) {
      if (ok) reason = InFolder(name) + " : " + SystemReason(errno);
      ok = false;
      if (commitFailure_ == CommitFailure::None) commitFailure_ = CommitFailure::Finishable;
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
  beganMixed_ = false;
  if (lockFd_ >= 0) WriteHolder();
  return true;
}

// Drops what was written and not committed; final files are untouched, and a second call finds
// nothing to do.
void OutputSet::Abandon() {
  for (const Written& w : written_) ::unlink(InFolder(w.temporaryName).c_str());
  written_.clear();
}

}  // namespace trameline
