#pragma once
// The quality tool's measures of a run's sound (--sound): how the stream the banks hold
// agrees with the source, and how the player plays it on the CPC model.
//   pitch: the 20 ms frames where the chip's loudest voice lies within a semitone of the
//     source's strongest note, of the frames where the source has one; the bass: where
//     the source's lowest note is not its strongest, a voice other than the loudest
//     within a semitone of it;
//   chroma: the 12 pitch classes of the source and of the chip's sound every 100 ms, the
//     mean cosine;
//   loudness: the correlation of the RMS of each 20 ms, source against chip;
//   drum hits: the frames where the source's noise above 1.5 kHz jumps, and those of
//     them with the chip's noise on within 40 ms;
//   on the model, over one pass: each picture record's start against the frame it goes
//     with (drift), the frames the ring lacked (gaps), the interrupt's sound work.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "coding/psg_chip.h"
#include "coding/psg_frames.h"
#include "coding/sound_converter.h"
#include "coding/spectrum.h"
#include "common/regular_file.h"
#include "cpc/bank_reader.h"
#include "cpc/cpc_file_sizes.h"
#include "cpc/palette_record.h"
#include "cpc/player_block.h"
#include "cpc/sound_block.h"
#include "cpc/sound_head.h"
#include "model/cpc_file_source.h"
#include "model/cpc_machine.h"
#include "model/cpc_memory_map.h"
#include "run/video_input.h"

