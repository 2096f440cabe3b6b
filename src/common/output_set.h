#pragma once
// The files of one run as one set. Each file is written whole under a new, unique
// temporary name in the destination's folder; the set replaces the earlier run's files
// only at the end, so that a run that fails, converts nothing or is killed leaves the
// earlier files exactly as they were (docs/formats.md, "Output set").
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/log_sink.h"

namespace trameline {

// The files a run owns besides its banks ".BK<n>", by extension. An earlier run's file
// of one of these names that this run does not write is removed when the set is put in
// place. A new output of a run: its extension here and one OutputSet::Write call.
inline constexpr std::string_view RunFileExtensions[] = {"BIN", "DSK", "INF", "SNA"};

using FilePieces = std::initializer_list<std::span<const std::uint8_t>>;

// The system's reason for a failed file operation, in French ("disque plein").
std::string SystemReason(int errorNumber);

// Writes path whole through a unique temporary file in its folder, renamed over path
// once written (flushed to the disc unless `flush` is false) and closed: never a
// partial file, never through a planted link. False with the reason when it could not.
bool WriteWholeFile(const std::string& path, FilePieces pieces, std::string& reason,
                    bool flush = true);

class OutputSet {
 public:
  // destPath: the base name of the files ("out/film" for out/film.BIN ...). A set that
  // is not whole (the disc command, which only makes the .DSK again) removes nothing
  // when it is put in place.
  explicit OutputSet(std::string destPath, bool wholeSet = true);
  ~OutputSet();  // removes what was not put in place and releases the lock
  OutputSet(const OutputSet&) = delete;
  OutputSet& operator=(const OutputSet&) = delete;

  // Before anything is written: takes the lock "<dest>.lock" (a second run into the
  // same destination is refused), finishes the putting in place of a run killed in the
  // middle of it, makes sure that the source (when not empty) is none of the files of
  // the set, that none of them is a folder or another non-regular file (a whole set),
  // and removes the temporary files a killed run left. Returns "" or why the run cannot
  // go on, a French sentence.
  std::string Begin(const std::string& sourcePath);
  // The earlier run's files that the user may not write (asked about before a run).
  std::vector<std::string> ReadOnlyFiles() const;

  // Writes "<dest>.<extension>" from the pieces under a new temporary name. With
  // `announce`, logs "Ecriture %s" once the file is created. On failure logs
  // "Erreur écriture %s : <reason>", leaves no temporary and returns false.
  bool Write(std::string_view extension, FilePieces pieces, LogSink& log, bool announce = true);
  // Where the bytes of "<dest>.<extension>" are read from now: the temporary file when
  // this run wrote it, else the file itself.
  std::string CurrentPath(std::string_view extension) const;
  std::string FinalPath(std::string_view extension) const;
  const std::string& destPath() const { return destPath_; }
  bool HasWritten() const { return !written_.empty(); }
  // "<file> : <reason>" of the last Write that failed.
  const std::string& lastFailure() const { return lastFailure_; }

  // Puts the set in place: removes the earlier run's files that this set does not
  // replace (a whole set only), then renames every file into place. False with the
  // reason when that failed part way; the next Begin finishes it.
  bool Commit(std::string& reason);
  // Removes the temporary files; the earlier files stay as they were.
  void Abandon();

  // Called after each step of Commit (tests stop the process there).
  std::function<void(int step)> onCommitStep;

 private:
  struct Written {
    std::string extension;
    std::string temporaryName;  // in the destination's folder
  };
  bool IsRunFileName(std::string_view name) const;
  bool IsLeftoverName(std::string_view name) const;
  std::vector<std::string> FolderNames() const;
  std::string LockHolderText() const;
  bool FinishInterruptedCommit();
  bool WriteJournal(const std::string& text);
  void WriteHolder();
  std::string InFolder(std::string_view name) const;

  std::string destPath_;
  std::string folder_;    // "." when destPath has none
  std::string baseName_;  // destPath's last component
  std::string temporaryPrefix_;
  bool wholeSet_;
  int lockFd_ = -1;
  bool journalPending_ = false;  // a Commit failed part way: the lock file keeps its list
  std::vector<Written> written_;
  std::string lastFailure_;
};

}  // namespace trameline
