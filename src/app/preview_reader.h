#pragma once
// Reads the preview's picture of the source off the window's thread: decoding up to a
// picture deep in a long clip takes seconds, during which the window stays live. The
// latest request wins: an older one still being read stops at its next sample, and its
// picture, if it came, is never shown.
#include <QObject>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "image/work_image.h"
#include "run/converter_state.h"
#include "run/frame_sample.h"
#include "run/preview_picture.h"

namespace trameline {

class PreviewReader : public QObject {
  Q_OBJECT

 public:
  explicit PreviewReader(QObject* parent);
  ~PreviewReader() override;  // stops the reading and waits for the thread

  // Picture `index` of the range, placed by the settings' size policy.
  void Request(const std::string& sourcePath, const ConversionSettings& settings,
               const FrameRange& range, int index);
  // True from a request until its answer has come back to the window's thread.
  bool Pending() const { return answered_ != requested_; }
  // The picture of the last answer that read one.
  const WorkImage& Picture() const { return *shown_; }

 signals:
  // On the window's thread; `picture` tells whether Picture() now holds it.
  void pictureRead(RangePicture picture);

 private:
  struct Job {
    std::string sourcePath;
    ConversionSettings settings;
    FrameRange range;
    int index = 0;
    int number = 0;
  };

  void Work();
  void Deliver(int number, RangePicture picture);

  std::unique_ptr<WorkImage> reading_, ready_, shown_;
  std::mutex mutex_;
  std::condition_variable wake_;
  Job next_;
  bool hasJob_ = false;
  std::atomic<bool> quit_{false};
  int readyNumber_ = 0;            // the job whose picture is in ready_
  std::atomic<int> requested_{0};  // the latest job's number
  int answered_ = 0;               // the latest job answered on the window's thread
  std::thread thread_;
};

}  // namespace trameline
