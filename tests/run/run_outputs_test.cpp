// What a run does to the files of its destination: checked before anything is read,
// the earlier files kept whole unless the run converts frames and writes every file,
// whatever ends it (nothing converted, a write failure, a kill).
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cpc/output_set.h"
#include "run/conversion_driver.h"
#include "run/run_checks.h"
#include "support/file_bytes.h"
#include "support/recording_host.h"
#include "support/test_clips.h"
#include "video/ffmpeg_video_input.h"

namespace trameline {
namespace {

namespace fs = std::filesystem;
using testhost::RecordingHost;

// The files of the destination "film" (the lock apart) with their bytes.
using Listing = std::map<std::string, std::string>;
// Because the bytes are kept along with the names, comparing two listings proves that no file was
// added, removed or changed. Temporary files start with ".trameline-" and are left out by the
// prefix test; Temporaries counts those.
Listing SetFiles(const std::string& folder) {
  Listing files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename();
    if (name.rfind("film.", 0) == 0 && name != "film.lock")
      files[name] = ReadFileText(entry.path());
  }
  return files;
}

int Temporaries(const std::string& folder) {
  int count = 0;
  for (const auto& entry : fs::directory_iterator(folder))
    count += entry.path().filename().string().rfind(".trameline-", 0) == 0;
  return count;
}

// Every frame a different screen of random colours at the scale of half-cells: records
// of over 2000 bytes, so that bank 0 is written after about 18 frames.
testclips::FrameFill Noise() {
  return testclips::BlockNoiseFill(6);
}

// Gives each test a fresh folder, a 6-frame clip and the destination "film" inside the folder. The
// runs of one test share state_ and video_, so a later run also shows whether an earlier one left
// the state usable.
class RunOutputsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state_->workImage = work_.get();
    dest_ = dir_.File("film");
    clip_ = testclips::MakeRawClip(dir_.path(), "clip.avi", 64, 40, 6, testclips::GreyLevelFill());
    // A fatal failure in SetUp makes googletest skip the test body, so the tests can use clip_
    // without checking it again.
    ASSERT_FALSE(clip_.empty());
  }

  // Fills in source and destination last, overwriting what the test put there; the range and the
  // answer to questions set on the host beforehand stay.
  RunOutcome Run(const std::string& source, RecordingHost& host) {
    host.texts[IdSourceEdit] = source;
    host.texts[IdDestEdit] = dest_;
    return RunConversion(*state_, host, *video_);
  }
  RunOutcome Run(const std::string& source) {
    RecordingHost host(*state_);
    return Run(source, host);
  }
  // A good earlier run with a bank of a longer one beside it.
  Listing EarlierRun() {
    // EXPECT and not ASSERT, because a function that returns a value cannot hold an ASSERT.
    EXPECT_EQ(Run(clip_).failure, "");
    // These short runs do not write a BK9 themselves, so it tells the outcomes apart: it must
    // vanish when a run replaces the set and stay when the set is kept.
    std::ofstream(dest_ + ".BK9") << "a bank of a longer run";
    return SetFiles(dir_.path());
  }

  TempFolder dir_;
  std::string dest_;
  std::string clip_;
  std::unique_ptr<WorkImage> work_ = std::make_unique<WorkImage>();
  std::unique_ptr<ConverterState> state_ = std::make_unique<ConverterState>();
  std::unique_ptr<VideoLibrary> video_ = MakeFfmpegVideoLibrary();
};

