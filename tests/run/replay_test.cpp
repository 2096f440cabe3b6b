#include "run/replay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "coding/lz_packer.h"
#include "cpc/amsdos_header.h"
#include "image/glyph_tables.h"
#include "recording_host.h"
#include "run/conversion_driver.h"
#include "run/ffmpeg_video_input.h"
#include "test_clips.h"

namespace trameline {
namespace {

using testclips::TempDir;
using testhost::RecordingHost;

std::vector<std::uint8_t> Packed(const std::vector<std::uint8_t>& record) {
  std::vector<std::uint8_t> out(4096);
  out.resize(static_cast<std::size_t>(Pack(record.data(), static_cast<int>(record.size()), out.data())));
  return out;
}

std::vector<std::uint8_t> ORecord(const CellFrame& frame) {
  std::vector<std::uint8_t> r(1 + frame.size());
  r[0] = 'O';
  std::copy(frame.begin(), frame.end(), r.begin() + 1);
  return r;
}

void WriteBank(const std::string& name, const std::vector<std::uint8_t>& data, bool header) {
  std::FILE* file = std::fopen(name.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  if (header) {
    ASSERT_TRUE(WriteAmsdosHeader(file, name, 0x4000, static_cast<std::uint16_t>(data.size() + 2), 0));
  }
  std::fwrite(data.data(), 1, data.size(), file);
  if (header) std::fwrite("\0\0", 1, 2, file);
  std::fclose(file);
}

CellFrame PatternFrame(int seed) {
  CellFrame f{};
  for (int i = 0; i < CellCount; ++i) f[i] = static_cast<std::uint8_t>((i * 7 + seed * 13) % 251);
  return f;
}

class ReplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state_->workImage = work_.get();
    dest_ = dir_.File("film");
    host_.texts[IdDestEdit] = dest_;
    host_.keepShownFrames = true;
  }

  TempDir dir_;
  std::string dest_;
  std::unique_ptr<WorkImage> work_ = std::make_unique<WorkImage>();
  std::unique_ptr<ConverterState> state_ = std::make_unique<ConverterState>();
  RecordingHost host_{*state_};
};

TEST_F(ReplayTest, ReplayGivesBackEveryConvertedFrameInOrderAcrossBanks) {
  // Changing noise fills more than bank 0.
  const auto noise = [](int frame, std::uint8_t* bgr, int width, int height) {
    std::uint32_t seed = 977u * static_cast<std::uint32_t>(frame + 1);
    for (int by = 0; by < height; by += 4) {
      for (int bx = 0; bx < width; bx += 8) {
        seed = seed * 1664525u + 1013904223u;
        for (int y = by; y < by + 4; ++y) {
          for (int x = bx; x < bx + 8; ++x) {
            std::uint8_t* p = bgr + 3 * (static_cast<std::size_t>(y) * width + x);
            p[0] = static_cast<std::uint8_t>(seed >> 24);
            p[1] = static_cast<std::uint8_t>(seed >> 16);
            p[2] = static_cast<std::uint8_t>(seed >> 8);
          }
        }
      }
    }
  };
  const std::string clip = testclips::MakeRawClip(dir_.Path(), "noise.avi", 640, 200, 30, noise);
  ASSERT_FALSE(clip.empty());
  SelectGlyphTable(Mode0);
  RecordingHost converter(*state_);
  converter.keepShownFrames = true;
  converter.texts[IdSourceEdit] = clip;
  converter.texts[IdDestEdit] = dest_;
  auto video = MakeFfmpegVideoLibrary();
  const RunOutcome outcome = RunConversion(*state_, converter, *video);
  ASSERT_EQ(outcome.framesConverted, 30);
  ASSERT_FALSE(converter.LinesStartingWith("Ecriture " + dest_ + ".BK1").empty());

  const int images = ReplayBanks(*state_, host_);

  EXPECT_EQ(images, 30);
  EXPECT_EQ(host_.shownFrames, converter.shownFrames);
  EXPECT_EQ(host_.texts[IdImageLabel], "Image 30");
  EXPECT_EQ(state_->replayActive, 0);
  EXPECT_TRUE(host_.enabled[IdStartButton]);
  EXPECT_TRUE(host_.enabled[IdReplayButton]);
  EXPECT_FALSE(host_.enabled[IdStopButton]);
  // One pump before each bank number and one per millisecond of the pauses; the first
  // image comes after 1 ms, each later one 50 ms after the one before.
  EXPECT_EQ(host_.sleeps, 1 + 50 * 29);
  EXPECT_EQ(host_.pumps, 200 + host_.sleeps);
  // The replay leaves the run's log alone.
  EXPECT_TRUE(host_.log.empty());
}

TEST_F(ReplayTest, HeaderlessAndHeaderBanksArePlayedAndGapsPassedOver) {
  const CellFrame a = PatternFrame(1);
  const CellFrame b = PatternFrame(2);
  std::vector<std::uint8_t> bank1 = Packed(ORecord(a));
  const std::vector<std::uint8_t> same = Packed({'I'});
  bank1.insert(bank1.end(), same.begin(), same.end());
  // 'N': flip bit 0 of cell 10, leave cell 11, invert cell 12.
  const std::vector<std::uint8_t> n = Packed({'N', 10, 0, 3, 0, 0x01, 0x00, 0xFF});
  bank1.insert(bank1.end(), n.begin(), n.end());
  WriteBank(dest_ + ".BK1", bank1, /*header=*/false);
  WriteBank(dest_ + ".BK3", Packed(ORecord(b)), /*header=*/true);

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
  host_.onPump = [&](int) {
    if (host_.previews == 1) state_->stopRequested = 1;
  };
  EXPECT_EQ(ReplayBanks(*state_, host_), 1);
  EXPECT_EQ(host_.shownFrames.size(), 1u);
  EXPECT_EQ(state_->replayActive, 0);
  EXPECT_TRUE(host_.enabled[IdStartButton]);
}

TEST_F(ReplayTest, NoBankShowsNothingAndKeepsTheLabel) {
  host_.texts[IdImageLabel] = "Nb Images : 7";
  EXPECT_EQ(ReplayBanks(*state_, host_), 0);
  EXPECT_EQ(host_.previews, 0);
  EXPECT_EQ(host_.texts[IdImageLabel], "Nb Images : 7");
  EXPECT_EQ(host_.pumps, 200);
}

}  // namespace
}  // namespace trameline
