#include "run/scene_bytes.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <memory>

#include "coding/frame_differencer.h"
#include "coding/frame_record.h"
#include "common/cell_frame.h"
#include "image/colour_error.h"
#include "image/conversion/cell_drawing.h"
#include "image/glyphs/learned_glyph_conversion.h"
#include "image/inks/parallel_jobs.h"

namespace trameline {
namespace {

// One step of the pan: two pixels across and one line down, the edges repeated.
constexpr int StepX = 2;
constexpr int StepY = 1;

void MovePicture(const WorkImage& source, int step, WorkImage& moved) {
  const int dx = StepX * step, dy = StepY * step;
  for (int y = 0; y < WorkHeight; ++y) {
    const int sy = std::max(0, y - dy);
    std::uint8_t* out = moved.bits + PixelOffset(0, y);
    const std::uint8_t* in = source.bits + PixelOffset(0, sy);
    for (int x = 0; x < dx; ++x) std::memcpy(out + 4 * x, in, 4);
    std::memcpy(out + 4 * dx, in, 4 * static_cast<std::size_t>(WorkWidth - dx));
  }
}

// Converts, codes and measures the moved pictures of one scene with one set of pens,
// each picture on a lane of its own (run in parallel; the sums are taken in the
// pictures' order, so the result does not depend on the threads).
class SceneTrial {
 public:
  SceneTrial(int screenMode, int threshold, const std::uint8_t* table)
      : mode_(screenMode), table_(table) {
    picture_.threshold = threshold;  // the sample is dithered already
    for (auto& lane : lanes_) {
      lane = std::make_unique<Lane>();
      lane->converter.SetTable(table, screenMode);
    }
  }

  // Mean bytes a record and mean delta E of the moved pictures (at most
  // MostBalancedPictures).
  void Run(std::span<const WorkImage* const> pictures, const Pens& pens, int margin, double& bytes,
           double& deltaE) {
    const int count = static_cast<int>(std::min(pictures.size(), lanes_.size()));
    RunInParallel(count, [&](int i) {
      RunLane(*pictures[static_cast<std::size_t>(i)], pens, margin,
              *lanes_[static_cast<std::size_t>(i)]);
    });
    // The packer's tables are the program's own: the records are coded on this thread.
    long long total = 0;
    PictureError error;
    for (int i = 0; i < count; ++i) {
      Lane& b = *lanes_[static_cast<std::size_t>(i)];
      for (int step = 1; step <= MotionSteps; ++step) {
        CellFrame& current = b.frames[static_cast<std::size_t>(step)];
        const CellFrame& previous = b.frames[static_cast<std::size_t>(step) - 1];
        const std::uint16_t runLength =
            DiffFrames(current.data(), previous.data(), runList_, nRecord_, false, false);
        total += chooser_.ChooseRecord(runLength, false, current.data(), runList_, nRecord_).length;
      }
      error += b.error;
    }
    const int records = count * MotionSteps;
    bytes = records > 0 ? static_cast<double>(total) / records : 0;
    deltaE = error.MeanDeltaE();
  }

 private:
  // One picture's screens: the first as converted, then after each move.
  struct Lane {
    LearnedGlyphConverter converter;
    WorkImage work;
    WorkImage drawn;
    std::array<CellFrame, MotionSteps + 1> frames{};
    PictureError error;
  };

  void RunLane(const WorkImage& picture, const Pens& pens, int margin, Lane& b) const {
    b.converter.SetMargin(margin);
    b.error = {};
    std::memcpy(b.work.bits, picture.bits, WorkBytes);
    b.frames[0].fill(0);
    b.converter.Convert(b.work.bits, b.frames[0].data(), nullptr, picture_, pens);
    for (std::size_t step = 1; step <= MotionSteps; ++step) {
      MovePicture(picture, static_cast<int>(step), b.work);
      b.converter.Convert(b.work.bits, b.frames[step].data(), b.frames[step - 1].data(), picture_,
                          pens);
      DrawTableCells(b.drawn.bits, b.frames[step].data(), mode_, pens, table_);
      b.error += MeasurePicture(b.drawn.bits, b.work.bits);
    }
  }

