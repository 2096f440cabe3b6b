// Where a run puts its sound: the head's frames, then 'S' records ahead of each picture
// record, never fewer than SoundLeadLow frames ahead and never more than the player's
// ring holds from the frames it may still have to play.
#include "run/run_sound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "cpc/sound_block.h"
#include "support/log_recorder.h"
#include "support/temp_folder.h"

namespace trameline {
namespace {

// A chord whose notes change every 60 ms and noise bursts: frames of many bytes.
std::vector<float> BusyAudio(double seconds) {
  const double pi = std::acos(-1.0);
  std::vector<float> out(static_cast<std::size_t>(seconds * SoundConverter::SampleRate));
  std::uint32_t seed = 1;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / SoundConverter::SampleRate;
    const int step = static_cast<int>(t / 0.06);
    double v = 0;
    for (int n = 0; n < 3; ++n)
      v += 0.25 * std::sin(2 * pi * t * 110 * std::pow(2.0, ((step * (5 + n)) % 24) / 12.0 + n));
    seed = seed * 1103515245 + 12345;
    if (step % 3 == 0) v += 0.3 * (((seed >> 8) & 0xFFFF) / 32768.0 - 1.0);
    out[i] = static_cast<float>(v);
  }
  return out;
}

TEST(RunSoundTest, TheFramesStayAheadOfThePicturesWithinTheRing) {
  TempFolder dir;
  RunSound sound;
  sound.BeginWith(BusyAudio(8), 0.04);
  auto banks = std::make_unique<BankWriter>();
  OutputSet outputs(dir.File("film"));
  LogRecorder log;
  const std::vector<std::uint8_t> head = sound.Head();
  EXPECT_LE(head.size(), static_cast<std::size_t>(SoundHeadCodeSize + 1 + 192));
  int packed = 0;
  for (int k = 0; k < 190; ++k) {
    ASSERT_TRUE(sound.AppendBefore(k, *banks, outputs, log, &packed));
    // The coded bytes of every frame, as the records carry them.
    const std::vector<PsgFrame>& frames = sound.frames();
    std::vector<int> bytes;
    PsgFrame before;
    before.noise = 0xFF;
    before.mixer = 0xFF;
    before.volume = {0xFF, 0xFF, 0xFF};
    for (const PsgFrame& f : frames) {
      std::uint8_t coded[LargestCodedPsgFrame];
      bytes.push_back(CodePsgFrame(before, f, coded));
      before = f;
    }
    EXPECT_GE(sound.framesQueued(), 2 * k + SoundLeadLow) << "record " << k;
    int ring = 0;
    for (int j = std::max(0, 2 * (k - 1)); j < sound.framesQueued(); ++j) ring += bytes[j];
    EXPECT_LE(ring, SoundRingBytes) << "record " << k;
  }
  EXPECT_GT(packed, 0);
  EXPECT_EQ(sound.soundBytes(), packed + static_cast<int>(head.size()) - SoundHeadCodeSize);
}

}  // namespace
}  // namespace trameline