TEST_F(RunOutputsTest, AGoodRunReplacesTheWholeEarlierSet) {
  const Listing before = EarlierRun();
  ASSERT_TRUE(before.count("film.BK9"));
  const std::string other =
      testclips::MakeRawClip(dir_.path(), "other.avi", 64, 40, 3, testclips::GreyLevelFill());
  RecordingHost host(*state_);
  // Unticking this makes the run use the typed range; 1 to 2 includes both ends and so gives two
  // frames.
  host.ticks[IdAutoDetectCheck] = 0;
  host.texts[IdFirstFrameEdit] = "1";
  host.texts[IdLastFrameEdit] = "2";
  const RunOutcome outcome = Run(other, host);
  EXPECT_EQ(outcome.failure, "");
  EXPECT_EQ(outcome.framesConverted, 2);
  const Listing after = SetFiles(dir_.path());
  EXPECT_FALSE(after.count("film.BK9"));
  // Two frames do not need five banks, yet BK0 to BK4 must all be there.
  for (const char* name : {"film.BIN", "film.BK0", "film.BK4", "film.DSK", "film.INF"})
    EXPECT_TRUE(after.count(name)) << name;
  EXPECT_NE(after.at("film.BK0"), before.at("film.BK0"));
  EXPECT_EQ(Temporaries(dir_.path()), 0);
  EXPECT_FALSE(fs::exists(dest_ + ".lock"));
  // 1 + 5 + 1 = 7 lines; the summary film.INF is written as well but gets no such line.
  EXPECT_EQ(host.LinesStartingWith("Ecriture ").size(), 7u);  // BIN, BK0..BK4, DSK
}

TEST_F(RunOutputsTest, ARunThatConvertsNothingKeepsTheEarlierFiles) {
  struct Case {
    const char* why;
    std::string source;
    // An empty string leaves the host's range settings untouched, which the audio case needs.
    const char* first;  // "" for the whole stream
    const char* last;
  };
  const std::string audio = dir_.File("sound.wav");
  ASSERT_TRUE(testclips::RunFfmpeg("-f lavfi -i sine=duration=1 " + audio));
  const Case cases[] = {
      {"a range past the end", clip_, "100", "200"},
      {"a range that ends before it starts", clip_, "4", "2"},
      {"a file without a video stream", audio, "", ""},
  };
  // Taken once before the loop: as no case may change the files, the same listing holds for all of
  // them.
  const Listing before = EarlierRun();
  for (const Case& c : cases) {
    RecordingHost host(*state_);
    if (*c.first) {
      host.ticks[IdAutoDetectCheck] = 0;
      host.texts[IdFirstFrameEdit] = c.first;
      host.texts[IdLastFrameEdit] = c.last;
    }
    const RunOutcome outcome = Run(c.source, host);
    // These runs pass the checks made beforehand and start, then end with no frame. That is a
    // different outcome from a refusal, though the earlier files are kept in both.
    EXPECT_FALSE(outcome.refused) << c.why;
    EXPECT_EQ(outcome.framesConverted, 0) << c.why;
    EXPECT_EQ(outcome.failure,
              "Aucune image n'a été convertie : les fichiers précédents sont gardés.")
        << c.why;
    EXPECT_EQ(SetFiles(dir_.path()), before) << c.why;
    EXPECT_EQ(Temporaries(dir_.path()), 0) << c.why;
  }
}

