/*
 * Turns register writes into 16-bit samples by stepping counters at 125 kHz. Write stores masked
 * values, Tick advances the tone, noise and envelope state from them, and ChannelLevel derives a
 * channel's amplitude from that state. Render runs the ticks due in each sample and averages the
 * channels' sum, so a write is heard from the next rendered sample on. RenderPsgFrames alternates
 * the two, writing a frame's registers and then rendering up to the next frame's start.
 */
#include "coding/psg_chip.h"

#include <cmath>

namespace trameline {
namespace {

constexpr int TickHz = PsgChip::ClockHz / 8;  // the tone counters' clock
constexpr std::uint8_t RegisterMasks[16] = {0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0x1F, 0xFF,
                                            0x1F, 0x1F, 0x1F, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF};

// Levels of the chip's 16 steps, 3 dB apart from full scale down; three channels at
// full level still fit 16 bits.
struct LevelTable {
  int amplitude[16];
  LevelTable() {
    // The formula below would give 60 for level 0, so silence is set apart.
    amplitude[0] = 0;
    for (int v = 1; v < 16; ++v)
      amplitude[v] = static_cast<int>(std::lround(10922.0 * std::pow(2.0, (v - 15) / 2.0)));
  }
};
const LevelTable& Levels() {
  static const LevelTable table;
  return table;
}

}  // namespace

int PsgLevelAmplitude(int level) {
  return Levels().amplitude[level & 15];
}

PsgChip::PsgChip(int sampleRate) : sampleRate_(sampleRate > 0 ? sampleRate : 44100) {
  registers_[7] = 0x3F;
}

void PsgChip::Write(int reg, std::uint8_t value) {
  reg &= 15;
  registers_[reg] = value & RegisterMasks[reg];
  // Writing the same shape again also restarts the ramp, since no change of value is required.
  if (reg == 13) {  // a new shape starts its first ramp
    envelopeStep_ = 0;
    envelopeCount_ = 0;
    envelopeHolding_ = false;
    envelopeAttack_ = (registers_[13] & 4) != 0;
  }
}

void PsgChip::Tick() {
  for (int c = 0; c < 3; ++c) {
    int period = registers_[2 * c] | (registers_[2 * c + 1] << 8);
    if (period == 0) period = 1;
    // The output flips once per period, so a full wave takes two: period 142 gives 125000 / 284,
    // about 440 Hz.
    if (++toneCount_[c] >= period) {
      toneCount_[c] = 0;
      toneOutput_[c] ^= 1;
    }
  }
  noiseHalf_ = !noiseHalf_;
  if (noiseHalf_) {
    int period = registers_[6];
    if (period == 0) period = 1;
    if (++noiseCount_ >= period) {
      noiseCount_ = 0;
      // Bits 0 and 3 feed bit 16; the register must start non-zero, as all zeros would shift in
      // zeros for ever.
      const std::uint32_t bit = (noiseShift_ ^ (noiseShift_ >> 3)) & 1;
      noiseShift_ = (noiseShift_ >> 1) | (bit << 16);
    }
  }
  // The envelope steps every 256 / 8 = 32 ticks times its period.
  int envelopePeriod = registers_[11] | (registers_[12] << 8);
  if (envelopePeriod == 0) envelopePeriod = 1;
  if (!envelopeHolding_ && ++envelopeCount_ >= envelopePeriod * 32) {
    envelopeCount_ = 0;
    if (++envelopeStep_ > 15) {
      const std::uint8_t shape = registers_[13];
      const bool cont = shape & 8, alternate = shape & 2, hold = shape & 1;
      envelopeStep_ = 0;
      if (!cont) {
        envelopeHolding_ = true;
        envelopeHoldLevel_ = 0;
      } else if (hold) {
        envelopeHolding_ = true;
        // Shape 13 (attack) holds at 15, shape 15 (attack, alternate) drops to 0, shape 11
        // (alternate alone) jumps to 15.
        envelopeHoldLevel_ = envelopeAttack_ != alternate ? 15 : 0;
      } else if (alternate) {
        envelopeAttack_ = !envelopeAttack_;
      }
    }
  }
}

int PsgChip::ChannelLevel(int c) const {
  const std::uint8_t mixer = registers_[7];
  const bool toneOff = mixer & (1 << c);
  const bool noiseOff = mixer & (8 << c);
  // A source switched off in the mixer counts as constantly high, so with both off the channel
  // gives a steady level.
  const bool on = (toneOff || toneOutput_[c]) && (noiseOff || (noiseShift_ & 1));
  if (!on) return 0;
  const std::uint8_t volume = registers_[8 + c];
  if (volume & 0x10) {
    if (envelopeHolding_) return PsgLevelAmplitude(envelopeHoldLevel_);
    return PsgLevelAmplitude(envelopeAttack_ ? envelopeStep_ : 15 - envelopeStep_);
  }
  return PsgLevelAmplitude(volume & 15);
}

void PsgChip::Render(std::int16_t* out, int count) {
  for (int i = 0; i < count; ++i) {
    // Deriving the tick target from the running total keeps rounding from adding up: at 44100 Hz
    // the first samples take 2, 3 and 3 ticks.
    ++samples_;
    // The ticks that end within this sample, averaged (a box filter against aliasing).
    const std::uint64_t until = samples_ * TickHz / static_cast<std::uint64_t>(sampleRate_);
    long sum = 0;
    int n = 0;
    for (; ticks_ < until; ++ticks_, ++n) {
      Tick();
      sum += ChannelLevel(0) + ChannelLevel(1) + ChannelLevel(2);
    }
    const long value = n > 0 ? sum / n : 0;
    // A square wave of levels 0 and A: centred, so that silence is 0.
    long centred = value;
    for (int c = 0; c < 3; ++c) {
      const std::uint8_t volume = registers_[8 + c];
      if (!(volume & 0x10)) centred -= PsgLevelAmplitude(volume & 15) / 2;
    }
    out[i] =
        static_cast<std::int16_t>(centred > 32767 ? 32767 : (centred < -32768 ? -32768 : centred));
  }
}

}  // namespace trameline

namespace trameline {

std::vector<std::int16_t> RenderPsgFrames(const std::vector<PsgFrame>& frames, int sampleRate,
                                          int frameUs) {
  PsgChip chip(sampleRate);
  // Each start is computed from frame 0, so rounding does not drift: at 44100 Hz and 19968 us,
  // frames start at 0, 880 and 1761. The chip's own rate is used because it replaces a
  // non-positive sampleRate.
  const auto start = [&](std::size_t f) {
    return static_cast<std::size_t>(static_cast<long long>(f) * frameUs * chip.sampleRate() /
                                    1000000);
  };
  std::vector<std::int16_t> out(start(frames.size()));
  std::uint8_t registers[11];
  for (std::size_t f = 0; f < frames.size(); ++f) {
    PsgFrameRegisters(frames[f], registers);
    for (int r = 0; r < 11; ++r) chip.Write(r, registers[r]);
    chip.Render(out.data() + start(f), static_cast<int>(start(f + 1) - start(f)));
  }
  return out;
}

}  // namespace trameline
