#pragma once
// The files of one run as one set: the CPC's files of a destination (program, banks,
// disc image, snapshot) and its notes. Each file is written whole under a new, unique
// temporary name in the destination's folder (common/whole_file.h); the set replaces
// the earlier run's files only at the end, so that a run that fails, converts nothing
// or is killed leaves the earlier files exactly as they were (docs/formats.md, "Output
// set").
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/log_sink.h"
#include "common/whole_file.h"

namespace trameline {

// The files a run owns besides its banks ".BK<n>", by extension. An earlier run's file
// of one of these names that this run does not write is removed when the set is put in
// place. A new output of a run: its extension here and one OutputSet::Write call.
inline constexpr std::string_view RunFileExtensions[] = {"BIN", "DSK", "INF", "SNA"};

// Whether the lock file of destPath lists the steps of a set put in place only in part
// (a run killed between its renames, or one that could not finish them): the files
// there are then a mix of two runs. Reads at most a bounded part of the lock.
bool HalfPlacedSet(const std::string& destPath);
// What the readers of such a set say, in the command line's English.
std::string HalfPlacedText(const std::string& destPath);

// How a Commit that failed left the destination.
enum class CommitFailure {
  None,
  Finishable,   // the list stays in the lock file: the next set finishes putting it in place
  EarlierKept,  // nothing was put in place: the earlier files are as they were
  Mixed,        // a file could not be put in place and never will: the set is a mix
};

class OutputSet {
 public:
  // destPath: the base name of the files ("out/film" for out/film.BIN ...). A set that
  // is not whole (the disc command, which only makes the .DSK again) removes nothing
  // when it is put in place.
  explicit OutputSet(std::string destPath, bool wholeSet = true);
  // A set of the one file "<dest>.<onlyExtension>" (dsk, sna): only that file is
  // checked (a folder or another user's file in a shared folder there is refused).
  OutputSet(std::string destPath, std::string_view onlyExtension);
  // A literal extension would otherwise take the bool above.
  OutputSet(std::string destPath, const char* onlyExtension)
      : OutputSet(std::move(destPath), std::string_view(onlyExtension)) {}
  ~OutputSet();  // removes what was not put in place and releases the lock
  OutputSet(const OutputSet&) = delete;
  OutputSet& operator=(const OutputSet&) = delete;

  // Before anything is written: takes the lock "<dest>.lock" (a second run into the
  // same destination is refused), finishes the putting in place of a run killed in the
  // middle of it (a set of one file is refused when that run's files are left mixed),
  // makes sure that the source (when not empty) is none of the files of the set, that
  // none of the files it replaces is a folder, another non-regular file or, in a shared
  // folder with the sticky bit, another user's file it could not rename over, and
  // removes the temporary files a killed run left. Returns "" or why the run cannot go
  // on, a French sentence.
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

  // Puts the set in place: renames every file into place, then removes the earlier
  // run's files that this set does not replace (a whole set only). False with the
  // reason when that failed; commitFailure() says what it left.
  bool Commit(std::string& reason);
  CommitFailure commitFailure() const { return commitFailure_; }
  // Removes the temporary files; the earlier files stay as they were.
  void Abandon();

  // Called after each step of Commit (tests stop the process there).
  std::function<void(int step)> onCommitStep;

 private:
  struct Written {
    std::string extension;
    std::string temporaryName;  // in the destination's folder
    std::uint64_t inode = 0;    // listed with the rename: tells a rename done from one lost
  };
  enum class Interrupted { None, Finished, Mixed };
  bool IsRunFileName(std::string_view name) const;
  bool IsLeftoverName(std::string_view name) const;
  std::vector<std::string> FolderNames() const;
  std::string LockHolderText() const;
  Interrupted FinishInterruptedCommit(std::string& journal);
  bool WriteJournal(const std::string& text);
  void WriteHolder();
  std::string InFolder(std::string_view name) const;

  std::string destPath_;
  std::string folder_;    // "." when destPath has none
  std::string baseName_;  // destPath's last component
  std::string temporaryPrefix_;
  bool wholeSet_;
  std::string onlyExtension_;  // of a set of one file
  bool beganMixed_ = false;    // Begin found the files a mix of two runs
  CommitFailure commitFailure_ = CommitFailure::None;
  int lockFd_ = -1;
  bool journalPending_ = false;  // a Commit failed part way: the lock file keeps its list
  std::vector<Written> written_;
  std::string lastFailure_;
};

}  // namespace trameline