// A file that can no longer grow (the process may write no file past 20000 bytes): the
// run ends at the first bank, with one line naming the file and the reason.
TEST_F(RunOutputsTest, AWriteFailureEndsTheRunAtOnceAndKeepsTheEarlierFiles) {
  const std::string noise = testclips::MakeRawClip(dir_.path(), "noise.avi", 640, 200, 40, Noise());
  ASSERT_FALSE(noise.empty());
  const Listing before = EarlierRun();
  // The child sends its failure sentence and log through this pipe, as nothing it changes in
  // memory reaches the parent after the fork.
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(report[0]);
    // By default SIGXFSZ kills a process that writes past its file size limit. Ignored, the write
    // fails with an error instead, and that error is what the run has to report.
    std::signal(SIGXFSZ, SIG_IGN);
    // The hard limit is lowered too, and an ordinary process cannot raise it again, so this is
    // done in a child and the test process keeps its own limit.
    const rlimit limit{20000, 20000};
    setrlimit(RLIMIT_FSIZE, &limit);
    RecordingHost host(*state_);
    const RunOutcome outcome = Run(noise, host);
    // The failure sentence goes first and the log lines after it; the parent relies on that order
    // when it takes lines[0] as the sentence.
    std::string text = outcome.failure + "\n";
    for (const std::string& line : host.log) text += line + "\n";
    (void)!write(report[1], text.data(), text.size());
    // _exit runs no destructors and no exit handlers, so the child does not tear down the fixture
    // or go on with the test program. Its status carries writeFailed to the parent.
    _exit(outcome.writeFailed ? 0 : 1);
  }
  // While the parent holds a write end of its own, read would never report the end of the data and
  // the loop below would hang.
  close(report[1]);
  std::string text;
  char buffer[4096];
  // The pipe is drained before waitpid: a child with more text than the pipe can hold blocks in
  // write until someone reads, and waiting for it first would leave both stuck.
  for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  close(report[0]);
  int status = -1;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << text;

  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(text.substr(at, end - at));
  const std::string failed = "Erreur écriture " + dest_ + ".BK0 : fichier trop grand";
  EXPECT_EQ(lines[0], failed + " : les fichiers précédents sont gardés.");
  int errors = 0, framesAfter = 0;
  bool seen = false;
  // Starts at 1 because the sentence in lines[0] also begins with "Erreur" and would be counted as
  // a second error.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].rfind("Erreur", 0) == 0) ++errors;
    if (lines[i] == failed) seen = true;
    // Counts the frames logged after the error line; one would mean the run went on converting
    // after the write had failed.
    if (seen && lines[i].rfind("Image n\u00b0", 0) == 0) ++framesAfter;
  }
  EXPECT_TRUE(seen) << text;
  EXPECT_EQ(errors, 1) << text;
  EXPECT_EQ(framesAfter, 0) << text;
  EXPECT_EQ(SetFiles(dir_.path()), before);
  EXPECT_EQ(Temporaries(dir_.path()), 0);
}

TEST_F(RunOutputsTest, TheSourceIsNeverOneOfTheOutputs) {
  EarlierRun();
  for (const char* ext : {"BK0", "BIN", "DSK"}) {
    const std::string source = dest_ + "." + ext;
    // Puts the clip where an earlier run left an output, so the source opens as a video and the
    // name is the only reason to refuse it.
    fs::copy_file(clip_, source, fs::copy_options::overwrite_existing);  // the user's video
    const std::string video = ReadFileText(source);
    const RunOutcome outcome = Run(source);
    EXPECT_TRUE(outcome.refused) << ext;
    // Only the start of the sentence is compared; the text in the parentheses is left open.
    EXPECT_EQ(outcome.failure.rfind("La source " + source + " est aussi un fichier de sortie (", 0),
              0u)
        << outcome.failure;
    EXPECT_EQ(ReadFileText(source), video) << ext;
  }
}

