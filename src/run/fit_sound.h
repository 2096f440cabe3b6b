#pragma once
// The sound of a planned run ("Tout le film dans le CPC" with "Son"), coded whole before
// the plan: the sound head of bank 0 and the 'S' records due before each picture record.
// Which records go where depends on the picture record's place in the pass only, so the
// plan counts their bytes and time exactly and the run writes them as planned.
#include <cstdint>
#include <vector>

#include "coding/player_cost.h"
#include "run/fit_plan.h"
#include "run/run_sound.h"

namespace trameline {

struct FitSoundStream {
  FitSound plan;                       // what the plan counts
  std::vector<std::uint8_t> head;      // bank 0's sound head
  int headFrameBytes = 0;              // the pass's first frames in it
  std::vector<std::uint8_t> packed;    // every 'S' record's packed bytes, in order
  std::vector<std::uint32_t> offsets;  // of each record in packed
};

// The player's time for one packed 'S' record: unpacking it and queueing its frames
// (`scratch`: RecordBufferSize bytes).
double SoundRecordWorkUs(const std::uint8_t* packed, int length, const PlayerCostRow& row,
                         std::uint8_t* scratch);

// Codes the head and the 'S' records before picture records 0 .. records - 1 of a sound
// begun on `sound`, their CPC time taken from the player's cost row.
void BuildFitSound(RunSound& sound, int records, const PlayerCostRow& row, FitSoundStream& out);

}  // namespace trameline
