/*
 * Feeds a run's soundtrack into the banks ahead of its pictures. Begin or BeginWith loads the
 * samples and resets the state, Head then takes the first frames, and AppendBefore, called with
 * rising k, adds the records that NextRecordBefore finds due. Convert codes frames on demand into
 * one growing byte sequence, and queued_ marks the first frame not yet handed out.
 */
#include "run/run_sound.h"

#include <algorithm>

#include "coding/lz_packer.h"
#include "cpc/sound_head.h"

namespace trameline {

bool RunSound::Begin(VideoStream& stream, double firstSeconds, double recordSeconds,
                     double seconds) {
  std::vector<float> samples;
  const double length = std::clamp(seconds, 0.0, LongestSoundSeconds);
  if (!stream.ReadSoundtrack(firstSeconds, length, SoundConverter::SampleRate, samples))
    return false;
  BeginWith(std::move(samples), recordSeconds);
  return true;
}

void RunSound::BeginWith(std::vector<float> samples, double recordSeconds) {
  samples_ = std::move(samples);
  recordSeconds_ = recordSeconds > 0 ? recordSeconds : 0.04;
  // Built after the move, so that the pointer refers to the buffer samples_ owns.
  converter_ = std::make_unique<SoundConverter>(samples_.data(), samples_.size());
  // Nothing is known of the chip at a pass's start: its first frame sets every register.
  last_ = PsgFrame{};
  last_.noise = 0xFF;
  last_.mixer = 0xFF;
  last_.volume = {0xFF, 0xFF, 0xFF};
  frames_.clear();
  coded_.clear();
  // Room for the whole run's frames at once: nothing grows as the records go.
  const std::size_t frames =
      static_cast<std::size_t>(samples_.size() /
                               (SoundConverter::SampleRate * recordSeconds_ / 2)) +
      SoundLeadHigh + 2;
  frames_.reserve(frames);
  coded_.reserve(frames * LargestCodedPsgFrame);
  codedStart_.reserve(frames + 1);
  // Holds one entry more than there are frames, so that FrameBytes can measure the last frame too.
  codedStart_.assign(1, 0);
  queued_ = 0;
  bytes_ = 0;
}

// count is a total, not an addition. Each frame is coded against last_, so frames must be
// converted once and in order.
void RunSound::Convert(int count) {
  while (static_cast<int>(frames_.size()) < count) {
    const double at = static_cast<double>(frames_.size()) * recordSeconds_ / 2;
    const PsgFrame frame = converter_->FrameAt(at);
    std::uint8_t bytes[LargestCodedPsgFrame];
    const int n = CodePsgFrame(last_, frame, bytes);
    coded_.insert(coded_.end(), bytes, bytes + n);
    codedStart_.push_back(static_cast<int>(coded_.size()));
    frames_.push_back(frame);
    last_ = frame;
  }
}

std::vector<std::uint8_t> RunSound::Head(SoundInks inks, const Pens& pens) {
  Convert(SoundLeadHigh);
  int end = 1;
  while (end < SoundLeadHigh && FrameBytes(0, end + 1) <= LargestSoundPayload) ++end;
  // Sets the mark instead of advancing it: a call after records were made would hand out their
  // frames again.
  queued_ = end;
  bytes_ += 1 + FrameBytes(0, end);
  return BuildSoundHead(coded_.data(), static_cast<std::size_t>(FrameBytes(0, end)), inks, pens);
}

int RunSound::NextRecordBefore(int k, std::uint8_t* packed) {
  // For k = 10 a record is due below 36 queued frames and may take frames up to 59, with the
  // ring's bytes counted from frame 18 or from queued_ if that is lower.
  if (queued_ >= 2 * k + SoundLeadLow) return 0;
  const int played = std::max(0, 2 * (k - 1));  // at least, when these records are read
  Convert(2 * k + SoundLeadHigh + 1);
  int end = queued_;
  while (end < 2 * k + SoundLeadHigh && FrameBytes(queued_, end + 1) <= LargestSoundPayload &&
         FrameBytes(std::min(played, queued_), end + 1) <= SoundRingBytes)
    ++end;
  if (end == queued_) return 0;  // the ring is full of frames still to play
  std::uint8_t record[1 + LargestSoundPayload];
  record[0] = SoundKind;
  const int length = 1 + FrameBytes(queued_, end);
  std::copy(coded_.begin() + codedStart_[queued_], coded_.begin() + codedStart_[end], record + 1);
  const int n = Pack(record, length, packed);
  bytes_ += n;
  queued_ = end;
  return n;
}

bool RunSound::AppendBefore(int k, BankWriter& banks, OutputSet& outputs, LogSink& log,
                            int* packed) {
  std::uint8_t packedRecord[LargestPackedSoundRecord];
  // Several records may be due before one picture; each moves queued_ on, which ends the loop.
  for (int n; (n = NextRecordBefore(k, packedRecord)) > 0;) {
    if (!banks.AppendRecord(packedRecord, n, outputs, log)) return false;
    *packed += n;
  }
  return true;
}

}  // namespace trameline
