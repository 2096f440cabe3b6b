#pragma once
// The checks before a run starts, shared by the window, the command line and the
// driver: each failure is a French sentence that names the problem and the path.
#include <string>

#include "run/frame_sample.h"
#include "run/video_input.h"

namespace trameline {

struct RunCheck {
  std::string failure;       // "" when the run may start
  bool aboutSource = false;  // the source is missing, unreadable or no file
};

// Without opening anything: an empty source or destination; a destination that names
// a folder, whose folder is missing, no folder or not writable, or whose name leaves no
// room for the extensions; a source that is missing, unreadable or not a regular file
// (a pipe or a device would be read more than once).
RunCheck CheckRunPaths(const std::string& sourcePath, const std::string& destPath);

// CheckRunPaths, then the source opened as a video. "" when the run may start.
std::string CheckBeforeRun(const std::string& sourcePath, const std::string& destPath,
                           VideoLibrary& video);

// The source alone, as CheckRunPaths checks it (for what reads the source without
// writing anything, such as the ink choice).
RunCheck CheckSourcePath(const std::string& sourcePath);

// A typed frame range that would convert nothing: its first frame after its last, or
// past the end of every video stream of the source. "" when some frame of a stream is
// in range, for a whole-stream range, and for a source that does not open (the other
// checks say why).
std::string CheckFrameRange(VideoLibrary& video, const std::string& sourcePath,
                            const FrameRange& range);

// The sentence for a source the video input cannot open.
std::string SourceNotVideoText(const std::string& sourcePath);

}  // namespace trameline
