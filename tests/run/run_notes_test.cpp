// The notes of a run's end beside its sentence, and the checks of a typed range.
#include "run/run_notes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "run/run_checks.h"
#include "run/run_summary.h"
#include "support/file_bytes.h"
#include "support/formats_page.h"
#include "support/test_clips.h"
#include "video/ffmpeg_video_input.h"

namespace trameline {
namespace {

namespace fs = std::filesystem;

// An outcome in which every frame of the range was converted; fields not set here, such as
// stoppedByUser and framesUndecoded, keep their defaults until a test changes them.
RunOutcome Converted(int frames, double frameRate, int lastBank) {
  RunOutcome outcome;
  outcome.sourceOpened = true;
  outcome.framesConverted = frames;
  outcome.framesInRange = frames;
  outcome.sourceFrameRate = frameRate;
  outcome.lastBankNumber = lastBank;
  return outcome;
}

// Checks which notes a finished run gets from its outcome, the record rate and the auto-stop
// setting. Speed notes need a known source rate other than 25, at least one converted frame and no
// record rate; a bank note needs a bank past BK4 that was really written.
TEST(RunNotes, SpeedBanksAndUnreadablePictures) {
  RunOutcome stopped = Converted(40, 25, 0);
  stopped.stoppedByUser = true;
  stopped.framesUndecoded = 7;
  RunOutcome complete = Converted(40, 25, 0);
  complete.framesUndecoded = 7;  // said by the sentence itself
  // The factor is the source rate over the 25 pictures the CPC shows: 60 / 25 = 2.4, written with
  // a decimal comma.
  const std::string fast =
      "Source à 60 im/s, le CPC en montre 25 au plus : l'animation sera 2,4 fois plus lente "
      "(une « Cadence » garde sa vitesse).";
  // Below 25 the ratio is turned round: 25 / 12.5 = 2 times faster.
  const std::string slow =
      "Source à 12,5 im/s, le CPC en montre 25 : l'animation sera 2 fois plus rapide (une « "
      "Cadence » garde sa vitesse).";
  const std::string banks = "Le CPC ne charge que BK0 à BK4 : BK5 à BK9 ne seront pas jouées.";
  // recordRate is 0 when no Cadence was given, and any rate given silences the speed note. With
  // autoStop, a last bank of 5 gives no note; without it the same outcome names BK5.
  const struct {
    const char* why;
    RunOutcome outcome;
    double recordRate;
    bool autoStop;
    std::vector<std::string> notes;
  } cases[] = {
      {"25 a second", Converted(40, 25, 0), 0, true, {}},
      {"60 a second", Converted(40, 60, 0), 0, true, {fast}},
      {"60 a second with a Cadence", Converted(40, 60, 0), 25, true, {}},
      {"12.5 a second", Converted(40, 12.5, 0), 0, true, {slow}},
      {"rate unknown", Converted(40, 0, 0), 0, true, {}},
      {"nothing converted", Converted(0, 60, 0), 0, false, {}},
      {"banks past BK4", Converted(900, 25, 9), 0, false, {banks}},
      {"BK5 alone",
       Converted(900, 25, 5),
       0,
       false,
       {"Le CPC ne charge que BK0 à BK4 : BK5 ne seront pas jouées."}},
      {"the auto-stop's own bank is not written", Converted(900, 25, 5), 0, true, {}},
      {"both", Converted(900, 60, 9), 0, false, {fast, banks}},
      {"stopped with unreadable pictures",
       stopped,
       0,
       true,
       {"7 images de la source illisibles (l'image d'avant répétée)."}},
      {"completed with unreadable pictures", complete, 0, true, {}},
  };
  // Whole lists are compared, so the order counts too: the speed note comes before the bank note.
  for (const auto& c : cases)
    EXPECT_EQ(RunNotes(c.outcome, c.recordRate, c.autoStop), c.notes) << c.why;
}

TEST(RunChecks, ATypedRangeThatConvertsNothingIsRefused) {
  // The clip has 10 frames, numbered 0 to 9, and both ends of a range belong to it. So 5 to 5
  // converts one frame, and 9 to 9999 is accepted because frame 9 exists, while 10 to 20 holds
  // none.
  TempFolder dir;
  const std::string clip =
      testclips::MakeRawClip(dir.path(), "a.avi", 32, 20, 10, testclips::GreyLevelFill());
  ASSERT_FALSE(clip.empty());
  auto video = MakeFfmpegVideoLibrary();
  const struct {
    FrameRange range;
    const char* refusal;
  } cases[] = {
      {{true, 300, 100}, ""},  // the whole stream: the typed numbers are not read
      {{false, 0, 9}, ""},
      {{false, 9, 9999}, ""},
      {{false, 5, 5}, ""},
      {{false, 300, 100},
       "L'image de début (300) vient après l'image de fin (100) : aucune image ne serait "
       "convertie."},
      {{false, 10, 20},
       "L'image de début (10) est au-delà de la fin de la vidéo (dernière image : 9) : aucune "
       "image ne serait convertie."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CheckFrameRange(*video, clip, c.range), c.refusal)
        << c.range.first << ".." << c.range.last;
  }
  // A source that does not open is the other checks' to tell.
  EXPECT_EQ(CheckFrameRange(*video, dir.File("missing.avi"), {false, 10, 20}), "");
}

// Writes `summary` into a set of outputs for `dest` begun for `source`, and commits it.
void WriteSummarySet(const std::string& dest, const std::string& source,
                     const RunSummary& summary) {
  // The order is fixed: Begin opens the set, the summary is written into it, and Commit puts it in
  // place under dest. Begin answers with an empty string on success. ASSERT returns only from this
  // helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
  OutputSet outputs(dest);
  ASSERT_EQ(outputs.Begin(source), "");
  // WriteRunSummary needs a log to write to; the tests do not look at it, so its lines are
  // dropped.
  struct : LogSink {
    void AddLogLine(std::string_view) override {}
  } quiet;
  ASSERT_TRUE(WriteRunSummary(outputs, summary, quiet));
  std::string reason;
  ASSERT_TRUE(outputs.Commit(reason)) << reason;
}

// The clips are plain text files: only their paths matter here, and nothing decodes them.
TEST(RunSummary, NamesTheSourceAndTellsAnotherClipApart) {
  TempFolder dir;
  const std::string first = testclips::MakeTextFile(dir.path(), "first.avi");
  const std::string second = testclips::MakeTextFile(dir.path(), "second.avi");
  ASSERT_FALSE(first.empty() || second.empty());
  const std::string dest = dir.File("film");
  EXPECT_EQ(OtherSourceOfDestination(dest, first), "");  // no summary yet
  {
    RunSummary summary;
    summary.records = 3;
    summary.source = SummarySourcePath(first);
    ASSERT_NO_FATAL_FAILURE(WriteSummarySet(dest, first, summary));
  }
  RunSummary read;
  ASSERT_TRUE(ReadRunSummary(dest, read));
  EXPECT_EQ(read.source, first);
  EXPECT_EQ(read.records, 3);
  EXPECT_EQ(OtherSourceOfDestination(dest, first), "");
  // The same file spelled another way must not count as another source, so comparing the plain
  // strings would not be enough.
  EXPECT_EQ(OtherSourceOfDestination(dest, dir.path().string() + "/./first.avi"), "");
  // The answer is the path of the earlier source, taken from the summary, not the one passed in.
  EXPECT_EQ(OtherSourceOfDestination(dest, second), first);
}

// The formats page's worked summary: a 6-second clip at 30 frames a second, --rate 12.5.
TEST(RunSummary, TheFormatsPageShowsTheSummaryOfARun) {
  TempFolder dir;
  const std::string dest = dir.File("film");
  {
    RunSummary summary;
    // The figures belong together: 6 seconds at 12.5 pictures a second are 75 pictures, and at the
    // CPC's 25 records a second they take 150 records, two for each picture. Changing one means
    // changing the others and the page.
    summary.sourceFrameRate = 30;
    summary.recordRate = 12.5;
    summary.records = 150;
    summary.pictures = 75;
    summary.sourceSeconds = 6;
    summary.source = "/home/ana/clips/pan.mp4";
    // The set is begun with an empty source, since no clip takes part; the path in the summary is
    // only text to be written.
    ASSERT_NO_FATAL_FAILURE(WriteSummarySet(dest, "", summary));
  }
  std::string shown;  // the file as the page indents it
  const std::string text = ReadFileText(dest + ".INF");
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    // Takes the line with its newline, hence the + 1, and puts four spaces in front, the page's
    // indent for a code block.
    shown += "    " + text.substr(at, end - at + 1);
    at = end == std::string::npos ? text.size() : end + 1;
  }
  // The text around the block pins both ends: it must follow a colon and a blank line, and a blank
  // line must come after it, so a line too many or too few on the page fails.
  EXPECT_NE(FormatsPage().find(":\n\n" + shown + "\n"), std::string::npos) << shown;
}

// A DEST.INF that is there but cannot be taken is named as such, never as missing; a
// value no run writes (record_rate 0) is damage, not figures that disagree.
TEST(RunSummary, ADamagedOrUnreadableSummaryIsNamed) {
  TempFolder dir;
  const std::string dest = dir.File("film");
  // With its newline the line is 24 bytes long, which gives the over-sized case its 24 + 5000 =
  // 5024 bytes.
  const std::string head = "trameline run summary 1\n";
  struct Case {
    const char* why;
    std::function<void(const std::string&)> make;
    std::string said;  // "" : read
  };
  // Returns a maker for a file with this content. The string is captured by value because the
  // parameter is gone by the time the maker runs, and the temporary stream closes at the end of
  // its statement, so the file is complete before it is read.
  const auto text = [](std::string t) {
    return [t](const std::string& p) { std::ofstream(p, std::ios::binary) << t; };
  };
  // A name the reader does not know, such as future_name, is passed over, while a bad value under
  // a known name makes the whole summary damaged.
  const Case cases[] = {
      {"good", text(head + "record_rate 12.500\nrecords 3\nfuture_name anything\n"), ""},
      {"missing", [](const std::string&) {}, ""},
      {"a folder", [](const std::string& p) { fs::create_directory(p); },
       dest + ".INF is a folder, not a file"},
      {"over-sized", text(head + std::string(5000, '#')),
       dest + ".INF is too large for a run summary (5024 bytes; at most 4096)"},
      {"another first line", text("trameline run summary 9\n"),
       dest + ".INF is damaged: it does not start with \"trameline run summary 1\""},
      {"empty", text(""), dest + ".INF is damaged: it is empty"},
      {"record_rate 0", text(head + "record_rate 0\n"), dest + ".INF is damaged: record_rate 0"},
      {"a fraction of a record", text(head + "records 2.5\n"),
       dest + ".INF is damaged: records 2.5"},
      {"keep_time maybe", text(head + "keep_time maybe\n"),
       dest + ".INF is damaged: keep_time maybe"},
  };
  for (const Case& c : cases) {
    // remove_all rather than remove, so that whatever the case before left, a folder included, is
    // gone.
    fs::remove_all(dest + ".INF");
    c.make(dest + ".INF");
    RunSummary summary;
    // A marker that shows whether the reader touched the text: it must be emptied after a good
    // read, and left as it was when the file is missing.
    std::string problem = "unset";
    const bool read = ReadRunSummary(dest, summary, &problem);
    // A good and a missing summary both have an empty `said`, so the missing one is picked out by
    // its label.
    const bool missing = std::string(c.why) == "missing";
    EXPECT_EQ(read, c.said.empty() && !missing) << c.why;
    EXPECT_EQ(problem, missing ? "unset" : c.said) << c.why;
  }
}

}  // namespace
}  // namespace trameline
