/*
 * Runs clips with known pictures through RunConversion and checks the banks, the log lines, the
 * window's fields and the files left on disc. Most clips are drawn by fill functions, and for the
 * main test ExpectedMode0Run codes the same pictures with the same stages, so the bank can be
 * compared byte for byte. The fixture joins a recording host, which supplies edits, ticks and pump
 * callbacks, to a wrapper around the FFmpeg input that counts samples and can fail on demand.
 * Host, state and that wrapper are shared by the runs of one test, so tests that loop reset the
 * counts and ticks they rely on.
 */
#include "run/conversion_driver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "coding/frame_differencer.h"
#include "coding/frame_record.h"
#include "cpc/amsdos_header.h"
#include "cpc/bank_writer.h"
#include "image/conversion/cell_conversion.h"
#include "image/conversion/glyph_tables.h"
#include "support/file_bytes.h"
#include "support/recording_host.h"
#include "support/test_clips.h"
#include "video/ffmpeg_video_input.h"

namespace trameline {
namespace {

namespace fs = std::filesystem;
using testhost::RecordingHost;

// `out` closes when the function returns, so the bytes are on disc before the caller starts a run.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// A white 64x40 block that moves 16 pixels a frame over a dark blue ground, with frames
// 4 and 5 alike (an 'I' record) and frame 6 only slightly changed (a 'D' record).
testclips::FrameFill MovingBlockFill() {
  return [](int frame, std::uint8_t* bgr, int width, int height) {
    // Frame 5 borrows step 4, which leaves the block at x 64..127 and makes the picture identical
    // to frame 4. Frame 6 takes its own step again, so its block stands at x 96..159.
    const int step = frame == 5 ? 4 : frame;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        std::uint8_t* p = bgr + 3 * (static_cast<std::size_t>(y) * width + x);
        const bool block = x >= 16 * step && x < 16 * step + 64 && y >= 40 && y < 80;
        // The dot covers 8 x 8 pixels in the top left corner, away from the block's rows 40..79,
        // so it changes a part of the screen the block does not touch.
        const bool dot = frame == 6 && x < 8 && y < 8;
        // Pixels are stored blue, green, red: 120, 0, 0 is the dark blue ground.
        p[0] = block || dot ? 255 : 120;
        p[1] = block || dot ? 255 : 0;
        p[2] = block || dot ? 255 : 0;
      }
    }
  };
}

// Changing noise at the scale of half-cells: every frame is a different screen of
// random pens, which packs badly ('O' records of more than 2000 bytes).
testclips::FrameFill NoiseFill() {
  return [](int frame, std::uint8_t* bgr, int width, int height) {
    // Three levels on three channels give 27 possible colours, as many as the CPC has inks.
    static constexpr std::uint8_t Levels[3] = {0, 127, 255};
    // The seed depends on the frame number alone, so a frame drawn twice gives the same picture
    // while two frames in a row differ.
    std::uint32_t seed = 2654435761u * static_cast<std::uint32_t>(frame + 1);
    for (int by = 0; by < height; by += 4) {
      for (int bx = 0; bx < width; bx += 8) {
        std::uint8_t colour[3];
        for (std::uint8_t& c : colour) {
          seed = seed * 1664525u + 1013904223u;
          // The level comes from the top byte because the low bits of a generator that wraps at a
          // power of two repeat after a few steps.
          c = Levels[(seed >> 24) % 3];
        }
        // The bounds on height and width cut the last blocks when the size is no multiple of 8 x
        // 4. At 640 x 200 nothing is cut: 80 x 50 blocks, so 4000 colours a frame.
        for (int y = by; y < by + 4 && y < height; ++y) {
          for (int x = bx; x < bx + 8 && x < width; ++x) {
            std::uint8_t* p = bgr + 3 * (static_cast<std::size_t>(y) * width + x);
            p[0] = colour[0];
            p[1] = colour[1];
            p[2] = colour[2];
          }
        }
      }
    }
  };
}

// The WorkImage of a 640x200 picture drawn by fill (stored rows bottom-up, B G R 0).
void FillWorkImage(const testclips::FrameFill& fill, int frame, WorkImage& work) {
  // Drawing at the work image's own size means one source pixel for each work pixel, with no
  // scaling that could make the expected bytes differ from the run's.
  const std::vector<std::uint8_t> bgr = testclips::DrawFrame(fill, frame, WorkWidth, WorkHeight);
  for (int y = 0; y < WorkHeight; ++y) {
    for (int x = 0; x < WorkWidth; ++x) {
      // The drawn picture is packed top-down with 3 bytes a pixel. PixelOffset turns x and y into
      // the place in the work image, so the row order is dealt with there and not in this loop.
      const std::uint8_t* s = &bgr[3 * (static_cast<std::size_t>(y) * WorkWidth + x)];
      std::uint8_t* d = work.bits + PixelOffset(x, y);
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
      d[3] = 0;
    }
  }
}

