/*
 * Replays time-ordered register writes into a fresh chip, one output sample at a time, so a write
 * takes effect from the first sample at or after it.
 */
#include "model/psg_recording.h"

#include "coding/psg_chip.h"

namespace trameline {

std::vector<std::int16_t> RenderPsgWrites(const std::vector<CpcPsgWrite>& writes,
                                          std::uint64_t fromUs, std::uint64_t toUs,
                                          int sampleRate) {
  PsgChip chip(sampleRate);
  std::size_t next = 0;
  for (; next < writes.size() && writes[next].timeUs < fromUs; ++next)
    chip.Write(writes[next].reg, writes[next].value);
  // The test keeps the unsigned difference from wrapping when toUs precedes fromUs.
  const std::uint64_t count = toUs > fromUs ? (toUs - fromUs) * chip.sampleRate() / 1000000 : 0;
  std::vector<std::int16_t> out(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    // Worked out from i, so rounding does not add up: at 44100 Hz, samples 1 and 2 fall 22 and 45
    // us in.
    const std::uint64_t at = fromUs + i * 1000000 / chip.sampleRate();
    for (; next < writes.size() && writes[next].timeUs <= at; ++next)
      chip.Write(writes[next].reg, writes[next].value);
    chip.Render(out.data() + i, 1);
  }
  return out;
}

}  // namespace trameline
