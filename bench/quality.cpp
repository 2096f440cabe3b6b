// Picture quality of a conversion, as the CPC shows it: converts a clip with the given
// settings, replays the banks, draws every replayed screen as the CPC shows it and
// compares it with the source frame placed in the WorkImage (not dithered): mean
// CIE76 delta E and RGB PSNR, frame by frame and over the whole clip, and over the whole
// clip the structure kept (lightness_structure.h: the contrast and structure of SSIM of L*).
//
//   build/bench/bench_quality CLIP [--mode 0|1|2|text] [--pens I0,...,I15|auto]
//       [--dither none|1|2|3] [--matrix 2|3] [--level L] [--threshold T]
//       [--size cpc|original|keep-lower|keep-upper] [--first F] [--last L]
//       [--semi-graphics] [--lossy] [--use-n] [--glyphs rule|learned] [--scenes] [--summary]
//       [--rate R [--sync]] [--fit] [--timed [--per-second]] [--sound]
//
// Every frame of the range is converted and measured (no auto-stop), also those that
// would not fit into the CPC's memory. The average PSNR is that of the whole clip's
// mean squared error.
//
// --timed converts as `convert` does (with the auto-stop) and adds the viewer's measure
// (viewer_measure.h): the run played on the CPC model, a screen every 40 ms against the
// source picture of that moment, over the whole range.
#include <CLI/CLI.hpp>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli_host.h"
#include "cli/picture_options.h"
#include "cli/scene_pens.h"
#include "cli/screen_options.h"
#include "image/colour_error.h"
#include "image/conversion/cell_drawing.h"
#include "image/conversion/glyph_tables.h"
#include "image/inks/lightness_structure.h"
#include "run/clip_inks.h"
#include "run/conversion_driver.h"
#include "run/fit_plan.h"
#include "run/frame_sample.h"
#include "run/replay.h"
#include "run/run_summary.h"
#include "sound_measure.h"
#include "video/ffmpeg_video_input.h"
#include "viewer_measure.h"

