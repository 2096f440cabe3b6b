#pragma once
// The viewer's measure of a conversion: the run's files played on the CPC model as a
// viewer watches them, one screen every 40 ms of CPC time from the moment the first
// record is drawn, each against the source picture shown at that moment (the source
// taken at 25 pictures a second by presentation time), over the whole selected range.
// A clip that ends early on the CPC starts again there while the source goes on, and
// that counts. With blended inks the viewer sees the mix of the screen and the next
// refresh's (the other ink table), 19.968 ms later.
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cpc/blended_inks.h"
#include "cpc/player_block.h"
#include "cpc/sound_head.h"
#include "image/colour_error.h"
#include "image/pens.h"
#include "image/work_image.h"
#include "model/cpc_file_source.h"
#include "model/cpc_machine.h"
#include "model/cpc_memory_map.h"
#include "model/cpc_screen.h"
#include "run/frame_placement.h"
#include "run/video_input.h"

namespace trameline {

struct ViewerMeasure {
  PictureError total;
  std::vector<PictureError> perSecond;
  int screens = 0;
  double cpcStartSeconds = 0;  // loading, up to the first complete picture
  std::string failure;         // empty when measured
};

namespace viewer_detail {

constexpr std::uint64_t ScreenPeriodUs = 40000;
constexpr std::uint64_t LoadingLimitUs = 120000000;

// The CPC screen (640 x 400 RGB, every scan line twice) as a WorkImage.
inline void ScreenToWork(const std::vector<std::uint8_t>& rgb, std::uint8_t* bits) {
  for (int y = 0; y < WorkHeight; ++y) {
    const std::uint8_t* line = rgb.data() + static_cast<std::size_t>(2 * y) * CpcScreenWidth * 3;
    std::uint8_t* out = bits + PixelOffset(0, y);
    for (int x = 0; x < WorkWidth; ++x) {
      out[4 * x] = line[3 * x + 2];
      out[4 * x + 1] = line[3 * x + 1];
      out[4 * x + 2] = line[3 * x];
      out[4 * x + 3] = 0;
    }
  }
}

// The ink of an RGB pixel of the screen (levels 0x00, 0x7F, 0xFF per channel).
inline int InkOfScreenPixel(const std::uint8_t* rgb) {
  const auto level = [](std::uint8_t v) { return v < 0x40 ? 0 : v < 0xC0 ? 1 : 2; };
  return level(rgb[2]) + 3 * level(rgb[0]) + 9 * level(rgb[1]);
}

// Each pixel of `rgb` becomes the mix of its ink and the ink of the same pixel of `other`.
inline void MixScreens(std::vector<std::uint8_t>& rgb, const std::vector<std::uint8_t>& other) {
  for (std::size_t i = 0; i + 2 < rgb.size() && i + 2 < other.size(); i += 3) {
    const std::uint32_t mix = BlendedInkRgb(InkOfScreenPixel(&rgb[i]), InkOfScreenPixel(&other[i]));
    rgb[i] = static_cast<std::uint8_t>(mix >> 16);
    rgb[i + 1] = static_cast<std::uint8_t>(mix >> 8);
    rgb[i + 2] = static_cast<std::uint8_t>(mix);
  }
}

constexpr std::uint64_t RefreshUs = 6 * 3328;

}  // namespace viewer_detail

// folder/name.BIN and its banks against frames first..last (inclusive; the whole stream
// when wholeStream) of the source's first video stream, placed by `placed`.
inline ViewerMeasure MeasureAsViewed(VideoLibrary& video, const std::string& sourcePath,
                                     const ConversionSettings& placed, bool wholeStream, int first,
                                     int last, const std::string& folder,
                                     const std::vector<std::uint8_t>& program) {
  using namespace viewer_detail;
  ViewerMeasure m;
  std::unique_ptr<VideoFile> file = video.Open(sourcePath);
  std::unique_ptr<VideoStream> stream = file ? file->OpenVideoStream(0) : nullptr;
  if (!stream) {
    m.failure = "the source has no video stream";
    return m;
  }
  // A player with sound runs its sound head in bank 0 and keeps its ring.
  CpcMachineSettings settings;
  settings.memoryMap = MemoryMapForProgram(program);
  CpcMachine machine(settings, MakeFolderFileSource(folder));
  if (!machine.LoadProgram(program)) {
    m.failure = "the program does not load: " + machine.error();
    return m;
  }
  while (!machine.takenOver()) {
    if (!machine.Run(1000) || machine.halted() || machine.timeUs() > LoadingLimitUs) {
      m.failure = "the player does not start playing";
      return m;
    }
  }
  // The viewer's clock starts when the first picture is drawn: the heads of bank 0 (inks
  // per scene, blended inks) and sound records are done before it.
  bool drawn = false;
  char kind = 0;
  machine.SetBreakpoint(PlayerLabel::recordStart, [&machine, &kind] {
    // HL points at the packed record: a flag byte, then its kind letter.
    const auto p = static_cast<std::uint16_t>(machine.registerValue(CpcRegister::HL) + 1);
    kind = static_cast<char>(machine.ReadMemory(p));
    return true;
  });
  machine.SetBreakpoint(PlayerLabel::recordDone, [&drawn, &kind] {
    drawn = kind != 'P' && kind != 'B' && kind != 'S';
    return !drawn;
  });
  while (!drawn) {
    if (!machine.Run(ScreenPeriodUs) || machine.halted()) {
      m.failure = "the player drew no record";
      return m;
    }
  }
  machine.ClearBreakpoint(PlayerLabel::recordStart);
  machine.ClearBreakpoint(PlayerLabel::recordDone);
  const std::uint64_t startUs = machine.timeUs();
  constexpr std::size_t BlockOffset = 128 + 2048;  // the player block in the program file
  const bool blended = program.size() >= BlockOffset + 616 &&
                       (PlayerTakesBlend(program.data() + BlockOffset) ||
                        SoundPlayerInks(program.data() + BlockOffset) == SoundInks::Blend);
  std::vector<std::uint8_t> otherRgb;
  m.cpcStartSeconds = static_cast<double>(startUs) / 1e6;

  const FrameFormat format = stream->Format();
  const int start = stream->FirstSample();
  const long long endWide = static_cast<long long>(start) + stream->Length();
  const int end = endWide > INT_MAX ? INT_MAX : static_cast<int>(endWide);
  if (wholeStream) {
    first = start;
    last = INT_MAX;
  }
  const double frameRate = stream->FrameRate() > 0 ? stream->FrameRate() : 25.0;
  auto source = std::make_unique<WorkImage>();
  auto shown = std::make_unique<WorkImage>();
  std::vector<std::uint8_t> rgb;
  std::memset(source->bits, 0, WorkBytes);
  bool haveOrigin = false, havePicture = false;
  double origin = 0, lastTime = 0;
  int j = start;
  // Screen k against the source picture presented last at or before k x 40 ms.
  auto measureUpTo = [&](double until, bool final) {
    for (;;) {
      const double t = static_cast<double>(m.screens) * ScreenPeriodUs / 1e6;
      if (final ? t >= until - 1e-6 : t > until - 1e-6) return true;
      const std::uint64_t at = startUs + static_cast<std::uint64_t>(m.screens) * ScreenPeriodUs;
      if (at > machine.timeUs() && !machine.Run(at - machine.timeUs())) return false;
      if (machine.halted()) return false;
      machine.RenderScreen(rgb);
      if (blended) {
        if (!machine.Run(RefreshUs)) return false;
        machine.RenderScreen(otherRgb);
        MixScreens(rgb, otherRgb);
      }
      ScreenToWork(rgb, shown->bits);
      const PictureError e = MeasurePicture(shown->bits, source->bits);
      m.total += e;
      const std::size_t second = static_cast<std::size_t>(t + 1e-9);
      if (m.perSecond.size() <= second) m.perSecond.resize(second + 1);
      m.perSecond[second] += e;
      ++m.screens;
    }
  };
  for (; j < end && j <= last; ++j) {
    if (!stream->DecodeNext()) continue;
    if (j < first) continue;
    double time = stream->PictureTime();
    if (time < 0) time = (j - start) / frameRate;
    if (!haveOrigin) {
      haveOrigin = true;
      origin = time;
    }
    time -= origin;
    if (time < lastTime) time = lastTime;
    // Every screen before this picture's time shows against the picture before it.
    if (havePicture && !measureUpTo(time, false)) {
      m.failure = "the CPC model stopped: " + machine.error();
      return m;
    }
    DrawSourceFrame(*stream, format, source->bits, placed);
    havePicture = true;
    lastTime = time;
  }
  if (!havePicture) {
    m.failure = "no frame of the range could be read";
    return m;
  }
  if (!measureUpTo(lastTime + 1.0 / frameRate, true)) {
    m.failure = "the CPC model stopped: " + machine.error();
    return m;
  }
  return m;
}

inline void PrintViewerMeasure(const ViewerMeasure& m, bool perSecond) {
  if (perSecond) {
    for (std::size_t s = 0; s < m.perSecond.size(); ++s)
      std::printf("timed second %zu: delta E %6.2f  PSNR %6.2f dB\n", s,
                  m.perSecond[s].MeanDeltaE(), m.perSecond[s].Psnr());
  }
  std::printf(
      "timed over %d screens (%.2f s from the first complete picture at %.2f s of CPC "
      "time): delta E %.2f  PSNR %.2f dB\n",
      m.screens, m.screens * 0.04, m.cpcStartSeconds, m.total.MeanDeltaE(), m.total.Psnr());
}

}  // namespace trameline
