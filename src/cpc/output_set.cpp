#include "cpc/output_set.h"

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

bool IsPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

}  // namespace

OutputSet::OutputSet(std::string destPath, bool wholeSet)
    : destPath_(std::move(destPath)), wholeSet_(wholeSet) {
  SplitPath(destPath_, folder_, baseName_);
  temporaryPrefix_ = TemporaryPrefix(baseName_);
}

OutputSet::OutputSet(std::string destPath, std::string_view onlyExtension)
    : OutputSet(std::move(destPath), false) {
  onlyExtension_ = onlyExtension;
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
  return destPath_.find('/') == std::string::npos ? std::string(name) : PathInFolder(folder_, name);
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
  return IsTemporaryName(name, temporaryPrefix_);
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

void OutputSet::Abandon() {
  for (const Written& w : written_) ::unlink(InFolder(w.temporaryName).c_str());
  written_.clear();
}

}  // namespace trameline
