#include "coding/sound_converter.h"

#include <algorithm>
#include <cmath>

namespace trameline {
namespace {

constexpr double BinHz = static_cast<double>(SoundConverter::SampleRate) / Spectrum::TransformSize;
constexpr double LowestNoteHz = 40;
constexpr double HighestPeakHz = 5000;
constexpr double NoiseFromHz = 1500;
constexpr double NoiseToHz = 7800;
constexpr int MaxHarmonics = 10;
constexpr double HarmonicTolerance = 0.03;  // half a semitone
constexpr double PeakFloor = 0.001;         // -60 dB of full scale
constexpr double RelativeFloor = 0.03;      // -30 dB of the frame's strongest peak
constexpr int LobeBins = 8;                 // half the window's main lobe, in padded bins
constexpr double MaxGain = 32;

// The volume step of an amplitude (full scale 1 at step 15, 3 dB a step).
double VolumeStep(double amplitude) {
  if (amplitude <= 0) return 0;
  return 15 + 2 * std::log2(amplitude);
}

}  // namespace

int TonePeriod(double frequency) {
  if (frequency <= 0) return 4095;
  const long period = std::lround(1e6 / 16 / frequency);
  return static_cast<int>(std::clamp(period, 1L, 4095L));
}

double ToneFrequency(int period) {
  return 1e6 / 16 / std::max(period, 1);
}

SoundConverter::SoundConverter(const float* samples, std::size_t count)
    : samples_(samples), count_(count) {
  float loudest = 0;
  for (std::size_t i = 0; i < count; ++i) loudest = std::max(loudest, std::fabs(samples[i]));
  gain_ = loudest > 1.0f / MaxGain ? 1.0 / loudest : MaxGain;
  peaks_.reserve(Spectrum::BinCount);
  bandPower_.reserve(Spectrum::BinCount);
  last_.noise = 0xFF;  // nothing known of the chip: the first frame sets every register
  last_.mixer = 0xFF;
  last_.volume = {0xFF, 0xFF, 0xFF};
}

void SoundConverter::FindPeaks() {
  const double* m = spectrum_.magnitudes();
  const int from = static_cast<int>(LowestNoteHz / BinHz);
  const int to = std::min(static_cast<int>(HighestPeakHz / BinHz), Spectrum::BinCount - 2);
  double strongest = 0;
  for (int k = from; k <= to; ++k) strongest = std::max(strongest, m[k]);
  const double floor = std::max(PeakFloor / gain_, strongest * RelativeFloor);
  peaks_.clear();
  for (int k = from; k <= to; ++k) {
    if (!(m[k] > floor && m[k] > m[k - 1] && m[k] >= m[k + 1])) continue;
    // The true peak between the bins, from a parabola through the log magnitudes.
    const double a = std::log(m[k - 1] + 1e-30), b = std::log(m[k]), c = std::log(m[k + 1] + 1e-30);
    const double d = a - 2 * b + c;
    const double p = d < 0 ? std::clamp(0.5 * (a - c) / d, -0.5, 0.5) : 0;
    peaks_.push_back({(k + p) * BinHz, std::exp(b - 0.25 * (a - c) * p), false});
  }
  // A peak beside a much stronger one is its window's side lobe, not a sound.
  for (std::size_t i = 0; i < peaks_.size(); ++i) {
    for (std::size_t j = 0; j < peaks_.size(); ++j) {
      if (i != j && std::fabs(peaks_[i].frequency - peaks_[j].frequency) < 2.5 * LobeBins * BinHz &&
          peaks_[i].amplitude < 0.1 * peaks_[j].amplitude)
        peaks_[i].taken = true;
    }
  }
}

SoundAnalysis SoundConverter::Analyse(double seconds) {
  // The window is centred on the frame's middle.
  const long centre = std::lround((seconds + 0.010) * SampleRate);
  const long first = centre - Spectrum::WindowSize / 2;
  for (int i = 0; i < Spectrum::WindowSize; ++i) {
    const long at = first + i;
    window_[i] = at >= 0 && static_cast<std::size_t>(at) < count_ ? samples_[at] : 0.0f;
  }
  spectrum_.Analyse(window_.data());
  FindPeaks();

  SoundAnalysis result;
  // The frame's own loudness, sharper in time than the window's notes.
  constexpr int FrameSamples = SampleRate / 50;
  double sum = 0;
  for (int i = 0; i < FrameSamples; ++i) {
    const double v = window_[(Spectrum::WindowSize - FrameSamples) / 2 + i];
    sum += v * v;
  }
  result.level = std::sqrt(2 * sum / FrameSamples);
  while (result.notes < 3) {
    // The note whose harmonics, from a peak of its own, sum strongest.
    int best = -1;
    double bestSalience = 0;
    for (std::size_t i = 0; i < peaks_.size(); ++i) {
      if (peaks_[i].taken) continue;
      const double f0 = peaks_[i].frequency;
      double salience = 0;
      for (int h = 1; h <= MaxHarmonics && h * f0 <= HighestPeakHz; ++h) {
        double strongest = 0;
        for (const Peak& p : peaks_)
          if (!p.taken && std::fabs(p.frequency / (h * f0) - 1) < HarmonicTolerance)
            strongest = std::max(strongest, p.amplitude);
        salience += strongest;
      }
      if (salience > bestSalience) {
        bestSalience = salience;
        best = static_cast<int>(i);
      }
    }
    if (best < 0) break;
    const double f0 = peaks_[best].frequency;
    const double fundamental = peaks_[best].amplitude;
    double energy = 0;
    for (Peak& p : peaks_) {
      if (p.taken) continue;
      const double h = std::round(p.frequency / f0);
      // A harmonic louder than the note's own pitch is taken to be another note.
      if (h >= 1 && std::fabs(p.frequency / (h * f0) - 1) < HarmonicTolerance &&
          (h == 1 || p.amplitude <= fundamental)) {
        p.taken = true;
        energy += p.amplitude * p.amplitude;
      }
    }
    result.frequency[result.notes] = f0;
    result.amplitude[result.notes] = std::sqrt(energy);
    ++result.notes;
  }

  // Strongest first: by the loudness of the notes, not by how their peaks were found.
  for (int i = 1; i < result.notes; ++i) {
    for (int k = i; k > 0 && result.amplitude[k] > result.amplitude[k - 1]; --k) {
      std::swap(result.amplitude[k], result.amplitude[k - 1]);
      std::swap(result.frequency[k], result.frequency[k - 1]);
    }
  }

  // Noise above 1.5 kHz: the median power of the band's bins, which the peaks of notes
  // (a few narrow lobes) hardly move. Bins of white noise of variance s^2 hold 12 s^2
  // over a whole spectrum, the median ln 2 of their mean.
  const double* m = spectrum_.magnitudes();
  const int from = static_cast<int>(NoiseFromHz / BinHz);
  const int to = std::min(static_cast<int>(NoiseToHz / BinHz), Spectrum::BinCount - 1);
  bandPower_.clear();
  double weighted = 0, total = 0;
  for (int k = from; k <= to; ++k) {
    bandPower_.push_back(m[k] * m[k]);
    weighted += k * BinHz * m[k] * m[k];
    total += m[k] * m[k];
  }
  result.noiseCentre = total > 0 ? weighted / total : 0;
  auto middle = bandPower_.begin() + static_cast<long>(bandPower_.size() / 2);
  std::nth_element(bandPower_.begin(), middle, bandPower_.end());
  const double mean = *middle / std::log(2.0);
  result.noise = std::sqrt(mean * (Spectrum::BinCount - 1) / 12);
  return result;
}

PsgFrame SoundConverter::FrameAt(double seconds) {
  const SoundAnalysis a = Analyse(seconds);
  PsgFrame frame = last_;
  // The notes and the noise together as loud as the frame itself: what the three voices
  // leave out of a voice or a chord is made up by the voices kept (within 12 dB).
  double kept = a.noise * a.noise;
  for (int i = 0; i < a.notes; ++i) kept += a.amplitude[i] * a.amplitude[i];
  const double loudness = kept > 0 ? std::clamp(a.level / std::sqrt(kept), 0.25, 4.0) : 1.0;
  // Notes that reach a volume step of 1 or more.
  int notes = 0;
  std::array<double, 3> frequency{}, step{};
  for (int i = 0; i < a.notes; ++i) {
    const double s = VolumeStep(a.amplitude[i] * loudness * gain_);
    if (s < 0.5) continue;
    frequency[notes] = a.frequency[i];
    step[notes] = s;
    ++notes;
  }
  // Noise takes a voice when it is loud enough to hear, not far below the loudest note
  // (a faint hiss under notes is their own: a square wave's aliases, a recording's
  // floor) and louder than the weakest note it would replace; once on, it stays on a
  // little lower, so that it does not flicker.
  const double noiseStep = VolumeStep(a.noise * loudness * gain_);
  const bool wasNoise = lastNoiseVoice_ >= 0;
  const double loudest = a.notes > 0 ? a.amplitude[0] : 0;
  bool noise = noiseStep >= (wasNoise ? 4.0 : 5.0) &&
               a.noise >= (wasNoise ? 0.1 : 0.15) * loudest && (notes < 3 || noiseStep > step[2]);
  if (noise && notes == 3) notes = 2;

  // Voices by the order that moves them least from the notes they played.
  static constexpr int Orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2},
                                       {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  int bestOrder = 0;
  double bestCost = 1e300;
  for (int o = 0; o < 6; ++o) {
    double cost = 0;
    for (int i = 0; i < notes; ++i) {
      const double before = lastFrequency_[Orders[o][i]];
      cost += before > 0 ? std::min(std::fabs(12 * std::log2(frequency[i] / before)), 12.0) : 6.0;
    }
    if (noise && Orders[o][notes] != lastNoiseVoice_) cost += 3;
    if (cost < bestCost - 1e-9) {
      bestCost = cost;
      bestOrder = o;
    }
  }

  std::array<double, 3> nextFrequency{};
  std::uint8_t mixer = 0x38;  // tones on, noise off
  int noiseVoice = -1;
  for (int v = 0; v < 3; ++v) frame.volume[v] = 0;
  for (int i = 0; i < notes; ++i) {
    const int v = Orders[bestOrder][i];
    const double before = lastFrequency_[v];
    // A note that stays within a sixth of a semitone keeps its period.
    if (!(before > 0 && std::fabs(frequency[i] / before - 1) < 0.01 && last_.tone[v] != 0))
      frame.tone[v] = static_cast<std::uint16_t>(TonePeriod(frequency[i]));
    nextFrequency[v] = before > 0 && frame.tone[v] == last_.tone[v] ? before : frequency[i];
    const double s = std::clamp(step[i], 0.0, 15.0);
    const int kept = last_.volume[v] <= 15 ? last_.volume[v] : -10;
    frame.volume[v] = static_cast<std::uint8_t>(std::fabs(s - kept) < 0.75 ? kept : std::lround(s));
  }
  if (noise) {
    noiseVoice = Orders[bestOrder][notes];
    mixer = static_cast<std::uint8_t>((mixer | (1 << noiseVoice)) & ~(8 << noiseVoice));
    frame.volume[noiseVoice] =
        static_cast<std::uint8_t>(std::lround(std::clamp(noiseStep, 0.0, 15.0)));
    // The darker the noise, the slower the generator: white noise over the band centres
    // near 4.6 kHz (period 3); a period kept unless it moves by 2 or more.
    const int period = static_cast<int>(
        std::clamp(std::lround(14000.0 / std::max(a.noiseCentre, 500.0)), 1L, 31L));
    if (!wasNoise || frame.noise > 31 || std::abs(period - frame.noise) >= 2)
      frame.noise = static_cast<std::uint8_t>(period);
  }
  if (frame.noise > 31) frame.noise = 3;
  for (int v = 0; v < 3; ++v)
    if (frame.tone[v] == 0) frame.tone[v] = static_cast<std::uint16_t>(TonePeriod(440));
  frame.mixer = mixer;
  last_ = frame;
  lastFrequency_ = nextFrequency;
  lastNoiseVoice_ = noiseVoice;
  return frame;
}

}  // namespace trameline