// What the run must produce for known pictures: the packed records in frame order and
// the log line of each frame, computed with the same stages on the same pictures.
struct ExpectedRun {
  // Packed records joined without header or end mark, the same form BankRecords returns, so the
  // two vectors compare directly.
  std::vector<std::uint8_t> records;
  std::vector<std::string> lines;
  // The cells after each conversion; the last entry is what the state must hold when the run ends.
  std::vector<CellFrame> frames;
  int totalPacked = 0;
};

// Goes through the stages by hand for each frame: convert, difference against the previous cells,
// choose and pack a record, then make the current cells the previous ones. It starts from a fresh
// ConverterState and default picture settings, so it matches a run only while the fixture's state
// has the same pens and settings.
ExpectedRun ExpectedMode0Run(const testclips::FrameFill& fill, int frames) {
  ExpectedRun e;
  auto work = std::make_unique<WorkImage>();
  auto state = std::make_unique<ConverterState>();
  for (int j = 0; j < frames; ++j) {
    FillWorkImage(fill, j, *work);
    // Writes the cells into currentFrame, which the two stages below read; the order of the three
    // calls cannot change.
    ConvertMode0(work->bits, state->currentFrame.data(), PictureSettings{}, state->pens);
    const std::uint16_t runLength =
        DiffFrames(state->currentFrame.data(), state->previousFrame.data(), state->runList,
                   state->nRecordBuffer, 0, 0);
    const RecordChoice c = state->recordChooser.ChooseRecord(
        runLength, 0, state->currentFrame.data(), state->runList, state->nRecordBuffer);
    const std::uint8_t* packed = state->recordChooser.packedRecord();
    // Copies exactly c.length bytes, the packed size, so the records follow one another without
    // gaps.
    e.records.insert(e.records.end(), packed, packed + c.length);
    e.totalPacked += c.length;
    char line[96];
    // The total already includes this frame's record when the line is printed. The percentage is
    // cut, not rounded: a total of 10000 gives 1000000 / 107503 = 9.
    std::snprintf(line, sizeof line, "Image n\u00b0%d : %c %4d (%d - %d%%)", j, c.kind, c.length,
                  e.totalPacked, e.totalPacked * 100 / 107503);
    e.lines.push_back(line);
    e.frames.push_back(state->currentFrame);
    // Must come last: the next frame is differenced against these cells. Without it the later
    // frames would be coded against the empty start screen and the 'I' record would be lost.
    state->previousFrame = state->currentFrame;
  }
  return e;
}

// Counts the samples the driver has decoded, around the real video input; can run out
// of memory at a given sample (or when a stream is opened), as a decoder would.
struct MemoryBudget {
  // Counts down with each sample asked for. With 4, the first four decode and the fifth sets
  // `gone`.
  int samplesLeft = -1;  // -1: never runs out
  // Once set it stays set until a test assigns a new budget; from then on samples fail, streams do
  // not open and the library reports a lack of memory. Set beforehand, it makes the opening itself
  // fail.
  bool gone = false;
  // Compared with the library's running count, so 0 means that no sample decodes, while -1
  // switches the limit off. These failures leave `gone` alone, which is how the driver can tell a
  // damaged file from a lack of memory.
  int goodSamples = -1;  // else the samples after that many do not decode (a damaged file)
};

class CountingStream : public VideoStream {
 public:
  // The count and the budget belong to the library and are held by reference, so the library must
  // outlive its files and streams, and the streams of one file add to the same count.
  CountingStream(std::unique_ptr<VideoStream> inner, int& decoded, MemoryBudget& memory)
      : inner_(std::move(inner)), decoded_(decoded), memory_(memory) {}
  int FirstSample() const override { return inner_->FirstSample(); }
  int Length() const override { return inner_->Length(); }
  FrameFormat Format() const override { return inner_->Format(); }
  bool DecodeNext() override {
    // Counted before the checks, so a sample that fails is counted too: with samplesLeft at 4 the
    // count reaches 5.
    ++decoded_;
    // The test for 0 stands before the decrement. The other way round, the last sample of the
    // budget would already fail: 4 would give three pictures instead of four.
    if (memory_.samplesLeft == 0) memory_.gone = true;
    if (memory_.samplesLeft > 0) --memory_.samplesLeft;
    // Returns without asking the inner stream, which therefore stays where it was while the driver
    // sees a sample that did not decode.
    if (memory_.goodSamples >= 0 && decoded_ > memory_.goodSamples) return false;
    return !memory_.gone && inner_->DecodeNext();
  }
  void DrawInto(std::uint8_t* bits, int x, int y, int w, int h) override {
    inner_->DrawInto(bits, x, y, w, h);
  }

 private:
  std::unique_ptr<VideoStream> inner_;
  int& decoded_;
  MemoryBudget& memory_;
};

