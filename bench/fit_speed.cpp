// The time and memory of a run planned over the whole clip (--fit --pens auto --glyphs
// learned, as `convert` runs it) against the ffmpeg tool's decode and scale of the same
// frames (`ffmpeg -i CLIP -vf scale=640:200 -f null -`), and what each part of the run
// costs: the choice of inks, the learned table, the first pass (every sample converted),
// then the plan (its search codes the clip again and again) and the writing.
//
//   build/bench/bench_fit_speed CLIP [--mode 0|1] [--rate R]
//
// The target: at most 3 times the ffmpeg tool's time, at most 600 MB of peak memory.
#include <sys/resource.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "cli/cli_host.h"
#include "image/conversion/glyph_tables.h"
#include "run/clip_inks.h"
#include "run/conversion_driver.h"
#include "run/frame_sample.h"
#include "video/ffmpeg_video_input.h"

namespace trameline {
namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The log's lines that mark where a run's parts begin, timed.
class TimedHost : public CliHost {
 public:
  using CliHost::CliHost;
  void AddLogLine(std::string_view line) override {
    if (line.rfind("Plan de tout le film", 0) == 0) planStart = Since(start);
    if (line.rfind("Tout le film dans le CPC", 0) == 0) planEnd = Since(start);
    if (line.rfind("Ecriture ", 0) == 0 && firstWrite == 0) firstWrite = Since(start);
    if (line.rfind("Tout le film dans le CPC", 0) == 0) summary = std::string(line);
    CliHost::AddLogLine(line);
  }
  Clock::time_point start = Clock::now();
  double planStart = 0, planEnd = 0, firstWrite = 0;
  std::string summary;
};

int Run(const std::string& clip, int mode, double rate) {
  char folder[] = "/tmp/trameline-fit-speed-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  const std::string dest = std::string(folder) + "/run";

  const Clock::time_point ffmpegStart = Clock::now();
  const std::string command =
      "ffmpeg -nostdin -loglevel error -i '" + clip + "' -vf scale=640:200 -f null - 2>/dev/null";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "fit_speed: ffmpeg failed\n");
  const double ffmpegSeconds = Since(ffmpegStart);

  auto state = std::make_unique<ConverterState>();
  auto work = std::make_unique<WorkImage>();
  state->workImage = work.get();
  state->settings.screenMode = mode;
  state->settings.recordRate = rate;
  state->writeDiscImage = false;
  SelectGlyphTable(mode);
  std::unique_ptr<VideoLibrary> video = MakeFfmpegVideoLibrary();

  const Clock::time_point start = Clock::now();
  const ClipInks inks = ChooseClipInks(*video, {.sourcePath = clip,
                                                .settings = state->settings,
                                                .range = FrameRange{},
                                                .glyphs = GlyphChoice::Learned,
                                                .current = state->pens});
  for (int k = 0; k < PenCount && inks.sampled; ++k)
    state->pens.SetPenInk(k, inks.choice.penInks[k]);
  const double inkSeconds = Since(start);

  TimedHost host(*state);
  host.SetLogOutput(nullptr);
  host.SetControlText(IdSourceEdit, clip);
  host.SetControlText(IdDestEdit, dest);
  host.SetTick(IdShowImagesCheck, false);
  host.SetTick(IdAutoDetectCheck, true);
  host.SetTick(IdLearnedGlyphsCheck, true);
  host.SetTick(IdFitCheck, true);
  host.start = Clock::now();
  const RunOutcome outcome = RunConversion(*state, host, *video);
  const double runSeconds = Since(host.start);
  const double total = inkSeconds + runSeconds;
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("clip %s, mode %d, %d records (%s)\n", clip.c_str(), mode, outcome.framesConverted,
              outcome.fitWhole ? "the whole range" : "not the whole range");
  std::printf("%s\n", host.summary.c_str());
  std::printf("ffmpeg decode and scale: %.2f s\n", ffmpegSeconds);
  std::printf(
      "inks: %.2f s; learned table: %.2f s; first pass: %.2f s; plan and writing: %.2f s; "
      "files: %.2f s\n",
      inkSeconds, host.firstWrite, host.planStart - host.firstWrite, host.planEnd - host.planStart,
      runSeconds - host.planEnd);
  std::printf("whole run: %.2f s = %.2f times ffmpeg (target at most 3)\n", total,
              total / ffmpegSeconds);
  std::printf("peak memory: %.0f MB (target at most 600)\n", usage.ru_maxrss / 1024.0);
  return outcome.framesConverted > 0 ? 0 : 1;
}

}  // namespace
}  // namespace trameline

int main(int argc, char** argv) {
  CLI::App app{"Time and memory of a --fit --pens auto --glyphs learned run", "bench_fit_speed"};
  std::string clip;
  int mode = 0;
  double rate = 0;
  app.add_option("CLIP", clip, "Video file")->required();
  app.add_option("--mode", mode)->check(CLI::Range(0, 1));
  app.add_option("--rate", rate, "Samples a second, 1 to 25 (25 without)")
      ->check(CLI::Range(1.0, 25.0));
  CLI11_PARSE(app, argc, argv);
  return trameline::Run(clip, mode, rate);
}
