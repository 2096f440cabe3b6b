#pragma once
// A whole conversion as the command line runs it, on the recording host: one mode, a
// record rate and keeping time as the test sets them, the files written under `dir`
// as "film.*"; and the records the log names ("Image n°12 : D 43 octets").
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "image/conversion/glyph_tables.h"
#include "run/conversion_driver.h"
#include "support/file_bytes.h"
#include "support/recording_host.h"
#include "support/temp_folder.h"
#include "video/ffmpeg_video_input.h"

namespace trameline::testrun {

class TestRun {
 public:
  explicit TestRun(const TempFolder& dir, int mode = 0) : dest_(dir.File("film")) {
    state_->workImage = work_.get();
    state_->settings.screenMode = mode;
    SelectGlyphTable(mode);
    host_.texts[IdDestEdit] = dest_;
  }
  // rate 0: one record per source frame.
  RunOutcome Run(const std::string& clip, double rate, bool keepTime = false) {
    state_->settings.recordRate = rate;
    state_->settings.keepTime = keepTime;
    host_.texts[IdSourceEdit] = clip;
    return RunConversion(*state_, host_, *video_);
  }
  void SetSound(bool on) { state_->settings.sound = on; }
  std::vector<std::uint8_t> File(const std::string& extension) const {
    return ReadFileBytes(dest_ + extension);
  }
  const std::string& dest() const { return dest_; }
  testhost::RecordingHost& host() { return host_; }
  ConverterState& state() { return *state_; }
  VideoLibrary& video() { return *video_; }

 private:
  std::string dest_;
  std::unique_ptr<WorkImage> work_ = std::make_unique<WorkImage>();
  std::unique_ptr<ConverterState> state_ = std::make_unique<ConverterState>();
  testhost::RecordingHost host_{*state_};
  std::unique_ptr<VideoLibrary> video_ = MakeFfmpegVideoLibrary();
};

struct LoggedRecord {
  int frame;
  char kind;
  int length;  // packed bytes
};

// The log's "Image n°" lines in order.
inline std::vector<LoggedRecord> LoggedRecords(const testhost::RecordingHost& host) {
  const std::string prefix = "Image n\u00b0";
  std::vector<LoggedRecord> records;
  for (const std::string& line : host.LinesStartingWith(prefix)) {
    LoggedRecord r{};
    if (std::sscanf(line.c_str() + prefix.size(), "%d : %c %d", &r.frame, &r.kind, &r.length) == 3)
      records.push_back(r);
  }
  return records;
}

}  // namespace trameline::testrun
