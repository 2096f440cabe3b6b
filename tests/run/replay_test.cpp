/*
 * Drives ReplayBanks against bank files in a temporary folder and compares the frames a recording
 * host was shown with the frames put into the banks. Banks come either from a real conversion of a
 * generated clip or from records built by hand, packed one by one and joined. The fixture ties the
 * pieces together: the host's destination text is the base name of the bank files, and the replay
 * and the host work on one shared converter state. Pauses are checked through the host's counts of
 * sleeps, pumps and preview ticks.
 */
#include "run/replay.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "coding/lz_packer.h"
#include "cpc/amsdos_header.h"
#include "image/conversion/glyph_tables.h"
#include "run/conversion_driver.h"
#include "support/recording_host.h"
#include "support/test_clips.h"
#include "video/ffmpeg_video_input.h"

namespace trameline {
namespace {

using testhost::RecordingHost;

// Pack is given no output size, so a record must pack into the 4096 bytes reserved here. The value
// it returns is the packed length, to which the buffer is then cut, so packed records can be
// joined end to end without gaps.
std::vector<std::uint8_t> Packed(const std::vector<std::uint8_t>& record) {
  std::vector<std::uint8_t> out(4096);
  out.resize(
      static_cast<std::size_t>(Pack(record.data(), static_cast<int>(record.size()), out.data())));
  return out;
}

// Builds an unpacked record that carries a whole frame: the kind byte 'O', then the cells in
// order. Such a record does not depend on the frame shown before it, so it can open a bank.
std::vector<std::uint8_t> ORecord(const CellFrame& frame) {
  std::vector<std::uint8_t> r(1 + frame.size());
  r[0] = 'O';
  std::copy(frame.begin(), frame.end(), r.begin() + 1);
  return r;
}

// With a header, the length given to it is data.size() + 2, because the two zero bytes of the end
// mark are counted; without one, neither header nor end mark is written. A failed ASSERT leaves
// only this helper, and the calling test runs on.
void WriteBank(const std::string& name, const std::vector<std::uint8_t>& data, bool header) {
  std::FILE* file = std::fopen(name.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  if (header) {
    ASSERT_TRUE(
        WriteAmsdosHeader(file, name, 0x4000, static_cast<std::uint16_t>(data.size() + 2), 0));
  }
  std::fwrite(data.data(), 1, data.size(), file);
  if (header) std::fwrite("\0\0", 1, 2, file);
  std::fclose(file);
}

// Seeds whose difference is no multiple of 251 differ in every cell: cell 0 is 13 for seed 1 and
// 26 for seed 2. The values repeat every 251 cells, which gives the packer long matches.
CellFrame PatternFrame(int seed) {
  CellFrame f{};
  for (int i = 0; i < CellCount; ++i) f[i] = static_cast<std::uint8_t>((i * 7 + seed * 13) % 251);
  return f;
}

class ReplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The state only gets a raw pointer; work_ keeps ownership. Members are destroyed in reverse
    // order of declaration, so with work_ declared before state_ the image outlives the state that
    // points to it.
    state_->workImage = work_.get();
    dest_ = dir_.File("film");
    host_.texts[IdDestEdit] = dest_;
    host_.keepShownFrames = true;
  }

