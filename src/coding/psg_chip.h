#pragma once
// An emulation of the AY-3-8912 sound chip as the CPC clocks it (1 MHz): three square
// tone generators, the 17-bit noise generator, the mixer, the logarithmic volumes and
// the envelope generator, rendered as mono 16-bit samples. Register writes take effect
// at the sample where they are made, so a list of timed writes renders what the chip
// played.
#include <array>
#include <cstdint>

namespace trameline {

class PsgChip {
 public:
  static constexpr int ClockHz = 1000000;
  explicit PsgChip(int sampleRate = 44100);

  // Register 0..15 (14 and 15 are the I/O ports, kept but not heard); the value is
  // masked to the register's bits, as the chip holds it.
  void Write(int reg, std::uint8_t value);
  std::uint8_t Read(int reg) const { return registers_[reg & 15]; }
  // Renders `count` samples at the sample rate; the chip's time moves on.
  void Render(std::int16_t* out, int count);
  int sampleRate() const { return sampleRate_; }

 private:
  void Tick();  // one step of the tone and noise counters (1 MHz / 8)
  int ChannelLevel(int c) const;

  int sampleRate_;
  std::array<std::uint8_t, 16> registers_{};
  std::array<int, 3> toneCount_{};
  std::array<int, 3> toneOutput_{};
  int noiseCount_ = 0;
  bool noiseHalf_ = false;  // the noise counts at half the tone counters' rate
  std::uint32_t noiseShift_ = 1;
  int envelopeCount_ = 0;
  int envelopeStep_ = 0;  // 0..15 within the current ramp
  bool envelopeHolding_ = false;
  int envelopeHoldLevel_ = 0;
  bool envelopeAttack_ = false;
  std::uint64_t ticks_ = 0;    // 125 kHz steps so far
  std::uint64_t samples_ = 0;  // samples rendered so far
};

// Amplitude of volume level 0..15 out of 32767 a channel (3 dB a step, 0 silent).
int PsgLevelAmplitude(int level);

}  // namespace trameline

#include <vector>

#include "coding/psg_frames.h"

namespace trameline {

// The chip playing `frames` one every frameUs (20 ms) from power-on (mixer 0x3F, volumes
// 0), each frame's registers written at its start, frame f from sample
// f · frameUs · sampleRate / 1,000,000 (rounded down) on: frames.size() · sampleRate / 50
// samples at 20 ms. At CpcPsgFrameUs it keeps the CPC's time, which a whole number of
// samples a frame would not.
std::vector<std::int16_t> RenderPsgFrames(const std::vector<PsgFrame>& frames, int sampleRate,
                                          int frameUs = PsgFrameUs);

}  // namespace trameline
