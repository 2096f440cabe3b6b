#pragma once
// The whole clip planned for the CPC's memory and drawing time ("Tout le film dans le
// CPC", --fit). The run first converts every sample of the range into the screen it
// would show (a target); the plan then codes record after record on the CPC's clock as
// the player's time model predicts it: each record shows the target of the sample due
// at its start, sends only the cells whose change on the screen is worth more than a
// price (a cell may also repeat the byte sent before it, which packs for little), no
// more than its 40 ms of drawing allow, and keeps every other cell as the screen shows
// it. A search finds the least threshold
// whose records all fit into the five banks the player loads.
#include <cstdint>
#include <vector>

#include "coding/frame_differencer.h"
#include "coding/frame_record.h"
#include "coding/player_cost.h"
#include "common/cell_frame.h"
#include "image/conversion/cell_distances.h"

namespace trameline {

// The sound of a planned run. Its player keeps the picture records on the sound's clock:
// picture record k starts k slots (12 interrupts) after the pass's start, or at once when
// the records before it ran late; the 'S' records that carry the sound go between them,
// and the interrupt's sound work takes a share of every record's time.
struct FitSound {
  int headBytes = 0;  // bank 0's sound head
  // The 'S' records before picture record k are firstBefore[k] .. firstBefore[k + 1] - 1
  // (records past the list get none).
  std::vector<int> firstBefore{0};
  std::vector<std::uint16_t> lengths;  // packed
  std::vector<double> workUs;          // unpacking and queueing them
  double originUs = 0;                 // the source's start on the CPC's clock (from the pass's)
};

// The player with sound: a slot is 12 interrupts of 3,328 us, the interrupt's sound work
// takes about this share of the CPC's time.
constexpr double SoundSlotUs = 12 * 3328;
constexpr double SoundFrameUs = SoundSlotUs / 2;
constexpr double SoundWorkShare = 0.03;

// Inks per scene: the player sets a scene's inks from a palette record just before the
// first record that shows one of its samples. The cells on the screen stay as they are
// and are seen in the new inks from then on, so each scene's cells are weighed by the
// distances of its own pens.
struct FitScenes {
  std::vector<int> sceneOf;                     // of every target, never decreasing
  std::vector<const CellDistances*> distances;  // of every scene's pens
  std::vector<std::uint16_t> paletteBytes;      // every scene's packed palette record
  std::vector<double> paletteWorkUs;            // and the player's time on it
};

struct FitSettings {
  double sampleRate = 25;  // targets a second of source time (the run's --rate, else 25)
  bool useN = false;       // 'N' records where they pack shorter
  PlayerCostRow costRow;   // the player's time for the run's table
  int banks = 5;           // the banks the player loads
  int bank0Bytes = 0;      // records already at the start of bank 0 (the heads of inks)
  // The price of a cell's drawing time, against the summed delta E of its pixels: a
  // record takes as many periods as its drawing needs, and the samples due meanwhile
  // are left out.
  float timePrice = 80;
  // What the player spends beside a record's unpacking and drawing, per record, for a
  // caller whose records carry more than cells (CPC microseconds and packed bytes).
  double extraWorkUs = 0;
  int extraBytes = 0;
  const FitSound* sound = nullptr;    // with sound: its records and the player's schedule
  const FitScenes* scenes = nullptr;  // with inks per scene
  bool keepScreens = false;           // FitPlan::screens, for the tests
};

// A picture record, or with inks per scene a palette record (kind 'P', its bytes not in
// FitPlan::packed: the writer builds it for `scene`).
struct FitRecord {
  std::uint32_t offset = 0;  // of its packed bytes in FitPlan::packed
  std::uint16_t length = 0;
  char kind = 'I';
  int target = 0;      // the sample it shows
  int cellsSent = 0;   // cells it changes
  int bank = 0;        // the bank it lands in
  double startUs = 0;  // its start on the CPC's clock, from the first record
  double workUs = 0;   // its predicted unpacking and drawing
  int scene = 0;       // whose inks it is shown in
};

struct FitPlan {
  std::vector<FitRecord> records;
  std::vector<std::uint8_t> packed;  // every record's packed bytes, in order
  bool whole = false;                // every sample is shown before the banks are full
  float threshold = 0;               // summed delta E a cell's change must pass to be sent
  int totalPacked = 0;               // bytes of the records
  double clipUs = 0;                 // the CPC's clock after the last record
  double firstPictureUs = 0;         // when the first record is drawn: the source's start
  double meanShortfall = 0;          // mean delta E a pixel between the screen and its target
  int searchSteps = 0;               // whole codings of the clip the search made
  int soundBytes = 0;                // with sound: the head and the 'S' records before the last
  int palettes = 0;                  // with scenes: palette records among the records
  int paletteBytes = 0;              // and their bytes with the head's
  std::vector<CellFrame> screens;    // with keepScreens: the screen after each record
};

class FitPlanner {
 public:
  FitPlanner();
  // Plans the records that show `targets` (sample k at k / sampleRate s) on a CPC that
  // starts with a screen of zero cells.
  FitPlan Plan(const std::vector<CellFrame>& targets, const CellDistances& distances,
               const FitSettings& settings);
  // With sound: the predicted work of a first record that shows `target` whole, at most
  // what the plan's first record takes; the source starts once it is drawn.
  double FirstRecordUs(const CellFrame& target, const CellDistances& distances,
                       const FitSettings& settings);

 private:
  struct Trial {
    bool whole = false;
    int records = 0;
    int totalPacked = 0;
  };
  // One coding of the clip at `threshold`; with `plan`, its records are kept there.
  Trial Code(const std::vector<CellFrame>& targets, const CellDistances& distances,
             const FitSettings& settings, float threshold, FitPlan* plan);

  // Sets next_ to the screen after a record that sends the cells worth their prices
  // (for a cell's bytes and for its drawing time); gives the cells changed.
  int ChooseCells(const CellFrame& target, const CellDistances& distances, float bytePrice,
                  float timePrice);

  CellFrame screen_{};
  CellFrame next_{};
  std::uint8_t runList_[RunListSize];
  std::uint8_t nBuffer_[NRecordBufferSize];
  std::uint8_t costScratch_[RecordBufferSize];
  RecordChooser chooser_;
};

}  // namespace trameline
