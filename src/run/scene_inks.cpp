/*
 * Cuts a frame range into scenes and picks inks for each, reading the frames twice. FindSceneCuts
 * makes the first pass: it reduces each placed picture to its cell means, keeps the difference
 * from the picture before, then turns these steps into cuts. ChooseSceneInks makes the second
 * pass, gathers a spread of the current scene's pictures in one shared buffer and has
 * ChooseInksOfRequest judge them when the next scene begins. Position alone ties the two passes
 * together, so both must meet the same frames in the same order.
 */
#include "run/scene_inks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "common/cell_frame.h"
#include "image/conversion/glyph_conversion.h"
#include "image/conversion/glyph_tables.h"
#include "image/inks/pixel_ink_choice.h"

namespace trameline {
namespace {

// Also the size of the rate table, which FindSceneCuts indexes by stream number without a check:
// it must cover each stream index ReadEveryFrame reports.
constexpr int StreamIndexCount = 256;
constexpr double DefaultFrameRate = 25.0;

// The mean luma of each 8x8 cell of a placed picture, 0..255.
void CellBrightness(const WorkImage& picture, float* cells) {
  for (int c = 0; c < CellCount; ++c) cells[c] = 0;
  for (int y = 0; y < WorkHeight; ++y) {
    // The weights take the bytes as blue, green, red and an unused fourth.
    const std::uint8_t* p = picture.bits + PixelOffset(0, y);
    float* row = cells + CellColumns * (y / 8);
    for (int x = 0; x < WorkWidth; ++x, p += 4)
      row[x >> 3] += static_cast<float>(299 * p[2] + 587 * p[1] + 114 * p[0]);
  }
  // 64 pixels a cell and weights that sum to 1000: a white cell adds up to 64 * 255 * 1000 =
  // 16,320,000 and gives 255. That sum stays below 2^24, so a float still holds it exactly.
  for (int c = 0; c < CellCount; ++c) cells[c] /= 64.0f * 1000.0f;
}

// One entry per frame read; its index in the list is the frame's position in the run, which the
// cuts report.
struct FrameStep {
  int streamIndex;
  int frameNumber;
  double difference;  // from the frame before in its stream; -1 for a stream's first
};

// The frame rate of every stream, and the frames the streams promise in all (*promised,
// for the room of the frames' steps, taken once; at most a million).
std::vector<double> StreamRates(VideoLibrary& video, const std::string& sourcePath,
                                std::size_t* promised) {
  std::vector<double> rates(StreamIndexCount, DefaultFrameRate);
  *promised = 0;
  std::unique_ptr<VideoFile> file = video.Open(sourcePath);
  if (!file) return rates;
  long long frames = 0;
  for (int i = 0; i < StreamIndexCount; ++i) {
    std::unique_ptr<VideoStream> stream = file->OpenVideoStream(i);
    // An index that does not open is passed over, not taken as the end: a later one may still
    // open.
    if (!stream) continue;
    if (stream->FrameRate() > 0) rates[i] = stream->FrameRate();
    frames += std::max(stream->Length(), 0);
  }
  *promised = static_cast<std::size_t>(std::min(frames, 1000000LL));
  return rates;
}

}  // namespace

// The cuts are decided after the reading, since the rule asks how many frames of the stream are
// still to come.
std::vector<SceneCut> FindSceneCuts(VideoLibrary& video, const std::string& sourcePath,
                                    const ConversionSettings& settings, const FrameRange& range,
                                    int* frames, const std::function<bool()>& keepGoing) {
  ConversionSettings placed = settings;
  placed.picture.ditherKind = DitherKind::None;  // the pictures as placed
  auto work = std::make_unique<WorkImage>();
  std::vector<float> before(CellCount), now(CellCount);
  std::size_t promised = 0;
  const std::vector<double> rates = StreamRates(video, sourcePath, &promised);
  std::vector<FrameStep> steps;
  steps.reserve(promised);
  int lastStream = -1;
  ReadEveryFrame(video, sourcePath, placed, range, *work,
                 [&](const WorkImage& picture, int stream, int frame) {
                   CellBrightness(picture, now.data());
                   double difference = -1;
                   // A mean of absolute differences cannot be negative, so the -1 kept for a
                   // stream's first frame is never mistaken for a measured one.
                   if (stream == lastStream) {
                     double sum = 0;
                     for (int c = 0; c < CellCount; ++c) sum += std::fabs(now[c] - before[c]);
                     difference = sum / CellCount;
                   }
                   steps.push_back({stream, frame, difference});
                   lastStream = stream;
                   // This picture's means become the next one's reference; CellBrightness clears
                   // the other buffer before it adds.
                   now.swap(before);
                   if (keepGoing && !keepGoing()) {
                     // With no steps left, a stopped search gives no cuts and a frame count of 0.
                     steps.clear();
                     return false;
                   }
                   return true;
                 });
  const int count = static_cast<int>(steps.size());
  // One past the last frame of each frame's stream.
  std::vector<int> streamEnd(steps.size());
  // Walks backwards so that each frame takes its end from the one after it: differences -1, 3, -1,
  // 5, 2 give the ends 2, 2, 5, 5, 5.
  for (int k = count - 1; k >= 0; --k) {
    const bool last = k + 1 == count || steps[k + 1].difference < 0;
    streamEnd[k] = last ? k + 1 : streamEnd[k + 1];
  }
  std::vector<SceneCut> cuts;
  for (int k = 0; k < count; ++k) {
    const FrameStep& step = steps[k];
    // A stream's start is a cut however short its scene is. The first step of all is one, so
    // cuts.back() below has an entry.
    if (step.difference < 0) {
      cuts.push_back({k, step.streamIndex, step.frameNumber});
      continue;
    }
    // At 25 frames a second this is 50: after a cut at 0, a jump at 49 is refused, and one at 50
    // counts if the stream ends at 100 or later. A refused jump is dropped, not postponed, as the
    // next frame is compared with this one.
    const int least = static_cast<int>(std::ceil(MinSceneSeconds * rates[step.streamIndex]));
    if (step.difference >= SceneCutDifference && k - cuts.back().position >= least &&
        streamEnd[k] - k >= least) {
      cuts.push_back({k, step.streamIndex, step.frameNumber});
    }
  }
  if (frames) *frames = count;
  return cuts;
}

SceneInks ChooseSceneInks(VideoLibrary& video, const ClipInksRequest& request,
                          const std::function<bool()>& keepGoing) {
  const std::string& sourcePath = request.sourcePath;
  const ConversionSettings& settings = request.settings;
  const FrameRange& range = request.range;
  SceneInks result;
  try {
    video.ClearOutOfMemory();  // a decoder short of memory gives pictures not the clip's
    int total = 0;
    const std::vector<SceneCut> cuts =
        FindSceneCuts(video, sourcePath, settings, range, &total, keepGoing);
    // No frame was read or the caller stopped; sampled stays false.
    if (cuts.empty()) {
      result.outOfMemory = video.OutOfMemory();
      return result;
    }
    SelectGlyphTable(settings.screenMode);
    // Each scene's sample spread over its frames as FrameSample spreads a clip's.
    std::vector<WorkImage> pictures(FrameSample::MaxPictures);
    auto work = std::make_unique<WorkImage>();
    std::size_t scene = 0;
    int position = 0, taken = 0, sceneCount = 0, sceneFrames = 0;
    // Sets the quota of scene s: its frames run to the next cut, or to the end of the range for
    // the last scene.
    auto startScene = [&](std::size_t s) {
      const int end = s + 1 < cuts.size() ? cuts[s + 1].position : total;
      sceneFrames = end - cuts[s].position;
      sceneCount = std::min(sceneFrames, FrameSample::MaxPictures);
      taken = 0;
    };
    // Reads the captured scene index, so it must run before that index moves on.
    auto finishScene = [&] {
      // Only the first taken slots belong to this scene; those behind may still hold an earlier
      // scene's pictures.
      const std::span<const WorkImage> sample(pictures.data(), static_cast<std::size_t>(taken));
      const InkChoice choice = ChooseInksOfRequest(sample, request);
      SceneStart start;
      start.streamIndex = cuts[scene].streamIndex;
      start.frameNumber = cuts[scene].frameNumber;
      std::memcpy(start.penInks, choice.penInks, sizeof start.penInks);
      std::memcpy(start.penInksB, choice.penInksB, sizeof start.penInksB);
      start.meanDeltaE = choice.meanDeltaE;
      start.pictures = taken;
      result.scenes.push_back(start);
    };
    startScene(0);
    bool stopped = false;
    // Unlike the first pass, this one reads with the request's own settings, dithering included.
    ReadEveryFrame(video, sourcePath, settings, range, *work,
                   [&](const WorkImage& picture, int, int) {
                     if (keepGoing && !keepGoing()) {
                       stopped = true;
                       return false;
                     }
                     if (scene + 1 < cuts.size() && position == cuts[scene + 1].position) {
                       finishScene();
                       startScene(++scene);
                     }
                     const int k = position - cuts[scene].position;
                     // The middle of each of sceneCount equal parts: 100 frames and 4 pictures
                     // give the frames 12, 37, 62 and 87. When the scene has no more frames than
                     // the quota, each frame is its own target.
                     const long long target = (2LL * taken + 1) * sceneFrames / (2LL * sceneCount);
                     if (taken < sceneCount && k == target) {
                       std::memcpy(pictures[taken].bits, picture.bits, WorkBytes);
                       ++taken;
                     }
                     ++position;
                     return true;
                   });
    if (stopped) {
      result.scenes.clear();
      return result;
    }
    // Pictures spoilt by the shortage may already have gone into finished scenes, so all of them
    // are dropped.
    if (video.OutOfMemory()) {
      result.scenes.clear();
      result.outOfMemory = true;
      return result;
    }
    // The last scene has no cut behind it to finish it in the loop.
    if (taken > 0) finishScene();
    result.sampled = !result.scenes.empty();
  } catch (const std::bad_alloc&) {
    // sampled is set last in the block above, so it is still false here.
    result.scenes.clear();
    result.outOfMemory = true;
  }
  return result;
}

}  // namespace trameline