  int mode_;
  const std::uint8_t* table_;
  PictureSettings picture_;
  std::array<std::unique_ptr<Lane>, MostBalancedPictures> lanes_;
  std::uint8_t runList_[RunListSize];
  std::uint8_t nRecord_[NRecordBufferSize];
  RecordChooser chooser_;
};

int MarginOf(std::size_t step) {
  return GlyphStabilityMargin * MarginSteps[step] / 16;
}

struct Candidate {
  bool found = false;  // some step spends no more than the reference
  int margin = GlyphStabilityMargin;
  double bytes = 0, deltaE = 0;
};

// The least step of MarginSteps whose bytes do not pass `budget`: steps low..high - 1 are
// known to spend more, high (when found) no more.
Candidate LeastMargin(SceneTrial& trial, std::span<const WorkImage* const> pictures,
                      const Pens& pens, double budget) {
  Candidate best;
  std::size_t low = 0, high = std::size(MarginSteps);
  while (low < high) {
    const std::size_t step = best.found ? (low + high) / 2 : high - 1;
    double bytes = 0, deltaE = 0;
    trial.Run(pictures, pens, MarginOf(step), bytes, deltaE);
    if (bytes <= budget) {
      high = step;
      best = {true, MarginOf(step), bytes, deltaE};
    } else if (!best.found) {
      break;  // not even the largest margin
    } else {
      low = step + 1;
    }
  }
  return best;
}

Pens PensWithInks(const Pens& base, const std::uint8_t* inks, const std::uint8_t* inksB) {
  Pens pens = base;
  for (int k = 0; k < PenCount; ++k) pens.SetPenInks(k, inks[k], inksB[k]);
  return pens;
}

}  // namespace

std::vector<SceneBalance> BalanceSceneBytes(
    std::span<const WorkImage> pictures, std::span<const int> sceneOf,
    std::vector<SceneStart>& scenes, const std::uint8_t* clipInks, const Pens& base, int screenMode,
    int threshold, const std::uint8_t* table, const std::uint8_t* referenceTable, bool keepInks) {
  std::vector<SceneBalance> balances(scenes.size());
  SceneTrial trial(screenMode, threshold, table);
  SceneTrial reference(screenMode, threshold, referenceTable);
  const Pens clipPens = PensWithInks(base, clipInks, clipInks);
  std::vector<const WorkImage*> own;
  for (std::size_t s = 0; s < scenes.size(); ++s) {
    SceneBalance& balance = balances[s];
    SceneStart& scene = scenes[s];
    balance.keepMargin = scene.keepMargin > 0 ? scene.keepMargin : GlyphStabilityMargin;
    own.clear();
    for (std::size_t i = 0; i < pictures.size() && i < sceneOf.size(); ++i)
      if (sceneOf[i] == static_cast<int>(s)) own.push_back(&pictures[i]);
    if (own.empty()) continue;
    // At most MostBalancedPictures, spread over the scene's.
    if (own.size() > MostBalancedPictures) {
      const std::size_t n = own.size();
      for (std::size_t k = 0; k < MostBalancedPictures; ++k)
        own[k] = own[(2 * k + 1) * n / (2 * MostBalancedPictures)];
      own.resize(MostBalancedPictures);
    }
    reference.Run(own, clipPens, GlyphStabilityMargin, balance.referenceBytes,
                  balance.referenceDeltaE);
    const Pens scenePens = PensWithInks(base, scene.penInks, scene.penInksB);
    const Candidate mine = LeastMargin(trial, own, scenePens, balance.referenceBytes);
    Candidate chosen = mine;
    if (keepInks) {
      if (!mine.found) {
        chosen.margin = MarginOf(std::size(MarginSteps) - 1);
        trial.Run(own, scenePens, chosen.margin, chosen.bytes, chosen.deltaE);
      }
    } else {
      // The clip's inks as this run would show them: through the run's table.
      const Candidate clip = LeastMargin(trial, own, clipPens, balance.referenceBytes);
      if (!mine.found || (clip.found && clip.deltaE < mine.deltaE)) {
        chosen = clip;
        balance.clipInks = true;
        if (!clip.found) {
          chosen.margin = MarginOf(std::size(MarginSteps) - 1);
          trial.Run(own, clipPens, chosen.margin, chosen.bytes, chosen.deltaE);
        }
        std::memcpy(scene.penInks, clipInks, sizeof scene.penInks);
        std::memcpy(scene.penInksB, clipInks, sizeof scene.penInksB);
      }
    }
    balance.keepMargin = chosen.margin;
    balance.bytes = chosen.bytes;
    balance.deltaE = chosen.deltaE;
    scene.keepMargin = balance.keepMargin;
  }
  return balances;
}

}  // namespace trameline