class CountingFile : public VideoFile {
 public:
  CountingFile(std::unique_ptr<VideoFile> inner, int& decoded, MemoryBudget& memory)
      : inner_(std::move(inner)), decoded_(decoded), memory_(memory) {}
  std::unique_ptr<VideoStream> OpenVideoStream(int index) override {
    // The null stream is the same answer as for a file without video; OutOfMemory() on the library
    // tells the two apart.
    if (memory_.gone) return nullptr;
    auto stream = inner_->OpenVideoStream(index);
    if (!stream) return nullptr;
    return std::make_unique<CountingStream>(std::move(stream), decoded_, memory_);
  }

 private:
  std::unique_ptr<VideoFile> inner_;
  int& decoded_;
  MemoryBudget& memory_;
};

class CountingLibrary : public VideoLibrary {
 public:
  std::unique_ptr<VideoFile> Open(const std::string& path) override {
    auto file = inner_->Open(path);
    if (!file) return nullptr;
    // Passes references to the two public members below, so a test can change the budget or reset
    // the count between runs without opening a new library.
    return std::make_unique<CountingFile>(std::move(file), decoded, memory);
  }
  bool OutOfMemory() const override { return memory.gone || inner_->OutOfMemory(); }
  // Clears the inner library's flag and leaves `memory.gone` as the test set it. Were it cleared
  // here, a failure prepared before the run could vanish when the driver clears the flag.
  void ClearOutOfMemory() override { inner_->ClearOutOfMemory(); }
  int decoded = 0;
  MemoryBudget memory;

 private:
  std::unique_ptr<VideoLibrary> inner_ = MakeFfmpegVideoLibrary();
};

// Fixture for a run in mode 0 into a temporary folder. GoogleTest builds a new one for each test,
// so ticks, texts and settings do not pass from one test to the next.
class ConversionDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state_->workImage = work_.get();
    // The glyph table is chosen outside ConverterState, so a new state does not bring it back.
    // Without this call a test could start with the table that the text mode test selected.
    SelectGlyphTable(Mode0);
    dest_ = dir_.File("film");
    // The run takes its destination from this edit. A test that changes dest_ must set the edit as
    // well, or BankRecords looks in another place than the run wrote to.
    host_.texts[IdDestEdit] = dest_;
  }

  // Can be called several times in one test; the state, the host's ticks and the sample count
  // carry over from the run before.
  RunOutcome Run(const std::string& source) {
    host_.texts[IdSourceEdit] = source;
    return RunConversion(*state_, host_, video_);
  }

  // The bank's records: the file behind its AMSDOS header, without the end mark.
  std::vector<std::uint8_t> BankRecords(int n) {
    std::vector<std::uint8_t> bytes = ReadFileBytes(dest_ + ".BK" + std::to_string(n));
    EXPECT_TRUE(HasAmsdosHeader(bytes.data(), bytes.size())) << "bank " << n;
    // A file too short for header and end mark gives no records, which also keeps the reads from
    // the end below inside the vector.
    if (bytes.size() < AmsdosHeaderSize + 2) return {};
    EXPECT_EQ(bytes[bytes.size() - 1], 0);
    EXPECT_EQ(bytes[bytes.size() - 2], 0);
    return {bytes.begin() + AmsdosHeaderSize, bytes.end() - 2};
  }

  TempFolder dir_;
  std::string dest_;
  std::unique_ptr<WorkImage> work_ = std::make_unique<WorkImage>();
  std::unique_ptr<ConverterState> state_ = std::make_unique<ConverterState>();
  // Holds a reference to the state, so state_ must stay declared above it: members are built in
  // the order they are declared.
  RecordingHost host_{*state_};
  CountingLibrary video_;
};