  TempFolder dir_;
  std::string dest_;
  std::unique_ptr<WorkImage> work_ = std::make_unique<WorkImage>();
  std::unique_ptr<ConverterState> state_ = std::make_unique<ConverterState>();
  // Must stay declared after state_, since its initializer dereferences that pointer.
  RecordingHost host_{*state_};
};

// Converts a clip under one host and replays the banks under another, then expects both hosts to
// have been shown the same frames.
TEST_F(ReplayTest, ReplayGivesBackEveryConvertedFrameInOrderAcrossBanks) {
  // Changing noise fills more than bank 0.
  const auto noise = [](int frame, std::uint8_t* bgr, int width, int height) {
    // Each frame starts from its own seed, 977 for frame 0 and 1954 for frame 1, so the picture
    // changes all over from frame to frame.
    std::uint32_t seed = 977u * static_cast<std::uint32_t>(frame + 1);
    // Blocks of 8 by 4 pixels get one colour each, 80 by 50 of them at 640 by 200. The inner loops
    // do not check the picture's edges, so the width must be a multiple of 8 and the height a
    // multiple of 4.
    for (int by = 0; by < height; by += 4) {
      for (int bx = 0; bx < width; bx += 8) {
        seed = seed * 1664525u + 1013904223u;
        for (int y = by; y < by + 4; ++y) {
          for (int x = bx; x < bx + 8; ++x) {
            std::uint8_t* p = bgr + 3 * (static_cast<std::size_t>(y) * width + x);
            // The colour comes from the upper three bytes of the seed, as the low bits of such a
            // generator repeat after short periods.
            p[0] = static_cast<std::uint8_t>(seed >> 24);
            p[1] = static_cast<std::uint8_t>(seed >> 16);
            p[2] = static_cast<std::uint8_t>(seed >> 8);
          }
        }
      }
    }
  };
  const std::string clip = testclips::MakeRawClip(dir_.path(), "noise.avi", 640, 200, 30, noise);
  ASSERT_FALSE(clip.empty());
  SelectGlyphTable(Mode0);
  // A second host on the same state keeps the conversion's log, texts and frames apart from host_,
  // which makes the final check for an empty replay log possible.
  RecordingHost converter(*state_);
  converter.keepShownFrames = true;
  converter.texts[IdSourceEdit] = clip;
  converter.texts[IdDestEdit] = dest_;
  auto video = MakeFfmpegVideoLibrary();
  const RunOutcome outcome = RunConversion(*state_, converter, *video);
  ASSERT_EQ(outcome.framesConverted, 30);
  // Without a bank 1 the test would still pass but would no longer cover the step from one bank to
  // the next.
  ASSERT_FALSE(converter.LinesStartingWith("Ecriture " + dest_ + ".BK1").empty());

  const int images = ReplayBanks(*state_, host_);

  EXPECT_EQ(images, 30);
  EXPECT_EQ(host_.shownFrames, converter.shownFrames);
  EXPECT_EQ(host_.texts[IdImageLabel], "Image 30");
  EXPECT_FALSE(state_->replayActive);
  EXPECT_TRUE(host_.enabled[IdStartButton]);
  EXPECT_TRUE(host_.enabled[IdReplayButton]);
  EXPECT_FALSE(host_.enabled[IdStopButton]);
  // One pump before each bank number and one per millisecond of the pauses; the first
  // image comes after 1 ms, each later one 50 ms after the one before.
  EXPECT_EQ(host_.sleeps, 1 + 50 * 29);
  // For 30 images that is 1451 sleeps and 1651 pumps. The 200 stands for bank numbers 0 to 199,
  // each tried whether its file exists or not.
  EXPECT_EQ(host_.pumps, 200 + host_.sleeps);
  // The replay leaves the run's log alone.
  EXPECT_TRUE(host_.log.empty());
}

TEST_F(ReplayTest, HeaderlessAndHeaderBanksArePlayedAndGapsPassedOver) {
  const CellFrame a = PatternFrame(1);
  const CellFrame b = PatternFrame(2);
  std::vector<std::uint8_t> bank1 = Packed(ORecord(a));
  // An 'I' record is a single byte and shows the previous frame again, which is why a appears
  // twice in the expected list.
  const std::vector<std::uint8_t> same = Packed({'I'});
  bank1.insert(bank1.end(), same.begin(), same.end());
  // 'N': flip bit 0 of cell 10, leave cell 11, invert cell 12.
  const std::vector<std::uint8_t> n = Packed({'N', 10, 0, 3, 0, 0x01, 0x00, 0xFF});
  bank1.insert(bank1.end(), n.begin(), n.end());
  WriteBank(dest_ + ".BK1", bank1, /*header=*/false);
  WriteBank(dest_ + ".BK3", Packed(ORecord(b)), /*header=*/true);

  // Three images from bank 1 and one from bank 3; banks 0 and 2 do not exist and must not end the
  // replay.
  EXPECT_EQ(ReplayBanks(*state_, host_), 4);

  CellFrame flipped = a;
  flipped[10] ^= 0x01;
  flipped[12] ^= 0xFF;
  EXPECT_EQ(host_.shownFrames, (std::vector<CellFrame>{a, a, flipped, b}));
}

TEST_F(ReplayTest, DamagedRecordEndsItsBankOnly) {
  const std::vector<std::uint8_t> good = Packed(ORecord(PatternFrame(3)));
  const std::vector<std::uint8_t> other = Packed(ORecord(PatternFrame(4)));
  std::vector<std::uint8_t> bank0 = good;
  // Only half of the second packed record is kept. WriteBank takes the header length from the
  // shortened data, so header and file size agree and the damage lies in the record alone.
  bank0.insert(bank0.end(), other.begin(), other.begin() + static_cast<long>(other.size() / 2));
  WriteBank(dest_ + ".BK0", bank0, /*header=*/true);
  WriteBank(dest_ + ".BK1", other, /*header=*/true);

  EXPECT_EQ(ReplayBanks(*state_, host_), 2);
  EXPECT_EQ(host_.shownFrames, (std::vector<CellFrame>{PatternFrame(3), PatternFrame(4)}));
  EXPECT_EQ(host_.texts[IdImageLabel], "Image 2");
}

TEST_F(ReplayTest, StopDuringThePauseEndsAfterThatImage) {
  WriteBank(dest_ + ".BK0", Packed(ORecord(PatternFrame(5))), true);
  WriteBank(dest_ + ".BK1", Packed(ORecord(PatternFrame(6))), true);
  // The hook runs at every pump, and the condition holds from the first pump after the first
  // image, inside its pause. Bank 1 exists so that a replay that ignored the stop would show a
  // second image.
  host_.onPump = [&](int) {
    if (host_.previews == 1) state_->stopRequested = true;
  };
  EXPECT_EQ(ReplayBanks(*state_, host_), 1);
  EXPECT_EQ(host_.shownFrames.size(), 1u);
  EXPECT_FALSE(state_->replayActive);
  EXPECT_TRUE(host_.enabled[IdStartButton]);
}

// Banks without sound: an image every 50 ms, however long the CPC takes to draw it.
TEST_F(ReplayTest, WithoutSoundAnImageEvery50Ms) {
  std::vector<std::uint8_t> records;
  for (int k = 0; k < 4; ++k) {
    const std::vector<std::uint8_t> r = Packed(ORecord(PatternFrame(k)));
    records.insert(records.end(), r.begin(), r.end());
  }
  WriteBank(dest_ + ".BK0", records, true);
  // The fifth image sits in another bank, so the last gap checked below spans a change of bank and
  // must be 50 ms as well.
  WriteBank(dest_ + ".BK1", Packed(ORecord(PatternFrame(7))), true);
  ASSERT_EQ(ReplayBanks(*state_, host_), 5);
  ASSERT_EQ(host_.previewTicks.size(), 5u);
  // The first pause counts from tick 0: on the window's clock it ends at once.
  for (std::size_t k = 2; k < 5; ++k)
    EXPECT_EQ(host_.previewTicks[k] - host_.previewTicks[k - 1], 50u) << k;
  EXPECT_TRUE(host_.soundStartTicks.empty());
}

TEST_F(ReplayTest, NoBankShowsNothingAndKeepsTheLabel) {
  host_.texts[IdImageLabel] = "Nb Images : 7";
  EXPECT_EQ(ReplayBanks(*state_, host_), 0);
  EXPECT_EQ(host_.previews, 0);
  EXPECT_EQ(host_.texts[IdImageLabel], "Nb Images : 7");
  // One pump for each bank number and none for pauses, as no image was shown.
  EXPECT_EQ(host_.pumps, 200);
}

// Damaged bank files: the replay shows what can be read, says which bank is damaged
// and where, and goes on with the next bank.
TEST_F(ReplayTest, DamagedBankFilesAreNamedWithWhereTheyGoWrong) {
  const std::vector<std::uint8_t> r1 = Packed(ORecord(PatternFrame(1)));
  const std::vector<std::uint8_t> r2 = Packed(ORecord(PatternFrame(2)));
  const std::vector<std::uint8_t> r3 = Packed(ORecord(PatternFrame(3)));
  std::vector<std::uint8_t> records = r1;
  records.insert(records.end(), r2.begin(), r2.end());
  records.insert(records.end(), r3.begin(), r3.end());
  // Offsets count from the start of the file, header included, as the damage lines do.
  const std::size_t record2 = AmsdosHeaderSize + r1.size();  // file offsets
  const std::size_t record3 = record2 + r2.size();
  // A bank as the writer leaves it: header, records, end mark.
  const auto bank = [](std::vector<std::uint8_t> data, std::size_t headerLength) {
    // The end mark is added here but the header length is the caller's, so a case can make the two
    // disagree.
    data.insert(data.end(), {0, 0});
    std::vector<std::uint8_t> file(AmsdosHeaderSize);
    BuildAmsdosHeader(file.data(), "FILM.BK1", 0x4000, static_cast<std::uint16_t>(headerLength), 0);
    file.insert(file.end(), data.begin(), data.end());
    return file;
  };
  const std::vector<std::uint8_t> sound = bank(records, records.size() + 2);
  // Overwrites bytes in a copy of the undamaged bank without changing its size; at + bytes.size()
  // must stay within the file.
  auto changed = [&](std::size_t at, std::vector<std::uint8_t> bytes) {
    std::vector<std::uint8_t> file = sound;
    std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<long>(at));
    return file;
  };
  auto cut = [&](std::size_t size) {
    return std::vector<std::uint8_t>(sound.begin(), sound.begin() + static_cast<long>(size));
  };
  std::vector<std::uint8_t> padded = sound;  // as copied off a CPC disc: whole records
  // Rounds up to a multiple of 128: a size of 300 would give 427 / 128 = 3 and so 384.
  padded.resize((padded.size() + 127) / 128 * 128, 0x1A);
  std::vector<std::uint8_t> trailing = records;
  trailing.insert(trailing.end(), {0, 0, 'x', 'y'});
  const std::string at2 = "at byte " + std::to_string(record2) + " (record 2)";
  const std::string at3 = "at byte " + std::to_string(record3) + " (record 3)";

