#pragma once
// Reads a stream on a thread of its own while the run converts: the samples of the
// stream from its start up to `last`, each decoded and placed by the run's size policy
// into one of a few WorkImages, handed over in order. The first pass of --fit takes its
// pictures from it, so that decoding and scaling the next picture overlaps converting
// this one.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "image/work_image.h"
#include "run/converter_state.h"
#include "run/video_input.h"

namespace trameline {

class PictureReader {
 public:
  static constexpr int Slots = 4;

  struct Sample {
    int j = 0;                           // sample number
    bool decoded = false;                // false: the sample did not decode
    double time = -1;                    // presentation time, negative when the stream gives none
    const WorkImage* picture = nullptr;  // the placed picture (null when not decoded)
    bool end = false;                    // no sample is left
  };

  // Every slot starts as a copy of `background` (what the picture does not cover keeps it).
  PictureReader(VideoStream& stream, const ConversionSettings& settings, int last,
                const WorkImage& background);
  ~PictureReader();  // stops the reading and waits for the thread
  PictureReader(const PictureReader&) = delete;
  PictureReader& operator=(const PictureReader&) = delete;

  // The next sample, waiting at most waitMs; false when none came in that time.
  bool Next(Sample& sample, int waitMs);
  // The caller is done with this picture: its WorkImage may take another.
  void Release(const WorkImage* picture);
  // No more samples are read once the one being read is done.
  void Stop();

 private:
  void Read();

  VideoStream& stream_;
  const ConversionSettings settings_;
  const int last_;
  std::unique_ptr<WorkImage> slots_[Slots];
  bool free_[Slots];
  std::deque<Sample> ready_;
  bool stop_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread thread_;
};

}  // namespace trameline
