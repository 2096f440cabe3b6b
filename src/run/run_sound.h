#pragma once
// The sound of a run (--sound, "Son"): the soundtrack read once at the first record,
// converted frame by frame as the records go, the pass's first frames in the sound head
// of bank 0 and the others in 'S' records put into the banks ahead of the pictures they
// go with, so that the player's buffer never runs dry while it draws (docs/formats.md,
// "Sound").
#include <cstdint>
#include <memory>
#include <vector>

#include "coding/lz_packer.h"
#include "coding/psg_frames.h"
#include "coding/sound_converter.h"
#include "common/log_sink.h"
#include "cpc/bank_writer.h"
#include "cpc/output_set.h"
#include "cpc/sound_head.h"
#include "run/video_input.h"

namespace trameline {

// How far ahead of the pictures the frames go (in 20 ms frames) and what the player's
// ring holds: an 'S' record is put before picture record k while fewer than 2k +
// SoundLeadLow frames are queued, with frames up to 2k + SoundLeadHigh as long as the
// ring's 255 bytes hold what is queued from frame 2(k - 1) on.
constexpr int SoundLeadLow = 16;
constexpr int SoundLeadHigh = 40;
constexpr int SoundRingBytes = 255;
// At most this much of the soundtrack is read (the banks hold far less).
constexpr double LongestSoundSeconds = 20 * 60;
constexpr int LargestPackedSoundRecord = PackedBound(1 + LargestSoundPayload);

class RunSound {
 public:
  // Reads `seconds` of the soundtrack from `firstSeconds` (the first record's source time)
  // and sets the frames' clock: frame j is the sound of the 20 ms from firstSeconds + j ·
  // recordSeconds / 2 on (two frames a record: the CPC shows a record every 40 ms).
  // False when the stream gives no soundtrack (the run goes on silent).
  bool Begin(VideoStream& stream, double firstSeconds, double recordSeconds, double seconds);
  // Starts from samples already read (the quality tool, tests).
  void BeginWith(std::vector<float> samples, double recordSeconds);
  bool active() const { return converter_ != nullptr; }

  // The sound head of bank 0: the routines (with the code for `inks`, the tables of
  // `pens` with blended inks), then the pass's first frames.
  std::vector<std::uint8_t> Head(SoundInks inks = SoundInks::None, const Pens& pens = Pens());
  // Appends the 'S' records due before picture record k (0 = the pass's first); false
  // when the bank writer could not keep one. Counts their packed bytes in *packed.
  bool AppendBefore(int k, BankWriter& banks, OutputSet& outputs, LogSink& log, int* packed);
  // The next 'S' record due before picture record k, packed into `packed`
  // (LargestPackedSoundRecord bytes): its length, 0 when none is due.
  int NextRecordBefore(int k, std::uint8_t* packed);

  int framesQueued() const { return queued_; }
  int soundBytes() const { return bytes_; }  // packed 'S' records and the head's frames
  // The frames converted so far, in order (frame j at j).
  const std::vector<PsgFrame>& frames() const { return frames_; }

 private:
  void Convert(int count);  // frames up to count
  int FrameBytes(int from, int to) const { return codedStart_[to] - codedStart_[from]; }

  std::vector<float> samples_;
  std::unique_ptr<SoundConverter> converter_;
  double recordSeconds_ = 0.04;
  std::vector<PsgFrame> frames_;
  std::vector<std::uint8_t> coded_;  // frame j at codedStart_[j]
  std::vector<int> codedStart_{0};
  PsgFrame last_;
  int queued_ = 0;
  int bytes_ = 0;
};

}  // namespace trameline
