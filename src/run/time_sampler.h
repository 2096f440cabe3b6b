#pragma once
// Sampling a stream by time: record n of a run shows the source picture of the time the
// CPC reaches it. The CPC's clock starts at the first converted picture and moves on by
// each record's time on the CPC (one 40 ms period when it draws in time, more when the
// driver keeps time); record n takes the latest sample time k / rate at or before it,
// and the picture shown at that time, the last one presented at or before it.
#include <cstdint>

namespace trameline {

class TimeSampler {
 public:
  // rate: records a second taken from the source, 1..25.
  explicit TimeSampler(double rate);

  // A picture is presented from `seconds` on (the stream's clock, any origin; times that
  // go back count as the previous one). The first call sets the origin.
  void PictureAt(double seconds);
  // True while the next record's sample time lies before the latest picture's time: the
  // picture before it is then the one to show.
  bool RecordDue() const;
  // The next record's sample (0, 1, 2 ...): records of one sample after the first hold
  // the picture.
  std::int64_t NextSample() const;
  // The next record is coded and takes `cpcUs` microseconds on the CPC.
  void RecordDone(std::int64_t cpcUs);

  // Source time, from the first picture, of the sample after the last record: the
  // stretch of the source the records cover.
  double CoveredSeconds() const;
  bool started() const { return started_; }

 private:
  double rate_;
  bool started_ = false;
  double origin_ = 0.0;
  double latest_ = 0.0;       // the latest picture's time, from the origin
  std::int64_t clockUs_ = 0;  // the CPC's clock: the start of the next record, from the first
  std::int64_t lastSample_ = -1;
};

}  // namespace trameline