  struct Case {
    const char* why;
    std::vector<std::uint8_t> file;
    int images;                     // of this bank
    std::vector<std::string> said;  // in its damage lines; none for a sound bank
  };
  // Damage costs only what cannot be read: a wrong header checksum still gives all 3 images, while
  // a bad record ends the bank there. Zeros written over the start of record 2 read as the end
  // mark, so one image is shown and the rest is reported as bytes behind it. In the last case the
  // header covers the early mark and 'x', 'y' but not the mark bank() adds.
  const Case cases[] = {
      {"sound", sound, 3, {}},
      {"padded to whole 128-byte records", padded, 3, {}},
      {"headerless (an older bank)", records, 3, {}},
      {"cut inside record 3",
       cut(record3 + 10),
       2,
       {"cut short", at3 + ": a record that cannot be unpacked"}},
      {"cut behind record 2", cut(record3), 2, {"cut short: its header gives"}},
      {"header checksum wrong", changed(40, {'X'}), 3, {"AMSDOS header is damaged"}},
      {"record 2 of an unknown kind",
       changed(record2 + 1, {'Z'}),
       1,
       {at2 + ": not a frame record"}},
      {"record 2 cut by a hole of zeros",
       changed(record2, {0, 0}),
       1,
       {"bytes behind the end mark"}},
      {"bytes behind the end mark",
       bank(trailing, trailing.size()),
       3,
       {"bytes behind the end mark"}},
  };
  SelectGlyphTable(Mode0);
  for (const Case& c : cases) {
    std::FILE* file = std::fopen((dest_ + ".BK1").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(c.file.data(), 1, c.file.size(), file);
    std::fclose(file);
    WriteBank(dest_ + ".BK2", Packed(ORecord(PatternFrame(9))), true);
    // The host is shared by the cases, so frames of the case before must go first.
    host_.shownFrames.clear();

    ReplayReport report;
    // The extra image is bank 2's, which must play whatever happened to bank 1.
    EXPECT_EQ(ReplayBanks(*state_, host_, &report), c.images + 1) << c.why;
    std::vector<CellFrame> shown;
    for (int k = 1; k <= c.images; ++k) shown.push_back(PatternFrame(k));
    shown.push_back(PatternFrame(9));
    EXPECT_EQ(host_.shownFrames, shown) << c.why;
    EXPECT_EQ(report.banksPlayed, 2) << c.why;
    std::string lines;
    for (const std::string& line : report.damaged) lines += line + "\n";
    EXPECT_EQ(report.damaged.empty(), c.said.empty()) << c.why << ": " << lines;
    for (const std::string& line : report.damaged)
      EXPECT_EQ(line.rfind(dest_ + ".BK1 is damaged: ", 0), 0u) << c.why << ": " << line;
    for (const std::string& part : c.said)
      EXPECT_NE(lines.find(part), std::string::npos) << c.why << ": " << lines;
  }
}

// What stands where a bank is expected but is no bank file is named, and neither
// blocks nor fills the memory; the banks around it are played.
TEST_F(ReplayTest, FoldersFifosDevicesAndHugeFilesAreNamedNotRead) {
  struct Case {
    const char* why;
    std::function<void(const std::string&)> make;
    const char* said;
  };
  const Case cases[] = {
      {"a folder", [](const std::string& p) { std::filesystem::create_directory(p); },
       "is a folder, not a file"},
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
       "is not a regular file"},
      {"a link to /dev/zero",
       [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); },
       "is not a regular file"},
      {"larger than any bank 1",
       [](const std::string& p) {
         // One byte over the limit: 128 for the header, 16384 of data and 1 more make 16513.
         std::vector<std::uint8_t> big(AmsdosHeaderSize + 16384 + 1, 0x55);
         WriteBank(p, big, false);
       },
       "is too large for a bank file (16513 bytes; at most 16512)"},
  };
  for (const Case& c : cases) {
    // Bank 1 may be a folder, a FIFO or a link from the case before; remove_all takes each of them
    // and deletes a link without following it.
    std::filesystem::remove_all(dest_ + ".BK1");
    c.make(dest_ + ".BK1");
    WriteBank(dest_ + ".BK0", Packed(ORecord(PatternFrame(1))), true);
    WriteBank(dest_ + ".BK2", Packed(ORecord(PatternFrame(2))), true);
    ReplayReport report;
    EXPECT_EQ(ReplayBanks(*state_, host_, &report), 2) << c.why;
    ASSERT_EQ(report.damaged.size(), 1u) << c.why;
    EXPECT_EQ(report.damaged[0].rfind(dest_ + ".BK1 " + c.said, 0), 0u)
        << c.why << ": " << report.damaged[0];
    EXPECT_TRUE(std::filesystem::exists(dest_ + ".BK1")) << c.why << ": nothing is removed";
  }
}

TEST_F(ReplayTest, StopsAtBank199AndSaysWhenHigherBanksExist) {
  WriteBank(dest_ + ".BK199", Packed(ORecord(PatternFrame(1))), true);
  WriteBank(dest_ + ".BK200", Packed(ORecord(PatternFrame(2))), true);
  ReplayReport report;
  EXPECT_EQ(ReplayBanks(*state_, host_, &report), 1);
  EXPECT_TRUE(report.banksBeyondLast);
  std::remove((dest_ + ".BK200").c_str());
  // The same report is passed again, so the replay must clear the flag itself and not merely set
  // it when a higher bank is found.
  EXPECT_EQ(ReplayBanks(*state_, host_, &report), 1);
  EXPECT_FALSE(report.banksBeyondLast);
}

}  // namespace
}  // namespace trameline
