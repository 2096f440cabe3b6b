/*
 * Checks a two-sample WAV file byte for byte, so that a change to any header field or to the byte
 * order shows.
 */
#include "common/wav_file.h"

#include <gtest/gtest.h>

#include <vector>

namespace trameline {
namespace {

TEST(WavFileTest, HeaderThenLittleEndianSamples) {
  const std::int16_t samples[2] = {1, -2};
  const std::vector<std::uint8_t> wav = WavFileBytes(samples, 2, 44100);
  // Multi-byte numbers have their low byte first: 44100 is 0xAC44, stored 44 AC; 88200 is 0x15888;
  // sample -2 is FE FF.
  const std::vector<std::uint8_t> expected = {
      'R',  'I',  'F',  'F',  40,   0,
      0,    0,    'W',  'A',  'V',  'E',  // RIFF, 36 + 4 bytes
      'f',  'm',  't',  ' ',  16,   0,
      0,    0,    1,    0,    1,    0,  // PCM, mono
      0x44, 0xAC, 0,    0,    0x88, 0x58,
      0x01, 0,    2,    0,    16,   0,  // 44100 Hz, 88200 B/s, 16 bits
      'd',  'a',  't',  'a',  4,    0,
      0,    0,    0x01, 0x00, 0xFE, 0xFF,  // the samples
  };
  EXPECT_EQ(wav, expected);
}

}  // namespace
}  // namespace trameline
