// The files of a run as one set: the earlier set stays whole until the new one is put
// in place, whatever stops the run, and nothing outside the set is touched.
#include "cpc/output_set.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace trameline {
namespace {

namespace fs = std::filesystem;

class Lines : public LogSink {
 public:
  void AddLogLine(std::string_view line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;
};

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Put(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Every entry of the folder, links by themselves, with what a regular file holds.
using Listing = std::map<std::string, std::string>;
Listing List(const fs::path& folder) {
  Listing listing;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename();
    if (entry.is_symlink()) {
      listing[name] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      listing[name] = "<folder>";
    } else {
      listing[name] = Read(entry.path());
    }
  }
  return listing;
}

// A name the temporaries of dest take (as a killed run would leave one).
std::string LeftoverLike(const std::string& dest) {
  OutputSet probe(dest);
  Lines log;
  probe.Write("BIN", {Bytes("probe")}, log);
  std::string name = probe.CurrentPath("BIN");
  probe.Abandon();
  return name.replace(name.size() - 8, 8, "0badc0de");
}

class OutputSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "trameline-set-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    dest_ = (folder_ / "film").string();
  }
  void TearDown() override { fs::remove_all(folder_); }

  // An earlier run with eight banks and a disc, beside the user's own files.
  Listing PutEarlierRun() {
    for (const char* ext :
         {"BIN", "DSK", "INF", "BK0", "BK1", "BK2", "BK3", "BK4", "BK5", "BK6", "BK7"})
      Put(dest_ + "." + ext, std::string("old ") + ext);
    Put(folder_ / "film.avi", "the user's video");
    Put(folder_ / "film.gif", "a replay");
    Put(folder_ / "film.BK007", "not a bank name");
    Put(folder_ / "other.BK0", "another destination");
    return List(folder_);
  }
  // The new set: a program image and five banks, no disc.
  void WriteNewSet(OutputSet& set, Lines& log) {
    ASSERT_TRUE(set.Write("BIN", {Bytes("new BIN")}, log));
    for (int n = 0; n < 5; ++n)
      ASSERT_TRUE(set.Write("BK" + std::to_string(n),
                            {Bytes("new "), Bytes("BK" + std::to_string(n))}, log));
  }
  static Listing NewRun(Listing listing) {
    for (const char* ext :
         {"BIN", "DSK", "INF", "BK0", "BK1", "BK2", "BK3", "BK4", "BK5", "BK6", "BK7"})
      listing.erase(std::string("film.") + ext);
    listing["film.BIN"] = "new BIN";
    for (int n = 0; n < 5; ++n)
      listing["film.BK" + std::to_string(n)] = "new BK" + std::to_string(n);
    return listing;
  }

  fs::path folder_;
  std::string dest_;
};

TEST_F(OutputSetTest, PutInPlaceItReplacesTheWholeEarlierSetAndNothingElse) {
  const Listing before = PutEarlierRun();
  Lines log;
  {
    OutputSet set(dest_);
    ASSERT_EQ(set.Begin(""), "");
    WriteNewSet(set, log);
    // Until the end the earlier files are all there, the new ones under other names.
    Listing during = List(folder_);
    during.erase("film.lock");
    for (const auto& [name, bytes] : before) EXPECT_EQ(during[name], bytes) << name;
    EXPECT_EQ(during.size(), before.size() + 6);
    EXPECT_EQ(Read(set.CurrentPath("BK3")), "new BK3");
    EXPECT_EQ(set.CurrentPath("DSK"), dest_ + ".DSK");
    std::string reason;
    ASSERT_TRUE(set.Commit(reason)) << reason;
  }
  EXPECT_EQ(List(folder_), NewRun(before));  // the lock file goes too
  EXPECT_EQ(log.lines.front(), "Ecriture " + dest_ + ".BIN");
  EXPECT_EQ(log.lines.size(), 6u);
}

TEST_F(OutputSetTest, ASetNotPutInPlaceLeavesTheEarlierOneAsItWas) {
  const Listing before = PutEarlierRun();
  for (const bool abandon : {true, false}) {
    {
      Lines log;
      OutputSet set(dest_);
      ASSERT_EQ(set.Begin(""), "");
      WriteNewSet(set, log);
      if (abandon) set.Abandon();  // else destroyed without a commit
    }
    EXPECT_EQ(List(folder_), before) << (abandon ? "abandoned" : "destroyed");
  }
}

