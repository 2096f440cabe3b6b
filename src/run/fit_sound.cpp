/*
 * Gathers a run's sound into one packed stream and prices it for the plan. BuildFitSound asks the
 * sound for the records due before each picture record, in rising order, and has SoundRecordWorkUs
 * time each one. Bytes, offset, length and time are appended in step, so entry i of those lists
 * describes the same record.
 */
#include "run/fit_sound.h"

#include "coding/frame_record.h"
#include "coding/lz_unpacker.h"

namespace trameline {
namespace {

// Copying a frame byte into the ring behind the others, beside unpacking it.
constexpr double QueueByteUs = 10;

}  // namespace

double SoundRecordWorkUs(const std::uint8_t* packed, int length, const PlayerCostRow& row,
                         std::uint8_t* scratch) {
  // Its unpacking as any record's, without a picture's drawing, and its queueing.
  PlayerCostFeatures features;
  double us = 0;
  std::size_t unpacked = 0;
  if (RecordCostFeatures(packed, static_cast<std::uint16_t>(length), features, scratch)) {
    features.value[CostI] = 0;
    us = PredictWorkUs(row, features);
  }
  // The queueing cost follows the unpacked size, not the packed length: 200 unpacked bytes add
  // 2000 us. A record that fails to unpack adds nothing here.
  if (UnpackBounded(packed, static_cast<std::size_t>(length), scratch, RecordBufferSize,
                    &unpacked) >= 0)
    us += QueueByteUs * static_cast<double>(unpacked);
  return us;
}

void BuildFitSound(RunSound& sound, int records, const PlayerCostRow& row, FitSoundStream& out) {
  out.head = sound.Head();
  out.headFrameBytes = sound.soundBytes();
  out.plan.headBytes = static_cast<int>(out.head.size());
  // The leading 0 makes firstBefore[k] .. firstBefore[k + 1] - 1 the sound records before picture
  // record k. Two before picture 0 and none before picture 1 give 0, 2, 2.
  out.plan.firstBefore.assign(1, 0);
  out.plan.lengths.clear();
  out.plan.workUs.clear();
  out.packed.clear();
  out.offsets.clear();
  std::uint8_t record[LargestPackedSoundRecord];
  std::uint8_t scratch[RecordBufferSize];
  for (int k = 0; k < records; ++k) {
    for (int n; (n = sound.NextRecordBefore(k, record)) > 0;) {
      out.offsets.push_back(static_cast<std::uint32_t>(out.packed.size()));
      out.packed.insert(out.packed.end(), record, record + n);
      out.plan.lengths.push_back(static_cast<std::uint16_t>(n));
      out.plan.workUs.push_back(SoundRecordWorkUs(record, n, row, scratch));
    }
    out.plan.firstBefore.push_back(static_cast<int>(out.plan.lengths.size()));
  }
}

}  // namespace trameline