namespace trameline {
namespace {

struct QualityOptions {
  std::string source;
  ScreenOptions screen;
  PictureOptions picture;
  int first = 0;
  int last = INT_MAX;
  bool typedRange = false;
  bool semiGraphics = false;
  bool lossy = false;
  bool useN = false;
  bool summary = false;
  GlyphChoice glyphs = GlyphChoice::Rule;  // --glyphs learned: the run's own 256 glyphs
  std::string rate = "source";
  bool sync = false;
  bool timed = false;
  bool fit = false;
  bool perSecond = false;
  bool sound = false;
};

// A folder for the run's files, removed at the end.
class ScratchFolder {
 public:
  ScratchFolder() {
    char name[] = "/tmp/trameline-quality-XXXXXX";
    if (mkdtemp(name)) path_ = name;
  }
  ~ScratchFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The sound measures (sound_measure.h) of the run in `folder`.
bool MeasureSound(const QualityOptions& o, VideoLibrary& video, const ReplayReport& report,
                  const RunOutcome& outcome, const std::string& folder) {
  if (report.sound.empty()) {
    std::fprintf(stderr, "quality: the run holds no sound (no soundtrack?)\n");
    return false;
  }
  double recordSeconds =
      o.rate != "source" || outcome.sourceFrameRate <= 0 ? 0.04 : 1.0 / outcome.sourceFrameRate;
  // A planned run's frames take the source every 19.968 ms from its first picture, the
  // frames before it silent.
  std::vector<PsgFrame> frames = report.sound;
  RunSummary summary;
  if (o.fit && ReadRunSummary(folder + "/run", summary)) {
    recordSeconds = SoundSlotUs * 1e-6;
    const auto silent =
        static_cast<std::size_t>(std::lround(summary.firstPictureSeconds * 1e6 / SoundFrameUs));
    frames.erase(frames.begin(),
                 frames.begin() + static_cast<std::ptrdiff_t>(std::min(silent, frames.size())));
  }
  std::vector<float> samples;
  std::unique_ptr<VideoFile> file = video.Open(o.source);
  std::unique_ptr<VideoStream> stream = file ? file->OpenVideoStream(0) : nullptr;
  if (!stream || !stream->ReadSoundtrack(0, frames.size() * recordSeconds / 2 + 1,
                                         sound_measure::Rate, samples)) {
    std::fprintf(stderr, "quality: the soundtrack of '%s' does not read\n", o.source.c_str());
    return false;
  }
  sound_measure::PrintStreamMeasures(samples, frames, recordSeconds);
  std::vector<std::uint8_t> program;
  ReadRegularFile(folder + "/run.BIN", ProgramImageFileSize, program);
  return sound_measure::PrintModelMeasures(folder + "/run", MakeFolderFileSource(folder), program);
}

int Measure(const QualityOptions& o) {
  ScratchFolder scratch;
  if (scratch.path().empty()) {
    std::fprintf(stderr, "quality: cannot make a scratch folder\n");
    return 1;
  }
  auto state = std::make_unique<ConverterState>();
  auto work = std::make_unique<WorkImage>();
  state->workImage = work.get();
  ConversionSettings& s = state->settings;
  ApplyPictureOptions(o.picture, s);
  s.screenMode = o.screen.screenMode;
  state->pens = o.screen.pens;
  state->writeDiscImage = false;
  if (o.rate != "source") s.recordRate = std::strtod(o.rate.c_str(), nullptr);
  s.keepTime = o.sync && s.recordRate > 0;
  s.sound = o.sound;
  const FrameRange range{!o.typedRange, o.first, o.last};
  std::unique_ptr<VideoLibrary> video = MakeFfmpegVideoLibrary();

  const ClipInksRequest request{.sourcePath = o.source,
                                .settings = s,
                                .range = range,
                                .semiGraphics = o.semiGraphics,
                                .glyphs = o.glyphs,
                                .current = state->pens,
                                .blend = o.screen.blend,
                                .blendLimit = o.screen.blendLimit};
  if (o.screen.autoPens && o.screen.scenes) {
    if (!ChooseScenePens(*video, request, *state, "quality")) return 1;
  } else if (o.screen.autoPens) {
    const ClipInks inks = ChooseClipInks(*video, request);
    if (!inks.sampled) {
      std::fprintf(stderr, "quality: no frame of '%s' could be read\n", o.source.c_str());
      return 1;
    }
    state->pens = PensOfChoice(inks.choice);
    std::printf("inks auto: %s (sample of %d: %.2f, start %.2f, default pens %.2f%s)\n",
                InkListText(state->pens.penInks, state->pens.penInksB).c_str(), inks.pictures,
                inks.choice.meanDeltaE, inks.choice.startDeltaE, inks.choice.defaultDeltaE,
                inks.choice.defaultsKept ? ", kept" : "");
  } else if (state->pens.Blended()) {
    std::printf("inks: %s\n", InkListText(state->pens.penInks, state->pens.penInksB).c_str());
  } else {
    std::printf("inks: %s\n", InkListText(state->pens.penInks).c_str());
  }
  SelectGlyphTable(s.screenMode);

  CliHost host(*state);
  host.SetLogOutput(nullptr);
  host.SetControlText(IdSourceEdit, o.source);
  host.SetControlText(IdDestEdit, scratch.path() + "/run");
  host.SetTick(IdAutoDetectCheck, !o.typedRange);
  host.SetControlText(IdFirstFrameEdit, std::to_string(o.first));
  host.SetControlText(IdLastFrameEdit, std::to_string(o.last));
  host.SetTick(IdShowImagesCheck, false);
  host.SetTick(IdAutoStopCheck, o.timed);
  host.SetTick(IdUseNCheck, o.useN);
  host.SetTick(IdLossyCheck, o.lossy);
  host.SetTick(IdSemiGraphicsCheck, o.semiGraphics);
  host.SetTick(IdLearnedGlyphsCheck, o.glyphs == GlyphChoice::Learned);
  host.SetTick(IdFitCheck, o.fit);
  const RunOutcome outcome = RunConversion(*state, host, *video);
  if (!outcome.sourceOpened || outcome.framesConverted == 0) {
    std::fprintf(stderr, "quality: '%s' gave no converted frame\n", o.source.c_str());
    return 1;
  }

  std::vector<CellFrame> shownFrames;
  std::vector<Pens> shownPens;  // the replay applies the palette records to state->pens
  shownFrames.reserve(static_cast<std::size_t>(outcome.framesConverted));
  host.SetPreview([&] {
    shownFrames.push_back(state->currentFrame);
    shownPens.push_back(state->pens);
  });
  ReplayReport report;
  ReplayBanks(*state, host, &report);

  ConversionSettings placed = s;
  placed.picture.ditherKind = DitherKind::None;  // the source pictures as placed
  auto shown = std::make_unique<WorkImage>();
  auto source = std::make_unique<WorkImage>();
  PictureError total;
  StructureScore structure;
  std::size_t index = 0;
  ReadEveryFrame(*video, o.source, placed, range, *source,
                 [&](const WorkImage& picture, int stream, int frame) {
                   if (index >= shownFrames.size()) return false;
                   // The replay took the run's learned table from its program image.
                   if (state->glyphs.learned) {
                     DrawTableCells(shown->bits, shownFrames[index].data(), s.screenMode,
                                    shownPens[index], state->glyphs.table);
                   } else {
                     DrawCells(shown->bits, shownFrames[index].data(), s.screenMode,
                               shownPens[index], CurrentGlyphTable());
                   }
                   const PictureError e = MeasurePicture(shown->bits, picture.bits);
                   total += e;
                   structure += MeasureStructure(shown->bits, picture.bits);
                   if (!o.summary) {
                     std::printf("frame %d (stream %d): delta E %6.2f  PSNR %6.2f dB\n", frame,
                                 stream, e.MeanDeltaE(), e.Psnr());
                   }
                   ++index;
                   return true;
                 });
  if (index != shownFrames.size()) {
    std::fprintf(stderr, "quality: %zu frames replayed, %zu source frames read\n",
                 shownFrames.size(), index);
  }
  std::printf("mean over %zu frames: delta E %.2f  PSNR %.2f dB\n", index, total.MeanDeltaE(),
              total.Psnr());
  std::printf("structure: SSIM of L* (contrast and structure) %.4f\n", structure.Mean());
  std::printf("packed bytes per frame: %.1f\n",
              static_cast<double>(outcome.totalPacked) / outcome.framesConverted);
  if (outcome.fitted)
    std::printf("fit: %.1f s %s, %d %% of the memory, expected delta E %.2f\n", outcome.fitSeconds,
                outcome.fitWhole ? "(the whole range)" : "(not the whole range)",
                outcome.fitFillPercent, outcome.fitExpectedDeltaE);
  if (o.sound && !MeasureSound(o, *video, report, outcome, scratch.path())) return 1;
  if (!o.timed) return 0;
  std::printf("records converted: %d of %d frames%s\n", outcome.framesConverted,
              outcome.framesInRange, outcome.autoStopped ? " (the CPC's memory is full)" : "");
  std::vector<std::uint8_t> program;
  {
    std::FILE* f = std::fopen((scratch.path() + "/run.BIN").c_str(), "rb");
    if (!f) {
      std::fprintf(stderr, "quality: the run wrote no program\n");
      return 1;
    }
    std::uint8_t buffer[4096];
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, f);
    std::fclose(f);
    program.assign(buffer, buffer + n);
  }
  const ViewerMeasure viewed = MeasureAsViewed(*video, o.source, placed, !o.typedRange, o.first,
                                               o.last, scratch.path(), program);
  if (!viewed.failure.empty()) {
    std::fprintf(stderr, "quality: timed: %s\n", viewed.failure.c_str());
    return 1;
  }
  PrintViewerMeasure(viewed, o.perSecond);
  return 0;
}

}  // namespace
}  // namespace trameline