TEST_F(OutputSetTest, ASecondSetOfTheSameDestinationIsRefusedWhileTheFirstHoldsIt) {
  auto first = std::make_unique<OutputSet>(dest_);
  ASSERT_EQ(first->Begin(""), "");
  OutputSet second(dest_);
  EXPECT_EQ(second.Begin(""), "Une autre conversion (processus " + std::to_string(getpid()) +
                                  ") écrit déjà dans " + dest_ + " : attendez qu'elle finisse.");
  OutputSet elsewhere((folder_ / "other").string());
  EXPECT_EQ(elsewhere.Begin(""), "");
  first.reset();
  EXPECT_FALSE(fs::exists(dest_ + ".lock"));
  OutputSet third(dest_);
  EXPECT_EQ(third.Begin(""), "");
}

TEST_F(OutputSetTest, TheSourceIsNeverOneOfTheFilesOfTheSet) {
  struct Case {
    const char* why;
    std::string source;
    void (*make)(const std::string& source, const std::string& dest);  // or null
  };
  const Case cases[] = {
      {"a bank", dest_ + ".BK0", nullptr},
      {"the program image", dest_ + ".BIN", nullptr},
      {"the disc image", dest_ + ".DSK", nullptr},
      {"a bank of an earlier, longer run", dest_ + ".BK7", nullptr},
      {"a hard link to a bank", (folder_ / "video.avi").string(),
       [](const std::string& s, const std::string& d) { fs::create_hard_link(d + ".BK2", s); }},
      {"a symbolic link to the program image", (folder_ / "link.avi").string(),
       [](const std::string& s, const std::string& d) { fs::create_symlink(d + ".BIN", s); }},
      {"a temporary a killed run left", LeftoverLike(dest_),
       [](const std::string& s, const std::string&) { Put(s, "a video"); }},
  };
  const Listing before = PutEarlierRun();
  for (const Case& c : cases) {
    if (c.make) c.make(c.source, dest_);
    OutputSet set(dest_);
    const std::string refusal = set.Begin(c.source);
    EXPECT_EQ(refusal.rfind("La source " + c.source + " est aussi un fichier de sortie (", 0), 0u)
        << c.why << ": " << refusal;
    EXPECT_TRUE(fs::exists(c.source)) << c.why;
    if (c.make) fs::remove(c.source);
  }
  EXPECT_EQ(List(folder_), before);
}

TEST_F(OutputSetTest, AFolderOrADeviceWhereAFileOfTheSetGoesIsRefusedAndLeftAlone) {
  for (const char* ext : {"BK0", "BK12", "DSK", "SNA"}) {
    const std::string path = dest_ + "." + ext;
    fs::create_directory(path);
    OutputSet set(dest_);
    EXPECT_EQ(set.Begin(""), path + " est un dossier, pas un fichier : rien n'est remplacé.");
    EXPECT_TRUE(fs::is_directory(path));
    fs::remove(path);
  }
  ASSERT_EQ(mkfifo((dest_ + ".BIN").c_str(), 0600), 0);
  OutputSet set(dest_);
  EXPECT_EQ(set.Begin(""), dest_ + ".BIN n'est pas un fichier ordinaire : rien n'est remplacé.");
}

// Another user plants symbolic links at the names a run would write through (the
// earlier fixed temporaries, the outputs, a name a leftover would have): nothing is
// written or removed through them.
TEST_F(OutputSetTest, PlantedSymbolicLinksAreNeverFollowed) {
  const fs::path victim = folder_ / "victim";
  Put(victim, "precious");
  const std::string leftoverName = LeftoverLike(dest_);
  for (const std::string& name : {dest_ + ".BIN.tmp", dest_ + ".BK0.tmp", dest_ + ".DSK.part",
                                  dest_ + ".BIN", dest_ + ".BK1", dest_ + ".DSK", leftoverName})
    fs::create_symlink(victim, name);
  Lines log;
  {
    OutputSet set(dest_);
    ASSERT_EQ(set.Begin(""), "");
    WriteNewSet(set, log);
    std::string reason;
    ASSERT_TRUE(set.Commit(reason)) << reason;
  }
  EXPECT_EQ(Read(victim), "precious");
  EXPECT_FALSE(fs::is_symlink(dest_ + ".BIN"));
  EXPECT_EQ(Read(dest_ + ".BIN"), "new BIN");
  EXPECT_FALSE(
      fs::exists(fs::symlink_status(dest_ + ".DSK")));  // an earlier file: removed, the link only
  EXPECT_TRUE(fs::is_symlink(dest_ + ".BK0.tmp"));      // not a name of the set
  EXPECT_TRUE(fs::is_symlink(leftoverName));            // not a regular file of the user's
}

