/*
 * Decodes and places pictures on a second thread and hands them over through a queue. Read fills
 * the slots in turn, Next takes samples from the queue, and Release gives a slot back so that Read
 * can draw into it again. One mutex guards the queue, the free flags and the stop flag, and one
 * condition variable signals changes to them in both directions. The last entry queued is marked
 * as the end.
 */
#include "run/picture_reader.h"

#include <chrono>
#include <climits>
#include <cstring>

#include "run/frame_placement.h"

namespace trameline {
namespace {

// Samples that did not decode wait in the queue without a picture: at most this many.
constexpr std::size_t MostWaiting = 64;

}  // namespace

PictureReader::PictureReader(VideoStream& stream, const ConversionSettings& settings, int last,
                             const WorkImage& background)
    : stream_(stream), settings_(settings), last_(last) {
  for (int k = 0; k < Slots; ++k) {
    slots_[k] = std::make_unique<WorkImage>();
    std::memcpy(slots_[k]->bits, background.bits, WorkBytes);
    free_[k] = true;
  }
  // Started last, because Read uses the slots and flags at once. The stream must outlive the
  // reader, which keeps a reference to it.
  thread_ = std::thread([this] { Read(); });
}

PictureReader::~PictureReader() {
  Stop();
  if (thread_.joinable()) thread_.join();
}

void PictureReader::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  stop_ = true;
  // Wakes Read if it waits for a slot or for room in the queue; it then sees stop_ and leaves.
  changed_.notify_all();
}

bool PictureReader::Next(Sample& sample, int waitMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!changed_.wait_for(lock, std::chrono::milliseconds(waitMs),
                         [this] { return !ready_.empty(); }))
    return false;
  sample = ready_.front();
  ready_.pop_front();
  changed_.notify_all();
  return true;
}

void PictureReader::Release(const WorkImage* picture) {
  if (picture == nullptr) return;
  std::lock_guard<std::mutex> lock(mutex_);
  for (int k = 0; k < Slots; ++k)
    if (slots_[k].get() == picture) free_[k] = true;
  changed_.notify_all();
}

void PictureReader::Read() {
  const FrameFormat format = stream_.Format();
  const int start = stream_.FirstSample();
  const long long endWide = static_cast<long long>(start) + stream_.Length();
  const int end = endWide > INT_MAX ? INT_MAX : static_cast<int>(endWide);
  // The WorkImages in turn, so that which picture lands where never depends on timing.
  int next = 0;
  // j < end <= INT_MAX, so ++j cannot wrap.
  for (int j = start; j < end && j <= last_; ++j) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) break;
    }
    Sample sample;
    sample.j = j;
    sample.decoded = stream_.DecodeNext();
    int slot = -1;
    if (sample.decoded) {
      sample.time = stream_.PictureTime();
      std::unique_lock<std::mutex> lock(mutex_);
      // Waits for this very slot, not for any free one. If the caller keeps the picture in slot 0,
      // the fifth decoded picture waits for it even when slot 1 is free again.
      changed_.wait(lock, [this, next] { return stop_ || free_[next]; });
      if (stop_) break;
      slot = next;
      free_[slot] = false;
      next = (next + 1) % Slots;
    }
    if (slot >= 0) {
      // Drawn without the lock, so Next and Release are not held up. The slot is marked taken and
      // its pointer is not queued yet, so no one else uses it.
      DrawSourceFrame(stream_, format, slots_[slot]->bits, settings_);
      sample.picture = slots_[slot].get();
    }
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return stop_ || ready_.size() < MostWaiting; });
    if (stop_) break;
    ready_.push_back(sample);
    changed_.notify_all();
  }
  // Reached after a stop as well, so a caller looping on Next still meets the end. It skips the
  // wait for room, which could block here with no one reading.
  std::lock_guard<std::mutex> lock(mutex_);
  Sample last;
  last.end = true;
  ready_.push_back(last);
  changed_.notify_all();
}

}  // namespace trameline