TEST_F(ConversionDriverTest, RawClipGivesTheBankBytesOfTheKnownFrames) {
  // Nine frames take in the special ones, 4 to 6, and leave two plain moves after them.
  const int frames = 9;
  const std::string clip =
      testclips::MakeRawClip(dir_.path(), "raw.avi", 640, 200, frames, MovingBlockFill());
  ASSERT_FALSE(clip.empty());
  const ExpectedRun expected = ExpectedMode0Run(MovingBlockFill(), frames);
  // A bank of an earlier, longer run into the same destination is removed.
  WriteFile(dest_ + ".BK9", "old");
  // A line for the run to sweep away: the checks below want one clear and the examination message
  // at the front of the log.
  host_.log.push_back("line of an earlier run");

  const RunOutcome outcome = Run(clip);

  EXPECT_TRUE(outcome.sourceOpened);
  EXPECT_FALSE(outcome.writeFailed);
  EXPECT_FALSE(outcome.autoStopped);
  EXPECT_EQ(outcome.framesConverted, frames);
  EXPECT_EQ(BankRecords(0), expected.records);
  // These banks exist with a header and the end mark but no records; BankRecords checks both
  // parts.
  for (int n = 1; n <= 4; ++n) EXPECT_TRUE(BankRecords(n).empty()) << n;
  EXPECT_FALSE(fs::exists(dest_ + ".BK9"));
  EXPECT_FALSE(fs::exists(dest_ + ".BK5"));
  EXPECT_TRUE(fs::exists(dest_ + ".BIN"));

  EXPECT_EQ(host_.clears, 1);
  ASSERT_FALSE(host_.log.empty());
  EXPECT_EQ(host_.log.front(), "Examen du fichier animation en cours...");
  EXPECT_EQ(host_.LinesStartingWith("Image n\u00b0"), expected.lines);
  int count[128] = {};
  // The record kind stands two characters after the colon, as the 'I' in "Image n°5 : I". The two
  // checks after the loop make sure that the clip really gives both short kinds, so that comparing
  // the bytes tests them.
  for (const std::string& line : expected.lines)
    ++count[static_cast<int>(line[line.find(':') + 2])];
  EXPECT_GT(count['I'], 0);
  EXPECT_GT(count['D'], 0);
  // Counts back from the end of the log: the last six lines are the five banks and the disc image,
  // and the six before them are the statistics.
  const std::vector<std::string> statistics(host_.log.end() - 6 - 6, host_.log.end() - 6);
  EXPECT_EQ(statistics, (std::vector<std::string>{
                            "Nombre d'images converties : 9",
                            "Nombre d'images O : " + std::to_string(count['O']),
                            "Nombre d'images D : " + std::to_string(count['D']),
                            "Nombre d'images I : " + std::to_string(count['I']),
                            "Nombre d'images N : 0",
                            "Taille moyenne image : " + std::to_string(expected.totalPacked / 9),
                        }));
  // The flush writes bank 0 and the four empty banks the CPC loads too, then the disc
  // image gathers them with the program.
  EXPECT_EQ(host_.log[host_.log.size() - 2], "Ecriture " + dest_ + ".BK4");
  EXPECT_EQ(host_.log.back(), "Ecriture " + dest_ + ".DSK");
  EXPECT_EQ(host_.texts[IdImageLabel], "Nb Images : 9");
  EXPECT_EQ(host_.texts[IdFirstFrameEdit], "0");
  // The edit gets the number of frames, one more than the number of the last frame, 8.
  EXPECT_EQ(host_.texts[IdLastFrameEdit], "9");
  // Both hold the last picture, since the run copies current to previous after its last frame too.
  EXPECT_EQ(state_->previousFrame, expected.frames.back());
  EXPECT_EQ(state_->currentFrame, expected.frames.back());
  // Three pump points per converted frame, a preview for each.
  EXPECT_EQ(host_.pumps, 3 * frames);
  EXPECT_EQ(host_.previews, frames);
  EXPECT_TRUE(host_.enabled[IdStartButton]);
  EXPECT_TRUE(host_.enabled[IdReplayButton]);
  EXPECT_FALSE(host_.enabled[IdStopButton]);
  EXPECT_EQ(host_.lastProgress.framesConverted, frames);
  EXPECT_EQ(host_.lastProgress.totalPacked, expected.totalPacked);
}

TEST_F(ConversionDriverTest, ButtonsAreSwappedWhileTheRunGoes) {
  const std::string clip =
      testclips::MakeRawClip(dir_.path(), "raw.avi", 64, 40, 2, testclips::GreyLevelFill());
  ASSERT_FALSE(clip.empty());
  // Two frames with three pump points each give 6 calls. Counting them shows that the checks
  // inside the callback did run.
  int checked = 0;
  host_.onPump = [&](int) {
    EXPECT_TRUE(host_.enabled[IdStopButton]);
    EXPECT_FALSE(host_.enabled[IdStartButton]);
    EXPECT_FALSE(host_.enabled[IdReplayButton]);
    ++checked;
  };
  Run(clip);
  EXPECT_EQ(checked, 6);
  EXPECT_FALSE(host_.enabled[IdStopButton]);
}

TEST_F(ConversionDriverTest, MjpegAndMpeg4ClipsAreConvertedWhole) {
  // The second clip has B-frames, which are stored in another order than they are shown and come
  // out of a decoder late. Thirty lines numbered 0 to 29 show that none is lost at the end of the
  // stream.
  for (const std::string options : {"-c:v mjpeg -q:v 2", "-c:v mpeg4 -bf 2 -q:v 2"}) {
    SCOPED_TRACE(options);
    const std::string clip = testclips::MakeCodedClip(dir_.path(), "coded.avi", 320, 240, 30,
                                                      MovingBlockFill(), options);
    ASSERT_FALSE(clip.empty());
    // The count adds up over runs, so it must start from 0 for each clip.
    video_.decoded = 0;
    const RunOutcome outcome = Run(clip);
    EXPECT_EQ(outcome.framesConverted, 30);
    EXPECT_EQ(video_.decoded, 30);
    const auto lines = host_.LinesStartingWith("Image n\u00b0");
    ASSERT_EQ(lines.size(), 30u);
    EXPECT_EQ(lines.front().rfind("Image n\u00b00 : ", 0), 0u) << lines.front();
    EXPECT_EQ(lines.back().rfind("Image n\u00b029 : ", 0), 0u) << lines.back();
    EXPECT_EQ(host_.texts[IdLastFrameEdit], "30");
  }
}