TEST_F(OutputSetTest, ReadOnlyEarlierFilesAreListedForTheQuestion) {
  PutEarlierRun();
  fs::permissions(dest_ + ".BK2", fs::perms::owner_read | fs::perms::group_read);
  fs::permissions(dest_ + ".DSK", fs::perms::owner_read);
  fs::permissions(folder_ / "film.avi", fs::perms::owner_read);  // not a file of the set
  OutputSet set(dest_);
  std::vector<std::string> readOnly = set.ReadOnlyFiles();
  std::sort(readOnly.begin(), readOnly.end());
  EXPECT_EQ(readOnly, (std::vector<std::string>{dest_ + ".BK2", dest_ + ".DSK"}));
}

TEST_F(OutputSetTest, OnlyTheFilesOfARunCanBeWritten) {
  OutputSet set(dest_);
  Lines log;
  for (const char* ext : {"BIN", "BK0", "BK199", "DSK", "INF", "SNA"})
    EXPECT_TRUE(set.Write(ext, {Bytes("x")}, log)) << ext;
  for (const char* ext : {"AVI", "BK", "BK01", "bin", "BKx"})
    EXPECT_FALSE(set.Write(ext, {Bytes("x")}, log)) << ext;
  EXPECT_EQ(log.lines.back(), "Erreur écriture " + dest_ + ".BKx : extension inconnue");
}

