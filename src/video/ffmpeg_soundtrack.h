#pragma once
// The first audio track of a media file, decoded with libavcodec and resampled to mono
// float samples with libswresample, placed by its presentation times.
#include <string>
#include <vector>

namespace trameline {

// Reads `seconds` of the file's first audio track from `fromSeconds` on, on a clock
// whose 0 is `originSeconds` of the container's time (the video stream's start), at
// `sampleRate`, into `out` (exactly seconds · sampleRate samples; silence where the
// track holds none). False when the file has no audio track or it cannot be decoded at
// all.
bool ReadFfmpegSoundtrack(const std::string& path, double originSeconds, double fromSeconds,
                          double seconds, int sampleRate, std::vector<float>& out);

// True when the file has an audio track.
bool HasFfmpegSoundtrack(const std::string& path);

}  // namespace trameline
