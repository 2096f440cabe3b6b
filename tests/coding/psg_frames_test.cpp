#include "coding/psg_frames.h"

#include <gtest/gtest.h>

#include <vector>

#include "coding/lz_packer.h"
#include "coding/lz_unpacker.h"
#include "support/formats_page.h"

namespace trameline {
namespace {

using Bytes = std::vector<std::uint8_t>;

PsgFrame Frame(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint8_t noise,
               std::uint8_t mixer, std::uint8_t va, std::uint8_t vb, std::uint8_t vc) {
  PsgFrame f;
  f.tone = {a, b, c};
  f.noise = noise;
  f.mixer = mixer;
  f.volume = {va, vb, vc};
  return f;
}

// The worked 'S' record of docs/formats.md: three frames from a chip in an unknown state
// (the converter's start), A at 440 Hz, B and C at 220 Hz, then A louder, then nothing new.
TEST(PsgFramesTest, WorkedSoundRecord) {
  PsgFrame unknown;
  unknown.noise = 0xFF;
  unknown.mixer = 0xFF;
  unknown.volume = {0xFF, 0xFF, 0xFF};
  const std::vector<PsgFrame> frames = {Frame(142, 284, 284, 3, 0x38, 12, 10, 0),
                                        Frame(142, 284, 284, 3, 0x38, 14, 10, 0),
                                        Frame(142, 284, 284, 3, 0x38, 14, 10, 0)};
  Bytes record = {'S'};
  PsgFrame before = unknown;
  for (const PsgFrame& f : frames) {
    std::uint8_t coded[LargestCodedPsgFrame];
    const int n = CodePsgFrame(before, f, coded);
    record.insert(record.end(), coded, coded + n);
    before = f;
  }
  EXPECT_EQ(record, (Bytes{0x53, 0xFF, 0x8E, 0x00, 0x1C, 0x01, 0x1C, 0x01, 0x03, 0x38, 0x0C, 0x0A,
                           0x00, 0x20, 0x0E, 0x00}));
  Bytes packed(PackedBound(record.size()));
  packed.resize(Pack(record.data(), static_cast<int>(record.size()), packed.data()));
  // The second 1C 01 is the repeat 02; the last group ends with the end token.
  EXPECT_EQ(packed, (Bytes{0x40, 0x53, 0xFF, 0x8E, 0x00, 0x1C, 0x01, 0x02, 0x03, 0x80, 0x38, 0x0C,
                           0x0A, 0x00, 0x20, 0x0E, 0x00, 0x00}));
  EXPECT_EQ(SoundRecordProblem(record.data(), record.size()), nullptr);
  EXPECT_NE(FormatsPage().find("packed to 18: `" + HexBytes(packed) + "`"), std::string::npos);

  // Read back: the same frames, and the chip's registers of the last.
  PsgFrame read = unknown;
  std::size_t at = 1;
  for (const PsgFrame& f : frames) {
    const int n = ReadPsgFrame(record.data() + at, record.size() - at, read);
    ASSERT_GT(n, 0);
    at += static_cast<std::size_t>(n);
    EXPECT_EQ(read, f);
  }
  EXPECT_EQ(at, record.size());
  std::uint8_t registers[11];
  PsgFrameRegisters(read, registers);
  EXPECT_EQ(Bytes(registers, registers + 11),
            (Bytes{0x8E, 0x00, 0x1C, 0x01, 0x1C, 0x01, 0x03, 0x38, 0x0E, 0x0A, 0x00}));
}

// Every field changing alone and together codes to its mask bits and reads back exactly.
TEST(PsgFramesTest, EveryChangeReadsBack) {
  PsgFrame before = Frame(1, 2, 3, 4, 0x38, 5, 6, 7);
  for (int bit = 0; bit < 256; ++bit) {
    PsgFrame f = before;
    if (bit & 1) f.tone[0] = 4095;
    if (bit & 2) f.tone[1] = 0x100;
    if (bit & 4) f.tone[2] = 0xFF;
    if (bit & 8) f.noise = 31;
    if (bit & 16) f.mixer = 0x2B;
    if (bit & 32) f.volume[0] = 15;
    if (bit & 64) f.volume[1] = 0;
    if (bit & 128) f.volume[2] = 1;
    std::uint8_t coded[LargestCodedPsgFrame];
    const int n = CodePsgFrame(before, f, coded);
    EXPECT_EQ(coded[0], bit);
    PsgFrame read = before;
    EXPECT_EQ(ReadPsgFrame(coded, static_cast<std::size_t>(n), read), n);
    EXPECT_EQ(read, f);
    if (n > 1) {  // one byte short
      PsgFrame cut = before;
      EXPECT_EQ(ReadPsgFrame(coded, static_cast<std::size_t>(n - 1), cut), -1);
      EXPECT_EQ(cut, before);
    }
  }
}

TEST(PsgFramesTest, ValuesTheChipDoesNotHoldAreRefused) {
  const std::vector<Bytes> bad = {
      {},                  // no mask
      {0x01, 0x00, 0x10},  // coarse period 16
      {0x01, 0x00, 0x00},  // period 0
      {0x08, 0x20},        // noise 32
      {0x10, 0x78},        // mixer bit 6
      {0x20, 0x10},        // volume 16 (the envelope's bit)
  };
  for (const Bytes& b : bad) {
    PsgFrame f;
    EXPECT_EQ(ReadPsgFrame(b.data(), b.size(), f), -1) << b.size();
    Bytes record = {'S'};
    record.insert(record.end(), b.begin(), b.end());
    EXPECT_NE(SoundRecordProblem(record.data(), record.size()), nullptr);
  }
  Bytes longest(1 + LargestSoundPayload, 0x00);
  longest[0] = 'S';
  EXPECT_EQ(SoundRecordProblem(longest.data(), longest.size()), nullptr);
  longest.push_back(0);
  EXPECT_NE(SoundRecordProblem(longest.data(), longest.size()), nullptr);
  const Bytes empty = {'S'};
  EXPECT_NE(SoundRecordProblem(empty.data(), empty.size()), nullptr);
}

}  // namespace
}  // namespace trameline
