#include "coding/sound_converter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace trameline {
namespace {

struct Tone {
  double frequency;
  double amplitude;
  bool square;
};

std::vector<float> Synthesise(const std::vector<Tone>& tones, double seconds) {
  const double pi = std::acos(-1.0);
  std::vector<float> out(static_cast<std::size_t>(seconds * SoundConverter::SampleRate));
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / SoundConverter::SampleRate;
    double v = 0;
    for (const Tone& tone : tones) {
      // A square wave as audio resampled for the converter holds it: its odd harmonics
      // below 7 kHz.
      double s = std::sin(2 * pi * tone.frequency * t);
      if (tone.square) {
        s = 0;
        for (int h = 1; h * tone.frequency < 7000; h += 2)
          s += 4 / pi / h * std::sin(2 * pi * h * tone.frequency * t);
      }
      v += tone.amplitude * s;
    }
    out[i] = static_cast<float>(v);
  }
  return out;
}

double Semitones(double a, double b) {
  return std::fabs(12 * std::log2(a / b));
}

// One, two and three notes at once, sines and squares: every note on a voice of its own
// within a tenth of a semitone (the period's rounding), the louder note the louder voice,
// no noise, and the frames of a held chord do not change.
TEST(SoundConverterTest, PureTonesGiveThePeriodsOfTheirNotes) {
  const std::vector<std::vector<Tone>> cases = {
      {{440, 0.8, false}},
      {{110, 0.6, true}},
      {{523.25, 0.5, false}, {130.81, 0.3, false}},
      {{659.26, 0.4, true}, {196.0, 0.25, true}},
      {{880, 0.3, false}, {329.63, 0.2, false}, {82.41, 0.15, false}},
  };
  for (const auto& tones : cases) {
    SCOPED_TRACE(tones.size());
    SCOPED_TRACE(tones[0].frequency);
    const std::vector<float> audio = Synthesise(tones, 1.0);
    SoundConverter converter(audio.data(), audio.size());
    PsgFrame before;
    for (int f = 0; f < 40; ++f) {
      const PsgFrame frame = converter.FrameAt(0.1 + f * 0.02);
      EXPECT_EQ(frame.mixer, 0x38);
      std::vector<bool> used(3, false);
      int previousVolume = 16;
      for (const Tone& tone : tones) {
        int voice = -1;
        for (int v = 0; v < 3; ++v)
          if (!used[v] && frame.volume[v] > 0 &&
              Semitones(ToneFrequency(frame.tone[v]), tone.frequency) < 0.1)
            voice = v;
        ASSERT_GE(voice, 0) << "no voice plays " << tone.frequency << " Hz in frame " << f;
        used[voice] = true;
        EXPECT_LE(frame.volume[voice], previousVolume);
        previousVolume = frame.volume[voice];
      }
      for (int v = 0; v < 3; ++v) {
        if (!used[v]) {
          EXPECT_EQ(frame.volume[v], 0);
        }
      }
      if (f > 0) {
        EXPECT_EQ(frame, before) << "frame " << f;
      }
      before = frame;
    }
  }
}

// Silence, before and after a note and in a source of nothing but zeros: volumes 0.
TEST(SoundConverterTest, SilenceGivesSilence) {
  std::vector<float> audio(SoundConverter::SampleRate, 0.0f);
  const std::vector<float> note = Synthesise({{440, 0.5, false}}, 0.3);
  std::copy(note.begin(), note.end(), audio.begin() + 4000);
  SoundConverter converter(audio.data(), audio.size());
  for (double t : {0.0, 0.1, 0.6, 0.9}) {
    const PsgFrame frame = converter.FrameAt(t);
    EXPECT_EQ(frame.volume, (std::array<std::uint8_t, 3>{0, 0, 0})) << t;
  }
  std::vector<float> zeros(8000, 0.0f);
  SoundConverter quiet(zeros.data(), zeros.size());
  EXPECT_EQ(quiet.FrameAt(0.2).volume, (std::array<std::uint8_t, 3>{0, 0, 0}));
}

// Noise bursts over a bass note: the noise generator on a voice of its own during the
// bursts, the bass kept on another; off between them.
TEST(SoundConverterTest, NoiseBurstsGoOntoTheNoiseGenerator) {
  std::vector<float> audio = Synthesise({{110, 0.3, false}}, 1.0);
  std::uint32_t seed = 12345;
  for (std::size_t i = 4000; i < 4800; ++i) {  // 250..300 ms
    seed = seed * 1103515245 + 12345;
    audio[i] += static_cast<float>(((seed >> 8) & 0xFFFF) / 32768.0 - 1.0) * 0.5f;
  }
  SoundConverter converter(audio.data(), audio.size());
  const PsgFrame burst = converter.FrameAt(0.26);
  int noiseVoices = 0;
  for (int v = 0; v < 3; ++v)
    if (!(burst.mixer & (8 << v)) && burst.volume[v] > 0) ++noiseVoices;
  EXPECT_EQ(noiseVoices, 1);
  const PsgFrame after = converter.FrameAt(0.6);
  EXPECT_EQ(after.mixer & 0x38, 0x38);
  bool bass = false;
  for (int v = 0; v < 3; ++v)
    if (after.volume[v] > 0 && Semitones(ToneFrequency(after.tone[v]), 110) < 0.2) bass = true;
  EXPECT_TRUE(bass);
}

TEST(SoundConverterTest, TheSameAudioGivesTheSameFrames) {
  const std::vector<float> audio = Synthesise({{300, 0.4, true}, {450, 0.2, false}}, 0.5);
  SoundConverter a(audio.data(), audio.size()), b(audio.data(), audio.size());
  for (int f = 0; f < 25; ++f) EXPECT_EQ(a.FrameAt(f * 0.02), b.FrameAt(f * 0.02));
}

}  // namespace
}  // namespace trameline