TEST_F(RunOutputsTest, AReadOnlyEarlierFileIsReplacedOnlyWhenTheUserSaysSo) {
  const Listing before = EarlierRun();
  fs::permissions(dest_ + ".BK1",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // No answer is set on this host, and the run takes that as a no: one question is asked, the run
  // is refused, and even the writable files keep their old bytes.
  RecordingHost refusing(*state_);
  const RunOutcome refused = Run(clip_, refusing);
  EXPECT_TRUE(refused.refused);
  ASSERT_EQ(refusing.questions.size(), 1u);
  EXPECT_EQ(refusing.questions[0], dest_ + ".BK1 : en lecture seule. Remplacer quand même ?");
  EXPECT_EQ(refused.failure,
            dest_ + ".BK1 : en lecture seule, rien n'est remplacé (--force pour remplacer).");
  EXPECT_EQ(SetFiles(dir_.path()), before);

  RecordingHost agreeing(*state_);
  agreeing.answer = true;
  EXPECT_EQ(Run(clip_, agreeing).failure, "");
  // Agreeing to replace the read-only BK1 replaces the whole set, so the leftover BK9 goes too.
  EXPECT_FALSE(fs::exists(dest_ + ".BK9"));
}

TEST_F(RunOutputsTest, ASecondRunIntoTheSameDestinationIsRefused) {
  const Listing before = EarlierRun();
  OutputSet other(dest_);  // what another run holds while it goes
  // An empty string means the set was begun. `other` lives to the end of the test and therefore
  // holds the destination during the run below.
  ASSERT_EQ(other.Begin(""), "");
  const RunOutcome outcome = Run(clip_);
  EXPECT_TRUE(outcome.refused);
  // The process named is the holder of the destination, which here is the test itself, hence
  // getpid().
  EXPECT_EQ(outcome.failure, "Une autre conversion (processus " + std::to_string(getpid()) +
                                 ") écrit déjà dans " + dest_ + " : attendez qu'elle finisse.");
  EXPECT_EQ(SetFiles(dir_.path()), before);
}

// Killed (SIGKILL) at frames before and after the first bank, and with every file
// written but not yet put in place: the earlier set is there whole, and the next run
// removes what the killed one left and puts its own set in place.
TEST_F(RunOutputsTest, AKilledRunLeavesTheEarlierSetWholeAndTheNextCleansUp) {
  const std::string noise = testclips::MakeRawClip(dir_.path(), "noise.avi", 640, 200, 40, Noise());
  ASSERT_FALSE(noise.empty());
  struct Case {
    const char* why;
    int pump;              // kill at this pump point, or 0
    const char* logStart;  // or when a line starting so is logged
  };
  const Case cases[] = {
      {"at the first frame", 1, ""},
      {"after the first bank", 70, ""},
      {"once the banks are written", 0, "Ecriture "},  // at the disc image's line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Built anew for each case, since the successful run at the end of the previous one replaced
    // the set and removed BK9.
    const Listing before = EarlierRun();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      RecordingHost host(*state_);
      host.onPump = [&](int pump) {
        // The pump points are numbered from 1, so a case with 0 never fires here and relies on the
        // log hook.
        if (pump == c.pump) raise(SIGKILL);
      };
      host.onLog = [&](const std::string& line) {
        // A non-empty logStart only switches this hook on; what is matched is the exact line of
        // the disc image, so the lines of the program and the banks do not trigger it.
        if (*c.logStart && line == "Ecriture " + dest_ + ".DSK") raise(SIGKILL);
      };
      Run(noise, host);
      // Reached only if the run ended without being killed; the child then exits normally and the
      // WIFSIGNALED check in the parent fails.
      _exit(3);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_EQ(SetFiles(dir_.path()), before);
    // At the first pump there may be nothing on disk yet, so leftovers are demanded only of the
    // later kills. They prove that the cleaning checked below had something to remove.
    if (c.pump != 1) {
      EXPECT_GT(Temporaries(dir_.path()), 0);
    }

    const RunOutcome next = Run(noise);
    EXPECT_EQ(next.failure, "");
    EXPECT_EQ(next.framesConverted, 40);
    EXPECT_EQ(Temporaries(dir_.path()), 0);
    // A lock left by the killed process must neither block the next run nor outlast it.
    EXPECT_FALSE(fs::exists(dest_ + ".lock"));
    const Listing after = SetFiles(dir_.path());
    EXPECT_EQ(after.size(), 8u);  // BIN, BK0..BK4, DSK, INF
    EXPECT_FALSE(after.count("film.BK9"));
  }
}

TEST(RunChecks, EachPathProblemIsNamedBeforeAnythingStarts) {
  TempFolder dir;
  const std::string clip =
      testclips::MakeRawClip(dir.path(), "clip.avi", 64, 40, 2, testclips::GreyLevelFill());
  ASSERT_FALSE(clip.empty());
  fs::create_directory(dir.File("out"));
  // Opening a FIFO for reading normally waits for a writer, so the check has to tell from the
  // file's type, without opening it, or this test would hang.
  ASSERT_EQ(mkfifo(dir.File("pipe").c_str(), 0600), 0);
  // French quotation marks with their no-break spaces, as the messages put them round a path.
  const std::string q = "\u00ab\u00a0", p = "\u00a0\u00bb";
  // ".BK199", the last bank a run may write, must fit behind the name.
  const std::string longName(250, 'a');
  struct Case {
    std::string source, dest, said;
  };
  // An empty `said` means the paths are accepted. A folder given with or without its final slash
  // gets the same suggestion, with no doubled slash, and a parent that is missing is told apart
  // from one that is a file.
  const Case cases[] = {
      {"", dir.File("film"), "Aucune vidéo source n'est choisie."},
      {dir.File("none.avi"), dir.File("film"),
       "La vidéo source " + q + dir.File("none.avi") + p + " est introuvable."},
      {dir.File("out"), dir.File("film"),
       "La source " + q + dir.File("out") + p + " est un dossier, pas une vidéo."},
      {dir.File("pipe"), dir.File("film"),
       "La source " + q + dir.File("pipe") + p +
           " n'est pas un fichier ordinaire (un tube ou un "
           "périphérique) : seule une vidéo enregistrée dans un fichier peut être convertie."},
      {clip, "",
       "Aucune destination n'est choisie : donnez le nom de base des fichiers, par exemple "
       "dossier/film."},
      {clip, dir.File("out"),
       "La destination " + q + dir.File("out") + p +
           " est un dossier : donnez le nom de base des fichiers, par exemple " + dir.File("out") +
           "/film."},
      {clip, dir.File("out/"),
       "La destination " + q + dir.File("out/") + p +
           " est un dossier : donnez le nom de base des fichiers, par exemple " + dir.File("out") +
           "/film."},
      {clip, dir.File("film/"),
       "La destination " + q + dir.File("film/") + p + " finit par " + q + "/" + p +
           " : donnez le nom de base des fichiers, par exemple " + dir.File("film") + "."},
      {clip, dir.File("missing/film"),
       "Le dossier de destination " + q + dir.File("missing") + p + " n'existe pas."},
      {clip, clip + "/film",
       q + clip + p + " est un fichier, pas un dossier : la destination " + q + clip + "/film" + p +
           " ne peut pas y être écrite."},
      {clip, dir.File(longName),
       "Le nom de destination " + q + longName + p +
           " a 250 caractères : le dossier en accepte au plus 249 avant l'extension des fichiers."},
      {clip, dir.File(std::string(249, 'b')), ""},
      {clip, dir.File("film"), ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CheckRunPaths(c.source, c.dest).failure, c.said) << c.source << " " << c.dest;
  std::unique_ptr<VideoLibrary> video = MakeFfmpegVideoLibrary();
  // A text file named like a video passes the path checks; only CheckBeforeRun, which is given the
  // video library, can find that it does not open.
  const std::string text = testclips::MakeTextFile(dir.path(), "notes.avi");
  EXPECT_EQ(CheckBeforeRun(text, dir.File("film"), *video),
            "La source " + q + text + p + " ne s'ouvre pas comme une vidéo.");
  EXPECT_EQ(CheckBeforeRun(clip, dir.File("film"), *video), "");
}

// A 249-character name takes every file of a run, the lock included.
TEST_F(RunOutputsTest, ALongNameWorksWithEveryFile) {
  // Run reads dest_ when it is called, so the change takes effect here. SetFiles looks for names
  // starting with "film." and would find nothing, so the files are looked up one by one.
  dest_ = dir_.File(std::string(249, 'f'));
  const RunOutcome outcome = Run(clip_);
  EXPECT_EQ(outcome.failure, "");
  for (const char* ext : {".BIN", ".BK0", ".BK4", ".DSK"})
    EXPECT_TRUE(fs::exists(dest_ + ext)) << ext;
}

}  // namespace
}  // namespace trameline
