/*
 * Builds the French description of a source from the first video stream that opens, and gives that
 * stream's sample span. Both entry points open the file afresh and try the stream indices upwards;
 * the two text helpers work on plain numbers.
 */
#include "run/source_details.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <memory>

#include "run/run_status.h"

namespace trameline {
namespace {

constexpr int StreamIndexCount = 256;  // as many as a run tries

}  // namespace

std::string FrameRateText(double framesPerSecond) {
  std::string shown = FrenchDecimal(framesPerSecond, 2);
  // No trailing zeros ("25", "12,5", "29,97").
  while (!shown.empty() && shown.back() == '0') shown.pop_back();
  // The comma stops the loop above, so "30,00" ends as "30" and not "3".
  if (!shown.empty() && shown.back() == ',') shown.pop_back();
  return shown;
}

std::string DurationText(double seconds) {
  char text[32];
  // From 59.95 on, one decimal would round to "60,0 s"; the minutes form takes over with "1 min 00
  // s".
  if (seconds < 59.95) {
    return FrenchDecimal(seconds < 0 ? 0.0 : seconds, 1) + " s";
  }
  // Rounded before it is split, so the seconds never show 60: 119.7 becomes 120 and "2 min 00 s".
  const long long whole = std::llround(seconds);
  std::snprintf(text, sizeof text, "%lld min %02lld s", whole / 60, whole % 60);
  return text;
}

// On false, start and end are left as they were.
bool FirstStreamSpan(VideoLibrary& video, const std::string& path, int& start, int& end) {
  if (path.empty()) return false;
  std::unique_ptr<VideoFile> file = video.Open(path);
  std::unique_ptr<VideoStream> stream;
  for (int i = 0; file && !stream && i < StreamIndexCount; ++i) stream = file->OpenVideoStream(i);
  if (!stream) return false;
  start = stream->FirstSample();
  // Added in 64 bits, as the sum may pass the int range; the end is then held at INT_MAX.
  const long long endWide = static_cast<long long>(start) + stream->Length();
  end = endWide > INT_MAX ? INT_MAX : static_cast<int>(endWide);
  return true;
}

std::string SourceDetails(VideoLibrary& video, const std::string& path) {
  if (path.empty()) return {};
  std::unique_ptr<VideoFile> file = video.Open(path);
  std::unique_ptr<VideoStream> stream;
  for (int i = 0; file && !stream && i < StreamIndexCount; ++i) stream = file->OpenVideoStream(i);
  if (!stream) return "Pas de vidéo lisible dans ce fichier";
  const FrameFormat format = stream->Format();
  const int frames = stream->Length();
  std::string line = std::to_string(format.width) + "x" + std::to_string(format.height) + ", " +
                     GroupedDecimal(frames) + (frames > 1 ? " images" : " image");
  const double rate = stream->FrameRate();
  // Guards the division too: 100 frames at 25 give "4,0 s".
  if (rate > 0 && std::isfinite(rate)) {
    line += ", " + FrameRateText(rate) + " im/s, " + DurationText(frames / rate);
  } else {
    line += ", cadence inconnue";
  }
  return line;
}

}  // namespace trameline
