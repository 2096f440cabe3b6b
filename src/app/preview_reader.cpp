/*
 * Runs a worker thread that reads one picture at a time and hands it over through three buffers.
 * The worker fills reading_ and swaps it with ready_ under the lock; Deliver swaps ready_ with
 * shown_, so no pixels are copied. Job numbers tie a picture to its request and let stale ones be
 * dropped.
 */
#include "app/preview_reader.h"

#include <utility>

#include "video/ffmpeg_video_input.h"

namespace trameline {

PreviewReader::PreviewReader(QObject* parent)
    : QObject(parent),
      reading_(std::make_unique<WorkImage>()),
      ready_(std::make_unique<WorkImage>()),
      shown_(std::make_unique<WorkImage>()) {
  qRegisterMetaType<RangePicture>("RangePicture");
  thread_ = std::thread([this] { Work(); });
}

PreviewReader::~PreviewReader() {
  {
    // Set under the lock, so the worker cannot test the condition, miss the change and then sleep
    // for ever.
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void PreviewReader::Request(const std::string& sourcePath, const ConversionSettings& settings,
                            const FrameRange& range, int index) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Overwrites a job not yet taken, so requests do not queue up.
    next_.sourcePath = sourcePath;
    next_.settings = settings;
    next_.range = range;
    next_.index = index;
    next_.number = ++requested_;
    hasJob_ = true;
  }
  wake_.notify_one();
}

void PreviewReader::Work() {
  std::unique_ptr<VideoLibrary> video = MakeFfmpegVideoLibrary();
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return hasJob_ || quit_; });
      if (quit_) return;
      job = next_;
      hasJob_ = false;
    }
    // Called without the lock during the read, which needs quit_ and requested_ to be atomic.
    const auto superseded = [this, &job] { return quit_ || requested_ != job.number; };
    const RangePicture picture = ReadRangePicture(*video, job.sourcePath, job.settings, job.range,
                                                  job.index, *reading_, superseded);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (quit_) return;
      if (picture.read) {
        std::swap(reading_, ready_);
        readyNumber_ = job.number;
      }
    }
    // Queued to the window's thread; dropped with this object if it goes first.
    QMetaObject::invokeMethod(
        this, [this, number = job.number, picture] { Deliver(number, picture); },
        Qt::QueuedConnection);
  }
}

void PreviewReader::Deliver(int number, RangePicture picture) {
  if (number != requested_) return;  // a newer request is on its way
  answered_ = number;
  if (picture.read) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (readyNumber_ != number) {
      picture.read = false;
    } else {
      // A reference taken from Picture() before this now names a buffer the worker may refill, so
      // take it anew after pictureRead.
      std::swap(ready_, shown_);
      // Job numbers start at 1, so 0 means ready_ holds nothing to show.
      readyNumber_ = 0;
    }
  }
  emit pictureRead(picture);
}

}  // namespace trameline