// A run killed while its set is put in place (after each rename or removal), or just
// before: the next set of the destination finds either the earlier set whole or
// finishes the new one, and no temporary stays.
TEST_F(OutputSetTest, KilledWhilePutInPlaceTheNextSetFinishesIt) {
  for (int killAt = 0; killAt <= 14; ++killAt) {
    SCOPED_TRACE("killed at step " + std::to_string(killAt));
    for (const auto& entry : fs::directory_iterator(folder_)) fs::remove_all(entry.path());
    const Listing before = PutEarlierRun();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      Lines log;
      OutputSet set(dest_);
      if (!set.Begin("").empty()) _exit(2);
      WriteNewSet(set, log);
      if (killAt == 0) raise(SIGKILL);
      set.onCommitStep = [killAt](int step) {
        if (step == killAt) raise(SIGKILL);
      };
      std::string reason;
      _exit(set.Commit(reason) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // 6 renames, then 5 removals (DSK, INF, BK5, BK6, BK7): from step 11 on the run
    // ends by itself.
    const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    ASSERT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
    // Cut short between its first rename and its end, the set is a mix the readers name.
    EXPECT_EQ(HalfPlacedSet(dest_), killAt >= 1 && killAt <= 11);
    {
      OutputSet next(dest_);
      ASSERT_EQ(next.Begin(""), "");
    }
    EXPECT_FALSE(HalfPlacedSet(dest_));
    EXPECT_EQ(List(folder_), killAt == 0 ? before : NewRun(before));
  }
}

// Killed between its renames, then a listed temporary removed by hand: no later set
// can finish it. A set of one file (dsk, sna) refuses the mix; a whole set replaces it,
// and until then the lock keeps saying it is a mix.
TEST_F(OutputSetTest, AMixThatCannotBeFinishedIsRefusedByASetOfOneFile) {
  PutEarlierRun();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Lines log;
    OutputSet set(dest_);
    if (!set.Begin("").empty()) _exit(2);
    WriteNewSet(set, log);
    set.onCommitStep = [](int step) {
      if (step == 2) raise(SIGKILL);
    };
    std::string reason;
    _exit(set.Commit(reason) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  for (const auto& [name, bytes] : List(folder_))
    if (name.rfind(".trameline-", 0) == 0) fs::remove(folder_ / name);

  for (const char* only : {"SNA", "DSK"}) {
    OutputSet disc(dest_, only);
    const std::string said = disc.Begin("");
    EXPECT_NE(said.find("mêlent deux conversions"), std::string::npos) << only << ": " << said;
  }
  EXPECT_TRUE(HalfPlacedSet(dest_));
  {
    OutputSet abandoned(dest_);
    ASSERT_EQ(abandoned.Begin(""), "");
  }
  EXPECT_TRUE(HalfPlacedSet(dest_));
  Lines log;
  OutputSet whole(dest_);
  ASSERT_EQ(whole.Begin(""), "");
  WriteNewSet(whole, log);
  std::string reason;
  ASSERT_TRUE(whole.Commit(reason)) << reason;
  EXPECT_FALSE(HalfPlacedSet(dest_));
}

// A rename that can never work (here a folder put where a file goes after the checks):
// failing on the first file keeps the earlier set; failing later leaves a mix that is
// named as one. Neither leaves a temporary behind.
TEST_F(OutputSetTest, ACommitThatCannotFinishLeavesNoTemporary) {
  struct Case {
    const char* blocked;
    CommitFailure left;
  };
  for (const Case c :
       {Case{"BIN", CommitFailure::EarlierKept}, Case{"BK3", CommitFailure::Mixed}}) {
    SCOPED_TRACE(c.blocked);
    for (const auto& entry : fs::directory_iterator(folder_)) fs::remove_all(entry.path());
    const Listing before = PutEarlierRun();
    Lines log;
    OutputSet set(dest_);
    ASSERT_EQ(set.Begin(""), "");
    WriteNewSet(set, log);
    const std::string blocked = dest_ + "." + c.blocked;
    fs::remove(blocked);
    fs::create_directories(blocked + "/inside");
    std::string reason;
    EXPECT_FALSE(set.Commit(reason));
    EXPECT_EQ(set.commitFailure(), c.left);
    EXPECT_NE(reason.find(blocked), std::string::npos) << reason;
    for (const auto& entry : fs::directory_iterator(folder_))
      EXPECT_NE(entry.path().filename().string().rfind(".trameline-", 0), 0u) << entry.path();
    EXPECT_EQ(HalfPlacedSet(dest_), c.left == CommitFailure::Mixed);
    if (c.left == CommitFailure::EarlierKept) {
      Listing expected = before;
      expected[std::string("film.") + c.blocked] = "<folder>";
      expected.erase("film.lock");
      Listing now = List(folder_);
      now.erase("film.lock");
      EXPECT_EQ(now, expected);
    }
  }
}

// Neither a lock file of 4 GB (sparse) nor one grown past any list of steps is read whole.
TEST_F(OutputSetTest, AHugeLockFileIsNeverReadWhole) {
  const std::string lock = dest_ + ".lock";
  { std::ofstream(lock) << "pid 1\n"; }
  fs::resize_file(lock, std::uint64_t{4} << 30);
  EXPECT_FALSE(HalfPlacedSet(dest_));
  OutputSet set(dest_);
  EXPECT_EQ(set.Begin(""), "");
}

// Under a file-size limit the write fails with the usual reason and leaves nothing; the
// process is not ended by the system's signal.
TEST_F(OutputSetTest, AFileSizeLimitIsAWriteError) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TreatFileSizeLimitAsWriteError();
    const rlimit limit{4096, 4096};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
    Lines log;
    OutputSet set(dest_);
    if (!set.Begin("").empty()) _exit(4);
    const std::string big(10000, 'x');
    if (set.Write("BK0", {Bytes(big)}, log)) _exit(5);
    if (log.lines.empty() ||
        log.lines.back() != "Erreur écriture " + dest_ + ".BK0 : fichier trop grand")
      _exit(6);
    set.Abandon();
    for (const auto& entry : fs::directory_iterator(folder_))
      if (entry.path().filename().string().rfind(".trameline-", 0) == 0) _exit(7);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// In a shared folder with the sticky bit, another user's file of the set cannot be
// renamed over: the set is refused before anything is converted. Needs the superuser to
// act as two users.
TEST_F(OutputSetTest, AnotherUsersFileInAStickyFolderIsRefusedAtTheStart) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs to run as root to act as another user";
  fs::permissions(folder_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const fs::path shared = folder_ / "shared";
  fs::create_directory(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const std::string dest = (shared / "film").string();
  Put(dest + ".BIN", "root's program");
  ASSERT_EQ(::chmod((dest + ".BIN").c_str(), 0666), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(3);
    {
      OutputSet whole(dest);
      if (whole.Begin("").find(dest + ".BIN appartient à un autre utilisateur") != 0) _exit(4);
    }
    OutputSet disc(dest, "DSK");  // replaces only its own file
    const std::string said = disc.Begin("");
    if (!said.empty()) {
      std::fprintf(stderr, "%s\n", said.c_str());
      _exit(5);
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Read(dest + ".BIN"), "root's program");
}

}  // namespace
}  // namespace trameline
