/*
 * Draws test pictures with a fill function, has the ffmpeg command-line tool turn them into clips,
 * and makes cut-short or non-video files too. Clips made from drawn pictures share one path: the
 * frames go raw into a side file, ffmpeg encodes it, and the side file is removed. The fills here
 * depend only on the frame number, the size and a fixed shift, so DrawFrame can redraw later what
 * a clip was made from. The makers report failure as an empty path.
 */
#include "support/test_clips.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace trameline::testclips {
namespace fs = std::filesystem;

namespace {

// Quotes s for the shell that std::system starts. A quote inside closes the string, adds an
// escaped quote and opens it again: it's becomes 'it'\''s'.
std::string Quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Writes the clip's pictures one after the other as raw BGR24 for ffmpeg to read.
bool WriteRawFrames(const std::string& path, int width, int height, int frames,
                    const FrameFill& fill) {
  std::ofstream out(path, std::ios::binary);
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(width) * height * 3);
  for (int j = 0; j < frames; ++j) {
    // The buffer is reused, so a fill that paints only part of the picture would otherwise keep
    // pixels of the frame before and no longer match DrawFrame, which starts from zeros.
    std::fill(frame.begin(), frame.end(), 0);
    fill(j, frame.data(), width, height);
    out.write(reinterpret_cast<const char*>(frame.data()),
              static_cast<std::streamsize>(frame.size()));
  }
  return static_cast<bool>(out);
}

std::string EncodeFrames(const std::string& dir, const std::string& name, int width, int height,
                         int frames, const FrameFill& fill, const std::string& codecOptions,
                         const std::string& rate = "25") {
  const std::string raw = dir + "/" + name + ".frames";
  if (!WriteRawFrames(raw, width, height, frames, fill)) return "";
  const std::string path = dir + "/" + name;
  // Raw video has no header, so its format, size and rate must come before -i. codecOptions stays
  // unquoted for the shell to split into separate arguments.
  const bool ok = RunFfmpeg("-f rawvideo -pix_fmt bgr24 -s " + std::to_string(width) + "x" +
                            std::to_string(height) + " -r " + Quoted(rate) + " -i " + Quoted(raw) +
                            " " + codecOptions + " " + Quoted(path));
  // With an error code, a failed removal neither throws nor changes the result.
  std::error_code ec;
  fs::remove(raw, ec);
  return ok ? path : "";
}

}  // namespace

std::vector<std::uint8_t> DrawFrame(const FrameFill& fill, int frame, int width, int height) {
  std::vector<std::uint8_t> bgr(static_cast<std::size_t>(width) * height * 3, 0);
  fill(frame, bgr.data(), width, height);
  return bgr;
}

int FrameLevel(int frame) {
  // Frame 27 gives 232 and frame 28 is back at 16, so a level identifies a frame only within 28 in
  // a row.
  return 16 + 8 * (frame % 28);
}

FrameFill GreyLevelFill() {
  return [](int frame, std::uint8_t* bgr, int width, int height) {
    std::fill(bgr, bgr + static_cast<std::size_t>(width) * height * 3,
              static_cast<std::uint8_t>(FrameLevel(frame)));
  };
}

FrameFill BlockNoiseFill(int shift) {
  return [shift](int frame, std::uint8_t* bgr, int width, int height) {
    // Seeding from the frame number alone makes every redraw identical.
    std::uint32_t seed = 2654435761u * static_cast<std::uint32_t>(frame + 1);
    for (int by = 0; by < height; by += 4) {
      for (int bx = 0; bx < width; bx += 8) {
        seed = seed * 1664525u + 1013904223u;
        // The bounds cut blocks at the right and bottom edges. Each channel's level is 0, 127 or
        // 254. Red shifts the seed by 16 + shift, which must stay below 32, so shift must lie in
        // 0..15.
        for (int y = by; y < by + 4 && y < height; ++y)
          for (int x = bx; x < bx + 8 && x < width; ++x)
            for (int c = 0; c < 3; ++c)
              bgr[3 * (static_cast<std::size_t>(y) * width + x) + c] =
                  static_cast<std::uint8_t>(((seed >> (8 * c + shift)) % 3) * 127);
      }
    }
  };
}

bool RunFfmpeg(const std::string& args) {
  const std::string command = "ffmpeg -y -nostdin -loglevel error " + args + " </dev/null";
  return std::system(command.c_str()) == 0;
}

bool HasEncoder(const std::string& name) {
  // The spaces around the name stop a longer encoder name from matching. The pipeline's status is
  // grep's, so a missing ffmpeg also gives false.
  const std::string command =
      "ffmpeg -hide_banner -encoders 2>/dev/null | grep -q ' " + name + " '";
  return std::system(command.c_str()) == 0;
}

std::string MakeRawClip(const std::string& dir, const std::string& name, int width, int height,
                        int frames, const FrameFill& fill) {
  return EncodeFrames(dir, name, width, height, frames, fill, "-c:v rawvideo -pix_fmt bgr24");
}

std::string MakeCodedClip(const std::string& dir, const std::string& name, int width, int height,
                          int frames, const FrameFill& fill, const std::string& codecOptions) {
  return EncodeFrames(dir, name, width, height, frames, fill, codecOptions);
}

std::string MakeClipAtRate(const std::string& dir, const std::string& name, int width, int height,
                           int frames, const FrameFill& fill, const std::string& rate,
                           const std::string& codecOptions) {
  return EncodeFrames(dir, name, width, height, frames, fill, codecOptions, rate);
}

std::string MakeTwoStreamClip(const std::string& dir, const std::string& name,
                              const std::string& first, const std::string& second) {
  const std::string path = dir + "/" + name;
  // Without the two maps ffmpeg would keep just one video stream.
  const bool ok = RunFfmpeg("-i " + Quoted(first) + " -i " + Quoted(second) +
                            " -map 0:v -map 1:v -c copy " + Quoted(path));
  return ok ? path : "";
}

std::string MakeTruncatedCopy(const std::string& source, const std::string& dir,
                              const std::string& name, std::uintmax_t keepBytes) {
  std::ifstream in(source, std::ios::binary);
  if (!in) return "";
  std::vector<char> bytes(keepBytes);
  in.read(bytes.data(), static_cast<std::streamsize>(keepBytes));
  // A source shorter than keepBytes is copied whole: asking 1000 bytes of a 600-byte file reads
  // 600, and the buffer shrinks to that.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  const std::string path = dir + "/" + name;
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return out ? path : "";
}

std::string MakeTextFile(const std::string& dir, const std::string& name) {
  const std::string path = dir + "/" + name;
  std::ofstream out(path);
  for (int i = 0; i < 200; ++i) out << "Ceci n'est pas une animation, ligne " << i << ".\n";
  return out ? path : "";
}

std::string MakeSoundFile(const std::string& dir, const std::string& name) {
  const std::string path = dir + "/" + name;
  // The lavfi input generates the tone, so no source file is needed.
  return RunFfmpeg("-f lavfi -i sine=frequency=440:duration=1 " + Quoted(path)) ? path : "";
}

}  // namespace trameline::testclips
