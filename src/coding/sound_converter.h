#pragma once
// The sound converter: the source's audio becomes the sound chip's registers, one
// frame every 20 ms. Each frame's spectrum gives its peaks; the peaks are gathered into
// notes by their harmonics (the strongest first, each taking the peaks at whole
// multiples of its own), the three strongest notes are kept on the chip's three voices
// (each voice staying on the note nearest the one it played before), their loudness
// goes onto the chip's logarithmic volume steps (the voices kept together as loud as the
// frame's own 20 ms) and the energy no note explains above 1.5 kHz (drums, breath) onto
// the noise generator, which then takes the weakest voice.
// The same audio always gives the same frames.
#include <array>
#include <cstddef>
#include <vector>

#include "coding/psg_frames.h"
#include "coding/spectrum.h"

namespace trameline {

// The notes one frame of audio holds, strongest first.
struct SoundAnalysis {
  int notes = 0;
  std::array<double, 3> frequency{};  // Hz
  std::array<double, 3> amplitude{};  // of the note's harmonics together, full scale 1
  double noise = 0;                   // amplitude of what no note explains above 1.5 kHz
  double noiseCentre = 0;             // Hz: the centre of the band's power above 1.5 kHz
  double level = 0;                   // of the frame's own 20 ms: sqrt(2) times its RMS
};

class SoundConverter {
 public:
  static constexpr int SampleRate = 16000;  // of the samples given

  // The mono samples of the whole range (SampleRate, full scale 1), time 0 at the first;
  // they must outlive the converter. The loudest sample sets the volume scale.
  SoundConverter(const float* samples, std::size_t count);

  // The notes of the 20 ms from `seconds` on.
  SoundAnalysis Analyse(double seconds);
  // The chip's frame for the 20 ms from `seconds` on; frames are meant to be asked in
  // order, each voice following its note from one to the next.
  PsgFrame FrameAt(double seconds);

 private:
  struct Peak {
    double frequency;
    double amplitude;
    bool taken;
  };
  void FindPeaks();

  const float* samples_;
  std::size_t count_;
  double gain_ = 1;
  Spectrum spectrum_;
  std::array<float, Spectrum::WindowSize> window_{};
  std::vector<Peak> peaks_;  // of the frame analysed last (room reserved once)
  std::vector<double> bandPower_;
  // The voices' state between frames.
  PsgFrame last_;
  std::array<double, 3> lastFrequency_{};  // 0: the voice was silent
  int lastNoiseVoice_ = -1;
};

// The chip's tone period for a frequency (1 MHz / (16 · period)), within 1..4095.
int TonePeriod(double frequency);
double ToneFrequency(int period);

}  // namespace trameline
