#pragma once
// What the benchmarks that convert a whole clip share: the clip (a 500-frame, 20-second
// pan over a photograph Debian's python3-skimage ships, a test pattern when it is
// missing, or the file TRAMELINE_BENCH_CLIP names) and a quiet host with the command
// line's defaults.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <system_error>

#include "run/host.h"

namespace trameline {

inline constexpr int Frames = 500;

// The clip, made once into a folder removed at exit.
class BenchClip {
 public:
  BenchClip() {
    if (const char* given = std::getenv("TRAMELINE_BENCH_CLIP")) {
      path_ = given;
      return;
    }
    char name[] = "/tmp/trameline-bench-XXXXXX";
    if (!mkdtemp(name)) return;
    folder_ = name;
    const std::string photo = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";
    const std::string input =
        std::filesystem::exists(photo)
            ? "-loop 1 -i " + photo +
                  " -vf "
                  "\"scale=1024:-1,crop=640:360:'(iw-640)*t/20':'(ih-360)*t/20',format=yuv420p\""
            : std::string("-f lavfi -i testsrc2=size=640x360:rate=25");
    const std::string command = "ffmpeg -y -nostdin -loglevel error " + input +
                                " -r 25 -frames:v " + std::to_string(Frames) +
                                " -c:v mpeg4 -q:v 3 " + folder_ + "/pan.avi";
    if (std::system(command.c_str()) == 0) path_ = folder_ + "/pan.avi";
  }
  ~BenchClip() {
    std::error_code ec;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
  }
  const std::string& path() const { return path_; }
  std::string Dest() const { return (folder_.empty() ? std::string("/tmp") : folder_) + "/out"; }

 private:
  std::string folder_;
  std::string path_;
};

inline const BenchClip& Clip() {
  static const BenchClip clip;
  return clip;
}

// A host with the command line's defaults for the range and the check boxes, quiet.
class QuietHost : public Host {
 public:
  std::string ControlText(int id) override { return texts[id]; }
  void SetControlText(int id, std::string_view text) override { texts[id].assign(text); }
  bool IsTicked(int id) override { return ticks[id]; }
  void EnableControl(int, bool) override {}
  void ClearLog() override {}
  void AddLogLine(std::string_view) override {}
  void PumpOneMessage() override {}
  void RenderPreview() override {}
  void PauseBriefly() override {}
  std::uint32_t TickCount() override { return 0; }
  std::map<int, std::string> texts;
  std::map<int, bool> ticks;
};

}  // namespace trameline
