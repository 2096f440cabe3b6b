// <dest>.SNA at the end of a run: written behind the disc image when the host gives the
// machine model, left out when asked, and never left half-made.
#include "run/run_snapshot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "model/snapshot_source.h"
#include "run/conversion_driver.h"
#include "support/file_bytes.h"
#include "support/log_recorder.h"
#include "support/recording_host.h"
#include "support/test_clips.h"
#include "video/ffmpeg_video_input.h"

namespace trameline {
namespace {

namespace fs = std::filesystem;

// The two write flags go into the state; snapshotWritten is what must follow. The last row asks
// for a snapshot but no disc image and gets neither.
struct RunCase {
  const char* why;
  bool writeDiscImage;
  bool writeSnapshot;
  bool snapshotWritten;
};

TEST(RunSnapshot, ARunWritesItBehindItsDiscImageUnlessAskedNot) {
  const RunCase cases[] = {
      {"default", true, true, true},
      {"--no-sna", true, false, false},
      {"--no-dsk", false, true, false},
  };
  TempFolder dir;
  const std::string clip =
      testclips::MakeRawClip(dir.path(), "clip.avi", 64, 40, 3, testclips::GreyLevelFill());
  ASSERT_FALSE(clip.empty());
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.why);
    auto work = std::make_unique<WorkImage>();
    auto state = std::make_unique<ConverterState>();
    state->workImage = work.get();
    state->writeDiscImage = c.writeDiscImage;
    state->writeSnapshot = c.writeSnapshot;
    testhost::RecordingHost host(*state);
    // c is a reference into the array, so the subtraction gives the row's index: run_0, run_1,
    // run_2. With a destination for each row, a snapshot from one cannot satisfy the check of
    // another.
    const std::string dest = dir.File(std::string("run_") + std::to_string(&c - cases));
    host.texts[IdSourceEdit] = clip;
    host.texts[IdDestEdit] = dest;
    auto video = MakeFfmpegVideoLibrary();
    ModelSnapshotSource snapshots;
    // The last argument is what lets the run make a snapshot; the runs of run_outputs_test.cpp
    // leave it out and their sets hold no .SNA.
    const RunOutcome outcome = RunConversion(*state, host, *video, &snapshots);
    EXPECT_FALSE(outcome.writeFailed);
    EXPECT_EQ(fs::exists(dest + ".SNA"), c.snapshotWritten);
    if (c.snapshotWritten) {
      // Being the last line of the log shows that the snapshot comes after the other files.
      EXPECT_EQ(host.log.back(), "Ecriture " + dest + ".SNA");
      // The exact size rules out a file cut short.
      EXPECT_EQ(fs::file_size(dest + ".SNA"), SnapshotFileSize);
    }
    EXPECT_TRUE(host.LinesStartingWith("Erreur").empty());
  }
}

// What keeps the snapshot from being made: a clear line in the log, nothing written into
// the set, so that the older snapshot stays as it was and no temporary is left.
TEST(RunSnapshot, AFailureIsLoggedAndLeavesNoFile) {
  struct FailCase {
    const char* why;
    // The lambdas capture nothing, so they convert to plain function pointers; the destination
    // comes in as the argument.
    void (*spoil)(const std::string& dest);
    const char* reason;
  };
  const FailCase cases[] = {
      {"a bank missing", [](const std::string& dest) { fs::remove(dest + ".BK3"); },
       "le lecteur s'est arrêté avant de jouer (FAIL    .BK3 not found)"},
      {"no program", [](const std::string& dest) { fs::remove(dest + ".BIN"); }, "introuvable"},
      {"a folder for a program",
       [](const std::string& dest) {
         // The file has to go first, since a folder cannot be made under a name that a file holds.
         fs::remove(dest + ".BIN");
         fs::create_directories(dest + ".BIN");
       },
       ".BIN is a folder, not a file"},
  };
  TempFolder dir;
  const std::string clip =
      testclips::MakeRawClip(dir.path(), "clip.avi", 64, 40, 2, testclips::GreyLevelFill());
  ASSERT_FALSE(clip.empty());
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.why);
    auto work = std::make_unique<WorkImage>();
    auto state = std::make_unique<ConverterState>();
    state->workImage = work.get();
    testhost::RecordingHost host(*state);
    const std::string dest = dir.File("fail");
    host.texts[IdSourceEdit] = clip;
    host.texts[IdDestEdit] = dest;
    auto video = MakeFfmpegVideoLibrary();
    ModelSnapshotSource snapshots;
    // A complete run first, so that the spoiled set below has an older snapshot to lose.
    ASSERT_FALSE(RunConversion(*state, host, *video, &snapshots).writeFailed);
    ASSERT_TRUE(fs::exists(dest + ".SNA"));  // the one a later failure must not leave

    c.spoil(dest);
    const std::vector<std::uint8_t> older = ReadFileBytes(dest + ".SNA");
    LogRecorder log;
    {
      // The inner block destroys the set before the folder is searched, so anything its destructor
      // leaves would be found by the checks below.
      OutputSet outputs(dest, false);
      EXPECT_FALSE(WriteRunSnapshot(outputs, snapshots, log));
      EXPECT_FALSE(outputs.HasWritten());
    }
    // Fatal, because both lines are read by index next.
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0], "Ecriture " + dest + ".SNA");
    // The start and the reason are checked apart, so the wording between them is free.
    EXPECT_EQ(log.lines[1].rfind("Erreur écriture " + dest + ".SNA : ", 0), 0u) << log.lines[1];
    EXPECT_NE(log.lines[1].find(c.reason), std::string::npos) << log.lines[1];
    EXPECT_EQ(ReadFileBytes(dest + ".SNA"), older);
    for (const auto& entry : fs::directory_iterator(dir.path()))
      EXPECT_NE(entry.path().filename().string().rfind(".trameline-", 0), 0u) << entry.path();
    // remove_all copes with a file, a folder or nothing at all. The rows share one destination,
    // and a folder left here would stand where the next run writes its program.
    fs::remove_all(dest + ".BIN");
  }
}

}  // namespace
}  // namespace trameline