TEST_F(ConversionDriverTest, BothStreamsOfAFileGoIntoTheSameBanks) {
  const std::string a =
      testclips::MakeRawClip(dir_.path(), "a.avi", 640, 200, 5, MovingBlockFill());
  const std::string b =
      testclips::MakeRawClip(dir_.path(), "b.avi", 640, 200, 3, testclips::GreyLevelFill());
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  const std::string both = testclips::MakeTwoStreamClip(dir_.path(), "both.avi", a, b);
  ASSERT_FALSE(both.empty());

  const RunOutcome outcome = Run(both);

  EXPECT_EQ(outcome.framesConverted, 8);
  const auto lines = host_.LinesStartingWith("Image n\u00b0");
  ASSERT_EQ(lines.size(), 8u);
  // The frame number starts again with the second stream.
  EXPECT_EQ(lines[4].rfind("Image n\u00b04 : ", 0), 0u);
  EXPECT_EQ(lines[5].rfind("Image n\u00b00 : ", 0), 0u);
  // The range is filled in anew for the second stream, so its 3 frames replace the 5 of the first.
  EXPECT_EQ(host_.texts[IdLastFrameEdit], "3");
  // One line for bank 0 means that the second stream went on in the open bank instead of starting
  // the file again.
  EXPECT_EQ(host_.LinesStartingWith("Ecriture " + dest_ + ".BK0").size(), 1u);
}

TEST_F(ConversionDriverTest, RangeConvertsFirstToLastButReadsEverySampleBefore) {
  const std::string clip =
      testclips::MakeRawClip(dir_.path(), "grey.avi", 64, 40, 30, testclips::GreyLevelFill());
  ASSERT_FALSE(clip.empty());
  struct Case {
    const char* first;
    const char* last;
    int logged;
    int decoded;
    const char* firstLine;
  };
  // DecodeNext only goes forward, so samples before the range are decoded and dropped: 10..20
  // converts 11 frames but reads samples 0..20, which is 21. In the last case " 2x" is read as 2,
  // the space skipped and the x ending the number, so frames 0, 1 and 2 are converted.
  const Case cases[] = {
      {"10", "20", 11, 21, "Image n\u00b010 : "},
      {"25", "9999", 5, 30, "Image n\u00b025 : "},  // last beyond the stream: cut at its end
      {"20", "10", 0, 11, nullptr},                 // first > last: nothing, read up to last
      {"abc", " 2x", 3, 3, "Image n\u00b00 : "},    // text that is no number counts as 0
  };
  // With detection ticked the run would write the stream's own range into the edits and the cases
  // would not be tested.
  host_.ticks[IdAutoDetectCheck] = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + ".." + c.last);
    host_.texts[IdFirstFrameEdit] = c.first;
    host_.texts[IdLastFrameEdit] = c.last;
    video_.decoded = 0;
    const RunOutcome outcome = Run(clip);
    const auto lines = host_.LinesStartingWith("Image n\u00b0");
    EXPECT_EQ(outcome.framesConverted, c.logged);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(c.logged));
    EXPECT_EQ(video_.decoded, c.decoded);
    if (c.firstLine) {
      EXPECT_EQ(lines.front().rfind(c.firstLine, 0), 0u) << lines.front();
    }
    // The edits keep the user's text.
    EXPECT_EQ(host_.texts[IdFirstFrameEdit], c.first);
    EXPECT_EQ(host_.pumps, 3 * c.logged);
    // The host's pump count adds up over runs, unlike its log, which starts again.
    host_.pumps = 0;
  }
}

