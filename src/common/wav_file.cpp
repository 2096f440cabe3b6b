/*
 * Builds a WAV image in memory by appending its fields in file order to one byte vector. The
 * helpers take bytes out by shifting, low byte first, so the result is the same whatever the
 * host's byte order.
 */
#include "common/wav_file.h"

namespace trameline {
namespace {

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void PutText(std::vector<std::uint8_t>& out, const char* text) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(text[i]));
}

}  // namespace

std::vector<std::uint8_t> WavFileBytes(const std::int16_t* samples, std::size_t count,
                                       int sampleRate) {
  const auto dataBytes = static_cast<std::uint32_t>(count * 2);
  std::vector<std::uint8_t> out;
  out.reserve(44 + dataBytes);
  PutText(out, "RIFF");
  // The RIFF size leaves out the 8 bytes up to its own end: 44 - 8 = 36, so 100 samples give 36 +
  // 200 = 236.
  Put32(out, 36 + dataBytes);
  PutText(out, "WAVE");
  PutText(out, "fmt ");
  Put32(out, 16);
  Put16(out, 1);  // PCM
  Put16(out, 1);  // mono
  Put32(out, static_cast<std::uint32_t>(sampleRate));
  // Bytes per second, at 2 bytes a sample: 44100 Hz gives 88200.
  Put32(out, static_cast<std::uint32_t>(sampleRate) * 2);
  Put16(out, 2);
  Put16(out, 16);
  PutText(out, "data");
  Put32(out, dataBytes);
  for (std::size_t i = 0; i < count; ++i) Put16(out, static_cast<std::uint16_t>(samples[i]));
  return out;
}

}  // namespace trameline
