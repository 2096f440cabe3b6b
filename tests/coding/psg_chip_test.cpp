#include "coding/psg_chip.h"

#include <gtest/gtest.h>

#include <vector>

namespace trameline {
namespace {

// Tone A at period 250 (250 Hz), full volume: 2 ms low, 2 ms high, the samples at the
// two levels of a centred square wave; one sample at each edge between them.
TEST(PsgChipTest, ToneIsASquareWaveOfItsPeriod) {
  PsgChip chip(44100);
  chip.Write(0, 250);
  chip.Write(1, 0);
  chip.Write(7, 0x3E);  // tone A only
  chip.Write(8, 15);
  std::vector<std::int16_t> s(441 * 2);
  chip.Render(s.data(), static_cast<int>(s.size()));
  const int high = PsgLevelAmplitude(15) / 2;
  const int low = PsgLevelAmplitude(15) / 2 - PsgLevelAmplitude(15);
  for (int i = 0; i < 88; ++i) ASSERT_EQ(s[i], low) << i;
  for (int i = 89; i < 176; ++i) ASSERT_EQ(s[i], high) << i;
  for (int i = 177; i < 264; ++i) ASSERT_EQ(s[i], low) << i;
  int edges = 0;
  for (std::size_t i = 1; i < s.size(); ++i) edges += (s[i] > 0) != (s[i - 1] > 0);
  EXPECT_EQ(edges, 9);  // 20 ms of a 4 ms period
}

TEST(PsgChipTest, VolumeStepsAreThreeDecibels) {
  EXPECT_EQ(PsgLevelAmplitude(0), 0);
  for (int v = 2; v < 16; ++v) {
    const double ratio = static_cast<double>(PsgLevelAmplitude(v)) / PsgLevelAmplitude(v - 1);
    EXPECT_NEAR(ratio, 1.4142, 0.01) << v;
  }
  PsgChip chip;
  std::vector<std::int16_t> s(100);
  chip.Write(8, 15);  // mixer 0x3F at power-on: tone and noise off, the output held high
  chip.Render(s.data(), 100);
  for (std::int16_t v : s) EXPECT_EQ(v, PsgLevelAmplitude(15) / 2);
  chip.Write(8, 0);
  chip.Render(s.data(), 100);
  for (std::int16_t v : s) EXPECT_EQ(v, 0);
}

// Noise alone on B: both levels, about as often, and never a long run of one.
TEST(PsgChipTest, NoiseChangesAtItsPeriod) {
  PsgChip chip(44100);
  chip.Write(6, 1);
  chip.Write(7, 0x2F);  // noise B only
  chip.Write(9, 15);
  std::vector<std::int16_t> s(4410);
  chip.Render(s.data(), static_cast<int>(s.size()));
  int positive = 0;
  for (std::int16_t v : s) positive += v > 0;
  EXPECT_GT(positive, 1500);
  EXPECT_LT(positive, 2900);
}

// Envelope shape 0x0D (rise, then hold): 16 steps of 256 us with period 1, then level 15.
TEST(PsgChipTest, EnvelopeRisesAndHolds) {
  PsgChip chip(1000000 / 64);  // a sample every 64 us
  chip.Write(7, 0x3F);
  chip.Write(8, 0x10);
  chip.Write(11, 1);
  chip.Write(12, 0);
  chip.Write(13, 0x0D);
  std::vector<std::int16_t> s(16 * 4 + 20);
  chip.Render(s.data(), static_cast<int>(s.size()));
  EXPECT_EQ(s[1], PsgLevelAmplitude(0));
  EXPECT_EQ(s[4 * 8 + 1], PsgLevelAmplitude(8));
  EXPECT_EQ(s[4 * 15 + 1], PsgLevelAmplitude(15));
  EXPECT_EQ(s.back(), PsgLevelAmplitude(15));
}

}  // namespace
}  // namespace trameline

namespace trameline {
namespace {

// A stream of two frames renders as the chip does with the same writes at 0 and 20 ms.
TEST(PsgChipTest, FramesRenderAsTheirWritesAtTheirTimes) {
  PsgFrame a;
  a.tone = {142, 284, 1};
  a.noise = 3;
  a.mixer = 0x3C;  // tones A and B
  a.volume = {15, 9, 0};
  PsgFrame b = a;
  b.volume = {0, 12, 0};
  const std::vector<std::int16_t> rendered = RenderPsgFrames({a, b}, 44100);
  ASSERT_EQ(rendered.size(), 2u * 882);

  PsgChip chip(44100);
  std::vector<std::int16_t> expected(2 * 882);
  const std::uint8_t first[11] = {142, 0, 28, 1, 1, 0, 3, 0x3C, 15, 9, 0};
  for (int r = 0; r < 11; ++r) chip.Write(r, first[r]);
  chip.Render(expected.data(), 882);
  chip.Write(8, 0);
  chip.Write(9, 12);
  chip.Render(expected.data() + 882, 882);
  EXPECT_EQ(rendered, expected);

  // On the CPC's clock a frame is 880.59 samples: the frames start where its time says,
  // so that 3,000 of them (a minute) still end at 59.904 s.
  const std::vector<std::int16_t> cpc = RenderPsgFrames({a, b}, 44100, CpcPsgFrameUs);
  ASSERT_EQ(cpc.size(), 1761u);  // 2 x 19.968 ms x 44.1
  PsgChip again(44100);
  std::vector<std::int16_t> onCpc(1761);
  for (int r = 0; r < 11; ++r) again.Write(r, first[r]);
  again.Render(onCpc.data(), 880);
  again.Write(8, 0);
  again.Write(9, 12);
  again.Render(onCpc.data() + 880, 881);
  EXPECT_EQ(cpc, onCpc);
  EXPECT_EQ(RenderPsgFrames(std::vector<PsgFrame>(3000), 44100, CpcPsgFrameUs).size(), 2641766u);
}

}  // namespace
}  // namespace trameline