TEST_F(ConversionDriverTest, AutoStopEndsWithFiveBanksAndNoLineForTheOverflow) {
  const std::string clip =
      testclips::MakeRawClip(dir_.path(), "noise.avi", 640, 200, 80, NoiseFill());
  ASSERT_FALSE(clip.empty());

  const RunOutcome outcome = Run(clip);

  EXPECT_TRUE(outcome.autoStopped);
  EXPECT_FALSE(outcome.writeFailed);
  // The automatic stop uses the same flag as the stop button; `autoStopped` in the outcome tells
  // which of them ended the run.
  EXPECT_TRUE(state_->stopRequested);
  for (int n = 0; n <= 4; ++n) EXPECT_TRUE(fs::exists(dest_ + ".BK" + std::to_string(n))) << n;
  EXPECT_FALSE(fs::exists(dest_ + ".BK5"));
  const auto lines = host_.LinesStartingWith("Image n\u00b0");
  const int logged = outcome.framesConverted;
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(logged));
  ASSERT_GT(logged, 20);
  // One frame beyond the logged ones is read, so a count below 79 shows that the stop came before
  // the clip's 80 frames ran out.
  ASSERT_LT(logged, 79);
  // The frame that overflowed into a sixth bank was read and coded, but not logged.
  EXPECT_EQ(video_.decoded, logged + 1);
  EXPECT_EQ(lines.back().rfind("Image n\u00b0" + std::to_string(logged - 1) + " : ", 0), 0u);
  std::size_t banked = 0;
  for (int n = 0; n <= 4; ++n) banked += BankRecords(n).size();
  // Reads the running total after the bracket; stoi ends at the space before the dash. That the
  // banks together hold exactly this many bytes shows that the overflowing record was not written
  // to any of them.
  const int loggedTotal = std::stoi(lines.back().substr(lines.back().find('(') + 1));
  EXPECT_EQ(banked, static_cast<std::size_t>(loggedTotal));
  // The average still counts the overflowing record's length; the disc image follows.
  EXPECT_EQ(host_.log.back(), "Ecriture " + dest_ + ".DSK");
  // The average comes right before the disc image here because the five banks were written during
  // the run; in a run that ends by itself their lines stand between the two.
  const std::string average = host_.log[host_.log.size() - 2];
  ASSERT_EQ(average.rfind("Taille moyenne image : ", 0), 0u) << average;
  // The text before the number is 23 characters long. With 40 frames and 84000 bytes, say, the
  // plain average is 2100; one more record of 2100 bytes makes 86100 / 40 = 2152, so the logged
  // figure must be larger.
  EXPECT_GT(std::stoi(average.substr(23)), loggedTotal / logged);
  EXPECT_EQ(host_.texts[IdImageLabel], "Nb Images : " + std::to_string(logged));
}

TEST_F(ConversionDriverTest, WithoutAutoStopTheRunGoesIntoBankFive) {
  const std::string clip =
      testclips::MakeRawClip(dir_.path(), "noise.avi", 640, 200, 60, NoiseFill());
  ASSERT_FALSE(clip.empty());
  // The noise fills more than five banks within these 60 frames, so without the stop a sixth file
  // appears and the clip is converted to its end.
  host_.ticks[IdAutoStopCheck] = 0;
  const RunOutcome outcome = Run(clip);
  EXPECT_FALSE(outcome.autoStopped);
  EXPECT_EQ(outcome.framesConverted, 60);
  EXPECT_TRUE(fs::exists(dest_ + ".BK5"));
}

TEST_F(ConversionDriverTest, StopAtAPumpPointFinishesTheFrameAndFlushes) {
  const std::string clip =
      testclips::MakeRawClip(dir_.path(), "grey.avi", 64, 40, 10, testclips::GreyLevelFill());
  ASSERT_FALSE(clip.empty());
  // The second pump point of the second frame: "Arrêter" pressed between the
  // differencer and the record.
  host_.onPump = [&](int pump) {
    // Pumps are numbered from 1 with three to a frame, so 4 to 6 belong to the second frame and 5
    // is its middle one.
    if (pump == 5) state_->stopRequested = true;
  };
  const RunOutcome outcome = Run(clip);
  EXPECT_EQ(outcome.framesConverted, 2);
  EXPECT_FALSE(outcome.autoStopped);
  EXPECT_EQ(host_.LinesStartingWith("Image n\u00b0").size(), 2u);
  EXPECT_EQ(host_.LinesStartingWith("Nombre d'images converties : 2").size(), 1u);
  // No third sample is read: the flag is seen before the next decode.
  EXPECT_EQ(video_.decoded, 2);
  // The statistics, the flush and the disc image still came.
  EXPECT_FALSE(BankRecords(0).empty());
  EXPECT_EQ(host_.log[host_.log.size() - 2], "Ecriture " + dest_ + ".BK4");
  EXPECT_EQ(host_.log.back(), "Ecriture " + dest_ + ".DSK");
}

TEST_F(ConversionDriverTest, MissingSourceLogsTheErrorAndTheStatistics) {
  const std::string missing = dir_.File("missing.avi");
  const RunOutcome outcome = Run(missing);
  EXPECT_FALSE(outcome.sourceOpened);
  // The whole log is compared, so a bank, disc image or average line after a failed opening would
  // fail the test.
  EXPECT_EQ(host_.log, (std::vector<std::string>{"Examen du fichier animation en cours...",
                                                 "Erreur ouverture " + missing,
                                                 "Nombre d'images converties : 0"}));
  EXPECT_FALSE(fs::exists(dest_ + ".BIN"));
  EXPECT_FALSE(fs::exists(dest_ + ".BK0"));
  EXPECT_TRUE(host_.enabled[IdStartButton]);
}

