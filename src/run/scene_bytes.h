#pragma once
// Inks per scene with learned glyphs, at the bytes of the clip's one ink set. The inks
// that come nearest to a scene's pictures often show more of its edges than the clip's
// inks do, and every edge that moves costs a cell in every record: on a slow pan over
// photographs in mode 2, black and grey pens cost 2.6 times the bytes of red and grey
// for the same delta E, and the scenes' run twice the bytes of the run without them.
//
// So each scene is tried on its pictures of the glyph sample, each moved a little
// MotionSteps times as a slow pan moves it, converted record after record as the run
// converts (the keep margin of learned_glyph_conversion.h) and coded as the run codes:
//   - the reference: the clip's one ink set at the converter's own margin, with the
//     table a run in those inks learns;
//   - the scene's own inks at the least margin of MarginSteps whose bytes do not pass
//     the reference's (a scene that spends less gets a smaller margin, so its pictures
//     follow the source more closely for the same bytes).
//   - the clip's inks through the run's table, at the least margin the same way.
// The scene keeps its inks when their delta E is no worse than the clip's inks' (or
// those spend more at every margin), else it takes the clip's inks.
#include <cstdint>
#include <span>
#include <vector>

#include "image/pens.h"
#include "image/work_image.h"
#include "run/converter_state.h"

namespace trameline {

constexpr int MotionSteps = 3;
// The margins tried, in sixteenths of the converter's own: from half to eight times it,
// each about 1.19 times the one before (the bytes fall as the margin grows, so the
// least one that spends no more is found by halving the steps).
constexpr int MarginSteps[] = {8, 10, 12, 14, 16, 19, 22, 26, 32, 38, 45, 54, 64, 76, 90, 108, 128};
// The sample pictures of a scene that are tried (spread over its pictures).
constexpr int MostBalancedPictures = 8;

// What the trial of one scene found.
struct SceneBalance {
  bool clipInks = false;  // the scene takes the clip's inks
  int keepMargin = 0;     // the margin it is converted with
  double bytes = 0;       // per record, of the choice and of the reference (the budget)
  double referenceBytes = 0;
  double deltaE = 0;  // mean, of the choice and of the reference
  double referenceDeltaE = 0;
};

// pictures: the glyph sample as the run places and dithers it, sceneOf[i] the scene of
// picture i (an index into scenes); clipInks: the inks of the clip's one plain set; base: the
// pens of the run (the inks of the pens the mode does not use); table: the run's 2048
// learned glyph bytes; referenceTable: the table a run in the clip's inks would learn. Sets each
// scene's keepMargin and, where the clip's inks win, its inks (both tables: a blended scene that
// loses shows the clip's plain inks); a scene without a picture in the sample is left as it is.
// Gives one balance per scene. keepInks: the scenes keep their inks whatever the trial finds (a run
// of blended pens without scenes, whose pens the user chose): only the margin follows the bytes, up
// to the largest of MarginSteps.
std::vector<SceneBalance> BalanceSceneBytes(
    std::span<const WorkImage> pictures, std::span<const int> sceneOf,
    std::vector<SceneStart>& scenes, const std::uint8_t* clipInks, const Pens& base, int screenMode,
    int threshold, const std::uint8_t* table, const std::uint8_t* referenceTable,
    bool keepInks = false);

}  // namespace trameline
