#pragma once
// The head of bank 0 in a run with sound: the sound routines (assembled from
// src/cpc/player/sound.asm), the playing bank table that starts bank 0's records behind
// the head, and the first frames of each pass (docs/formats.md, "Sound").
#include <cstddef>
#include <cstdint>
#include <vector>

namespace trameline {

// The head for `frames` (1 + up to LargestSoundPayload bytes: their length, then the coded
// frames): the code, with bank 0's first record address set, then the frames.
std::vector<std::uint8_t> BuildSoundHead(const std::uint8_t* frames, std::size_t length);

// Where bank 0's data (the bytes loaded at 0x0040) holds a sound head: its length (the
// records follow), and the first frames' bytes; 0 when the data starts with no sound head.
// A head whose code matches but whose frames or table are wrong gives -1.
struct SoundHeadSpan {
  long length = 0;
  std::size_t framesOffset = 0;  // the coded frames (behind their length byte)
  std::size_t framesLength = 0;
};
SoundHeadSpan FindSoundHead(const std::uint8_t* data, std::size_t size);

}  // namespace trameline