TEST_F(ConversionDriverTest, FileWithoutVideoConvertsNothing) {
  const std::string text = testclips::MakeTextFile(dir_.path(), "notes.avi");
  const RunOutcome outcome = Run(text);
  // A text file under a video name: no stream gives a picture, and the run leaves no bank behind.
  EXPECT_EQ(outcome.framesConverted, 0);
  EXPECT_EQ(host_.LinesStartingWith("Nombre d'images converties : 0").size(), 1u);
  EXPECT_FALSE(fs::exists(dest_ + ".BK0"));
}

// A video input that runs out of memory, when its stream opens or part way: the run
// ends at once and says so, and the earlier files stay, instead of converting every
// later sample as "undecoded" or ending with "no frame converted".
TEST_F(ConversionDriverTest, MemoryRunningOutInTheVideoInputEndsTheRunAndKeepsTheFiles) {
  const std::string clip =
      testclips::MakeRawClip(dir_.path(), "clip.avi", 64, 40, 12, testclips::GreyLevelFill());
  ASSERT_FALSE(clip.empty());
  // With --fit the stream is read ahead on a thread of its own, a few samples more.
  for (const bool fit : {false, true}) {
    for (const bool atOpen : {true, false}) {
      SCOPED_TRACE(atOpen ? "at the stream's opening" : "at sample 4");
      SCOPED_TRACE(fit ? "planned" : "frame by frame");
      host_.ticks[IdFitCheck] = fit;
      { std::ofstream(dest_ + ".BIN") << "earlier"; }
      // At the opening `gone` is already set and samplesLeft stays off; otherwise four samples
      // decode and the fifth one fails.
      video_.memory = MemoryBudget{atOpen ? -1 : 4, atOpen};
      video_.decoded = 0;
      const RunOutcome outcome = Run(clip);
      EXPECT_TRUE(outcome.outOfMemory);
      // The sample that failed for lack of memory must not be counted as a damaged one.
      EXPECT_EQ(outcome.framesUndecoded, 0);
      EXPECT_EQ(
          outcome.failure,
          "Mémoire insuffisante pour décoder la vidéo : les fichiers précédents sont gardés.");
      // Frame by frame the run stops at the failing fifth sample. Reading ahead may ask for more
      // before the failure is noticed, at most the clip's 12.
      EXPECT_LE(video_.decoded, fit ? 12 : 5);
      // Seven bytes is the length of "earlier": the file from before the run is untouched.
      EXPECT_EQ(ReadFileBytes(dest_ + ".BIN").size(), 7u);
      EXPECT_FALSE(fs::exists(dest_ + ".BK0"));
      // Looks for work files left in the folder, known by the start of their names.
      for (const auto& entry : fs::directory_iterator(dir_.path()))
        EXPECT_NE(entry.path().filename().string().rfind(".trameline-", 0), 0u) << entry.path();
    }
  }
}

// A source whose frames do not decode (a damaged file) keeps the earlier files when
// not one does: the records would only show the empty screen. Some that do are
// converted, the others replaced by the picture before.
TEST_F(ConversionDriverTest, ASourceOfWhichNoFrameDecodesKeepsTheEarlierFiles) {
  const std::string clip =
      testclips::MakeRawClip(dir_.path(), "clip.avi", 64, 40, 12, testclips::GreyLevelFill());
  ASSERT_FALSE(clip.empty());
  const std::string decoded = "Aucune image de la vidéo n'a pu être décodée";
  const std::string converted = "Aucune image n'a été convertie";  // none placed
  struct Case {
    const char* why;
    bool fit;
    double rate;
    // A reference to one of the two strings above, which must therefore live as long as the cases.
    const std::string& failure;  // with no frame decoded
  };
  const Case cases[] = {{"frame by frame", false, 0, decoded},
                        {"planned", true, 0, converted},
                        {"--rate", false, 10, converted}};
  for (const Case& c : cases) {
    for (const int good : {0, 5}) {
      SCOPED_TRACE(c.why);
      SCOPED_TRACE(good);
      host_.ticks[IdFitCheck] = c.fit;
      // The settings stay in state_ from one case to the next, so the rate is set each time, with
      // 0 for the cases that do not use it.
      state_->settings.recordRate = c.rate;
      { std::ofstream(dest_ + ".BIN") << "earlier"; }
      // The round with 5 good samples leaves a bank behind; without removing it the next case
      // could not show that a run without pictures writes none.
      fs::remove(dest_ + ".BK0");
      video_.memory = MemoryBudget{};
      video_.memory.goodSamples = good;
      video_.decoded = 0;
      const RunOutcome outcome = Run(clip);
      EXPECT_FALSE(outcome.outOfMemory);
      // Twelve samples are asked for in both rounds: 12 of them fail with none good, 7 with five
      // good.
      EXPECT_EQ(outcome.framesUndecoded, 12 - good);
      EXPECT_EQ(outcome.nothingDecoded, good == 0);
      if (good == 0) {
        EXPECT_EQ(outcome.failure, c.failure + " : les fichiers précédents sont gardés.");
        EXPECT_EQ(ReadFileBytes(dest_ + ".BIN").size(), 7u);
        EXPECT_FALSE(fs::exists(dest_ + ".BK0"));
      } else {
        EXPECT_EQ(outcome.failure, "");
        // The program file has replaced the 7 bytes written before the run.
        EXPECT_EQ(ReadFileBytes(dest_ + ".BIN").size(), 2809u);
        EXPECT_TRUE(fs::exists(dest_ + ".BK0"));
      }
    }
  }
}