int main(int argc, char** argv) {
  using namespace trameline;
  CLI::App app{"Picture quality of a conversion: mean delta E and PSNR of the CPC's pictures",
               "bench_quality"};
  QualityOptions o;
  app.add_option("CLIP", o.source, "Video file")->required();
  AddScreenOptions(app, o.screen, true);
  AddPictureOptions(app, o.picture);
  CLI::Option* first = app.add_option("--first", o.first)->check(CLI::Range(0, INT_MAX));
  CLI::Option* last = app.add_option("--last", o.last)->check(CLI::Range(0, INT_MAX));
  app.add_flag("--semi-graphics", o.semiGraphics);
  app.add_flag("--lossy", o.lossy);
  app.add_flag("--use-n", o.useN);
  app.add_flag("--summary", o.summary, "Only the inks and the averages");
  AddChoiceOption(app, "--glyphs", o.glyphs,
                  {{"rule", GlyphChoice::Rule}, {"learned", GlyphChoice::Learned}},
                  "Glyph table: rule (the mode's own) or learned from the clip", "rule");
  app.add_option("--rate", o.rate, "Records a second taken by time (1 to 25), or source")
      ->check([](const std::string& text) -> std::string {
        if (text == "source") return {};
        char* end = nullptr;
        const double r = std::strtod(text.c_str(), &end);
        return end && *end == 0 && r >= 1 && r <= 25 ? std::string() : "1 to 25, or source";
      });
  app.add_flag("--sync", o.sync, "With --rate: keep the source's time");
  app.add_flag("--fit", o.fit, "The whole range planned into the CPC's memory and time");
  app.add_flag("--timed", o.timed,
               "Also the viewer's measure: the run (with the auto-stop) played on the CPC model");
  app.add_flag("--per-second", o.perSecond, "With --timed: the mean of every second too");
  app.add_flag("--sound", o.sound,
               "Also the soundtrack: pitch, bass, chroma, loudness and drum hits against the "
               "source, and one pass on the CPC model (drift, gaps, interrupt time, bytes)");
  CLI11_PARSE(app, argc, argv);
  try {
    CheckSceneOption(o.screen);
  } catch (const CLI::Error& e) {
    return app.exit(e);
  }
  o.typedRange = first->count() > 0 || last->count() > 0;
  return Measure(o);
}