namespace trameline::sound_measure {

constexpr int Rate = SoundConverter::SampleRate;
constexpr int FrameSamples = Rate / 50;

inline double Semitones(double a, double b) {
  return std::fabs(12 * std::log2(a / b));
}

// The loudest tone voice of a frame (-1 when none sounds).
inline int LoudestVoice(const PsgFrame& f, int except = -1) {
  int best = -1;
  for (int v = 0; v < 3; ++v) {
    if (v == except || f.volume[v] == 0 || (f.mixer & (1 << v))) continue;
    if (best < 0 || f.volume[v] > f.volume[best]) best = v;
  }
  return best;
}

inline std::array<double, 12> Chroma(Spectrum& spectrum, const std::vector<float>& samples,
                                     long centre) {
  std::vector<float> window(Spectrum::WindowSize, 0.0f);
  for (int i = 0; i < Spectrum::WindowSize; ++i) {
    const long at = centre - Spectrum::WindowSize / 2 + i;
    if (at >= 0 && at < static_cast<long>(samples.size())) window[i] = samples[at];
  }
  spectrum.Analyse(window.data());
  std::array<double, 12> c{};
  const double bin = static_cast<double>(Rate) / Spectrum::TransformSize;
  for (int k = static_cast<int>(55 / bin); k < static_cast<int>(4000 / bin); ++k) {
    const double m = spectrum.magnitudes()[k];
    const int pc =
        ((static_cast<int>(std::lround(12 * std::log2(k * bin / 440.0))) % 12) + 12) % 12;
    c[pc] += m * m;
  }
  return c;
}

inline double Correlation(const std::vector<double>& a, const std::vector<double>& b) {
  const std::size_t n = std::min(a.size(), b.size());
  double ma = 0, mb = 0;
  for (std::size_t i = 0; i < n; ++i) ma += a[i], mb += b[i];
  ma /= n, mb /= n;
  double sab = 0, saa = 0, sbb = 0;
  for (std::size_t i = 0; i < n; ++i) {
    sab += (a[i] - ma) * (b[i] - mb);
    saa += (a[i] - ma) * (a[i] - ma);
    sbb += (b[i] - mb) * (b[i] - mb);
  }
  return saa > 0 && sbb > 0 ? sab / std::sqrt(saa * sbb) : 0;
}

// The stream against the source's samples (Rate, frame j at j * recordSeconds / 2).
inline void PrintStreamMeasures(const std::vector<float>& source,
                                const std::vector<PsgFrame>& frames, double recordSeconds) {
  const std::vector<std::int16_t> chip16 = RenderPsgFrames(frames, Rate);
  std::vector<float> chip(chip16.size());
  for (std::size_t i = 0; i < chip.size(); ++i) chip[i] = chip16[i] / 32768.0f;
  SoundConverter analysis(source.data(), source.size());
  float peak = 0;
  for (float v : source) peak = std::max(peak, std::fabs(v));
  const double floor = peak * std::pow(2.0, -7.0);  // the converter's quietest step

  int pitched = 0, agreed = 0, bassFrames = 0, bassAgreed = 0, hits = 0, hitsHeard = 0;
  std::vector<double> noise(frames.size()), sourceRms, chipRms;
  for (std::size_t j = 0; j < frames.size(); ++j) {
    const double t = j * recordSeconds / 2;
    const SoundAnalysis a = analysis.Analyse(t);
    noise[j] = a.noise;
    const PsgFrame& f = frames[j];
    if (a.notes > 0 && a.amplitude[0] >= floor) {
      ++pitched;
      const int loud = LoudestVoice(f);
      if (loud >= 0 && Semitones(ToneFrequency(f.tone[loud]), a.frequency[0]) <= 1) ++agreed;
      int low = 0;
      for (int i = 1; i < a.notes; ++i)
        if (a.amplitude[i] >= floor && a.frequency[i] < a.frequency[low]) low = i;
      if (low != 0) {
        ++bassFrames;
        for (int v = 0; v < 3; ++v) {
          if (v == loud || f.volume[v] == 0 || (f.mixer & (1 << v))) continue;
          if (Semitones(ToneFrequency(f.tone[v]), a.frequency[low]) <= 1) {
            ++bassAgreed;
            break;
          }
        }
      }
    }
    double s = 0, c = 0;
    const long from = std::lround(t * Rate);
    for (int i = 0; i < FrameSamples; ++i) {
      const long at = from + i;
      if (at >= 0 && at < static_cast<long>(source.size())) s += source[at] * source[at];
      const std::size_t ci = j * FrameSamples + i;
      if (ci < chip.size()) c += chip[ci] * chip[ci];
    }
    sourceRms.push_back(std::sqrt(s / FrameSamples));
    chipRms.push_back(std::sqrt(c / FrameSamples));
  }
  // Drum hits: the noise rising threefold within 40 ms to an eighth of the loudest
  // sample, at most one every 100 ms.
  for (std::size_t j = 2, lastHit = 0; j < frames.size(); ++j) {
    if (!(noise[j] >= peak * 0.08 && noise[j] > 3 * std::min(noise[j - 1], noise[j - 2]))) continue;
    if (lastHit > 0 && j < lastHit + 5) continue;
    lastHit = j;
    ++hits;
    for (std::size_t k = j >= 2 ? j - 2 : 0; k <= j + 2 && k < frames.size(); ++k) {
      bool on = false;
      for (int v = 0; v < 3; ++v)
        if (!(frames[k].mixer & (8 << v)) && frames[k].volume[v] > 0) on = true;
      if (on) {
        ++hitsHeard;
        break;
      }
    }
  }
  // Chroma every 100 ms, on the chip's own clock (frame j at j * 20 ms of its sound).
  Spectrum spectrum;
  double cosines = 0;
  int windows = 0;
  for (std::size_t j = 2; j + 3 < frames.size(); j += 5) {
    const std::array<double, 12> a =
        Chroma(spectrum, source, std::lround((j * recordSeconds / 2 + 0.01) * Rate));
    const std::array<double, 12> b =
        Chroma(spectrum, chip, static_cast<long>(j * FrameSamples + FrameSamples / 2));
    double ab = 0, aa = 0, bb = 0;
    for (int k = 0; k < 12; ++k) ab += a[k] * b[k], aa += a[k] * a[k], bb += b[k] * b[k];
    if (aa <= 1e-12 && bb <= 1e-12) continue;  // silent in both
    cosines += aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
    ++windows;
  }
  std::printf("sound: %zu frames (%.2f s)\n", frames.size(), frames.size() * 0.02);
  std::printf("pitch agreement: %.1f %% of %d pitched frames\n",
              pitched ? 100.0 * agreed / pitched : 0.0, pitched);
  std::printf("bass on another voice: %.1f %% of %d frames with a lower note\n",
              bassFrames ? 100.0 * bassAgreed / bassFrames : 0.0, bassFrames);
  std::printf("chroma cosine: %.3f over %d windows of 100 ms\n", windows ? cosines / windows : 0.0,
              windows);
  std::printf("loudness correlation: %.3f\n", Correlation(sourceRms, chipRms));
  std::printf("drum hits with noise within 40 ms: %d of %d\n", hitsHeard, hits);
}

// 'S' records' and the head's packed bytes in the banks of dest.
inline long SoundBytes(const std::string& dest) {
  long bytes = 0;
  std::vector<std::uint8_t> file;
  auto reader = std::make_unique<BankRecordReader>();
  for (int n = 0; n < 5; ++n) {
    if (!ReadRegularFile(dest + ".BK" + std::to_string(n), BankFileMaxSize(n), file).ok()) continue;
    const BankData data = LocateBankData(file.data(), file.size());
    reader->Start(file.data() + data.offset, data.size, n == 0);
    if (reader->soundHead().length > 0)
      bytes += 1 + static_cast<long>(reader->soundHead().framesLength);
    while (reader->Next() == BankRecordReader::Step::Record)
      if (reader->record()[0] == SoundKind) bytes += static_cast<long>(reader->packedLength());
  }
  return bytes;
}

// One pass on the model: drift of each picture record's start against its frame, the
// gaps, the interrupt's sound work.
inline bool PrintModelMeasures(const std::string& dest, std::unique_ptr<CpcFileSource> files,
                               const std::vector<std::uint8_t>& program) {
  CpcMachineSettings settings;
  settings.memoryMap = MemoryMapForProgram(program);
  CpcMachine machine(settings, std::move(files));
  if (!machine.LoadProgram(program)) return false;
  // The head of a run with inks per scene or blended inks has its routines elsewhere.
  constexpr std::size_t BlockOffset = 128 + 2048;
  const SoundHeadAddresses labels = SoundHeadLabels(
      program.size() >= BlockOffset + 616 ? SoundPlayerInks(program.data() + BlockOffset)
                                          : SoundInks::None);
  std::vector<std::uint64_t> passStarts, frameTimes, recordTimes;
  int gaps = 0;
  std::uint64_t interruptT = 0, enteredT = 0;
  machine.SetBreakpoint(labels.soundPass, [&] {
    passStarts.push_back(machine.timeUs());
    return true;
  });
  machine.SetBreakpoint(labels.playFrame, [&] {
    if (passStarts.size() != 1) return true;
    if (machine.ReadMemory(labels.readIndex) == machine.ReadMemory(labels.writeIndex))
      ++gaps;
    else
      frameTimes.push_back(machine.timeUs());
    return true;
  });
  machine.SetBreakpoint(PlayerLabel::recordStart, [&] {
    if (passStarts.size() != 1) return true;
    const std::uint16_t p = machine.registerValue(CpcRegister::HL);
    const std::uint8_t kind = machine.ReadMemory(static_cast<std::uint16_t>(p + 1));
    if (kind != 0 && kind != SoundKind && kind != PaletteKind)  // pictures only
      recordTimes.push_back(machine.timeUs());
    return true;
  });
  machine.SetBreakpoint(labels.soundInterrupt, [&] {
    enteredT = machine.tstates();
    return true;
  });
  machine.SetBreakpoint(labels.soundChain, [&] {
    if (passStarts.size() == 1) interruptT += machine.tstates() - enteredT;
    return true;
  });
  while (passStarts.size() < 2) {
    if (!machine.Run(100000) || machine.halted() || machine.timeUs() > 3'600'000'000ull) {
      std::fprintf(stderr, "quality: the model did not finish a pass: %s\n",
                   machine.error().c_str());
      return false;
    }
  }
  const double passUs = static_cast<double>(passStarts[1] - passStarts[0]);
  double worst = 0, last = 0;
  for (std::size_t k = 0; k < recordTimes.size() && 2 * k < frameTimes.size(); ++k) {
    const double drift =
        static_cast<double>(recordTimes[k]) - static_cast<double>(frameTimes[2 * k]);
    worst = std::max(worst, std::fabs(drift));
    last = drift;
  }
  std::printf("model pass: %.2f s, %zu picture records, %zu frames, %d gaps\n", passUs / 1e6,
              recordTimes.size(), frameTimes.size(), gaps);
  std::printf("drift of a record's start against its frame: at most %.1f ms, %.1f ms at the last\n",
              worst / 1000, last / 1000);
  std::printf("interrupt's sound work: %.2f %% of CPU time\n", 100.0 * interruptT / 4 / passUs);
  std::printf("stream: %ld bytes, %.0f bytes a second\n", SoundBytes(dest),
              SoundBytes(dest) / (recordTimes.size() * 0.04));
  return true;
}

}  // namespace trameline::sound_measure