TEST_F(ConversionDriverTest, AMissingDestinationFolderRefusesTheRunBeforeAnyFrame) {
  const std::string clip =
      testclips::MakeRawClip(dir_.path(), "grey.avi", 64, 40, 5, testclips::GreyLevelFill());
  ASSERT_FALSE(clip.empty());
  dest_ = dir_.File("no-such-folder/film");
  host_.texts[IdDestEdit] = dest_;
  const RunOutcome outcome = Run(clip);
  EXPECT_TRUE(outcome.refused);
  EXPECT_EQ(outcome.failure,
            "Le dossier de destination « " + dir_.File("no-such-folder") + " » n'existe pas.");
  EXPECT_EQ(host_.log.back(), outcome.failure);
  // The refusal comes before the video is read, so a wrong folder costs no conversion time, and
  // the folder is not created either.
  EXPECT_EQ(video_.decoded, 0);
  EXPECT_EQ(outcome.framesConverted, 0);
  EXPECT_FALSE(fs::exists(dir_.File("no-such-folder")));
  EXPECT_TRUE(host_.enabled[IdStartButton]);
}

TEST_F(ConversionDriverTest, PathsLongerThan255CharactersWork) {
  const std::string clip =
      testclips::MakeRawClip(dir_.path(), "grey.avi", 64, 40, 3, testclips::GreyLevelFill());
  ASSERT_FALSE(clip.empty());
  // The names stay at 120 and 60 characters, below the usual limit of 255 for one name, so that
  // only the length of the whole path is put to the test: 302 characters even without the
  // temporary folder.
  const std::string folder = dir_.File(std::string(120, 'a') + "/" + std::string(120, 'b'));
  fs::create_directories(folder);
  dest_ = folder + "/" + std::string(60, 'c');
  ASSERT_GT(dest_.size(), 255u);
  host_.texts[IdDestEdit] = dest_;
  const RunOutcome outcome = Run(clip);
  EXPECT_FALSE(outcome.writeFailed);
  EXPECT_EQ(outcome.framesConverted, 3);
  EXPECT_FALSE(BankRecords(0).empty());
  // A path cut to a fixed length on its way into the settings would show here.
  EXPECT_EQ(state_->settings.destPath, dest_);
}

TEST_F(ConversionDriverTest, TextModeReadsTheSemiGraphicsBoxEveryFrame) {
  const std::string clip =
      testclips::MakeRawClip(dir_.path(), "raw.avi", 640, 200, 4, MovingBlockFill());
  ASSERT_FALSE(clip.empty());
  state_->settings.screenMode = TextMode;
  SelectGlyphTable(TextMode);
  // Must be set before the run, since the checks below read the cells of each shown frame from
  // shownFrames.
  host_.keepShownFrames = true;
  int frame = 0;
  host_.onPump = [&](int pump) {
    // Ticked before the third frame is converted.
    if (pump % 3 == 0 && ++frame == 2) host_.ticks[IdSemiGraphicsCheck] = 1;
  };
  const RunOutcome outcome = Run(clip);
  EXPECT_EQ(outcome.framesConverted, 4);
  ASSERT_EQ(host_.shownFrames.size(), 4u);
  // Without semi-graphics only the codes 32..127 are used; with them the block's fully
  // lit cells find a glyph outside that range.
  auto outside = [](const CellFrame& f) {
    // Each comparison adds 0 or 1, so the result is the number of cells whose code lies outside
    // 32..127.
    int count = 0;
    for (int i = 0; i < CellCount; ++i) count += f[i] < 32 || f[i] > 127;
    return count;
  };
  EXPECT_EQ(outside(host_.shownFrames[0]), 0);
  EXPECT_EQ(outside(host_.shownFrames[1]), 0);
  EXPECT_GT(outside(host_.shownFrames[2]), 0);
}

}  // namespace
}  // namespace trameline
