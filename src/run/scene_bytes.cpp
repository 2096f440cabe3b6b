#include "run/scene_bytes.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>

#include "coding/frame_differencer.h"
#include "coding/frame_record.h"
#include "common/cell_frame.h"
#include "image/colour_error.h"
#include "image/conversion/cell_drawing.h"
#include "image/glyphs/learned_glyph_conversion.h"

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

// Converts, codes and measures the moved pictures of one scene with one set of pens.
class SceneTrial {
 public:
  SceneTrial(int screenMode, int threshold, const std::uint8_t* table)
      : mode_(screenMode),
        table_(table),
        work_(std::make_unique<WorkImage>()),
        drawn_(std::make_unique<WorkImage>()),
        buffers_(std::make_unique<Buffers>()) {
    picture_.threshold = threshold;  // the sample is dithered already
    converter_.SetTable(table, screenMode);
  }

  // Mean bytes a record and mean delta E of the moved pictures.
  void Run(std::span<const WorkImage* const> pictures, const Pens& pens, int margin, double& bytes,
           double& deltaE) {
    converter_.SetMargin(margin);
    Buffers& b = *buffers_;
    long long total = 0;
    int records = 0;
    PictureError error;
    for (const WorkImage* picture : pictures) {
      std::memcpy(work_->bits, picture->bits, WorkBytes);
      b.previous.fill(0);
      converter_.Convert(work_->bits, b.previous.data(), nullptr, picture_, pens);
      for (int step = 1; step <= MotionSteps; ++step) {
        MovePicture(*picture, step, *work_);
        converter_.Convert(work_->bits, b.current.data(), b.previous.data(), picture_, pens);
        const std::uint16_t runLength =
            DiffFrames(b.current.data(), b.previous.data(), b.runList, b.nRecord, false, false);
        total +=
            b.chooser.ChooseRecord(runLength, false, b.current.data(), b.runList, b.nRecord).length;
        ++records;
        DrawTableCells(drawn_->bits, b.current.data(), mode_, pens, table_);
        error += MeasurePicture(drawn_->bits, work_->bits);
        b.previous = b.current;
      }
    }
    bytes = records > 0 ? static_cast<double>(total) / records : 0;
    deltaE = error.MeanDeltaE();
  }

 private:
  struct Buffers {
    CellFrame previous{};
    CellFrame current{};
    std::uint8_t runList[RunListSize];
    std::uint8_t nRecord[NRecordBufferSize];
    RecordChooser chooser;
  };
  int mode_;
  const std::uint8_t* table_;
  PictureSettings picture_;
  LearnedGlyphConverter converter_;
  std::unique_ptr<WorkImage> work_;
  std::unique_ptr<WorkImage> drawn_;
  std::unique_ptr<Buffers> buffers_;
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
