#pragma once
// The head of bank 0 in a run with sound: the sound routines (assembled from
// src/cpc/player/sound.asm), the playing bank table that starts bank 0's records behind
// the head, and the first frames of each pass (docs/formats.md, "Sound"). A run with
// inks per scene or blended inks takes the head with their code too (SoundInks).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/pens.h"

namespace trameline {

// The sound head's code: the sound alone; with the code for 'P' records (inks per
// scene); with the blended inks' two tables, 'P' records of both tables and the
// interrupt's table at every vsync.
enum class SoundInks { None, Scenes, Blend };

// The head for `frames` (1 + up to LargestSoundPayload bytes: their length, then the coded
// frames): the code, with bank 0's first record address set (with Blend, the two tables
// of `pens`), then the frames.
std::vector<std::uint8_t> BuildSoundHead(const std::uint8_t* frames, std::size_t length,
                                         SoundInks inks = SoundInks::None,
                                         const Pens& pens = Pens());

// Where bank 0's data (the bytes loaded at 0x0040) holds a sound head: its length (the
// records follow), and the first frames' bytes; 0 when the data starts with no sound head.
// A head whose code matches but whose frames, table or ink codes are wrong gives -1.
struct SoundHeadSpan {
  long length = 0;
  std::size_t framesOffset = 0;  // the coded frames (behind their length byte)
  std::size_t framesLength = 0;
  SoundInks inks = SoundInks::None;
  std::size_t tablesOffset = 0;  // with Blend: table A's 17 codes, then table B's
};
SoundHeadSpan FindSoundHead(const std::uint8_t* data, std::size_t size);

// The pens of a Blend head's two tables (FindSoundHead has accepted them).
void ReadSoundHeadTables(const std::uint8_t* data, const SoundHeadSpan& head, Pens& pens);

// Makes a copy of the player block of a run with sound (616 bytes, from 0xA400) go to the
// head's code for every kind but 'D' and 'N' (Scenes or Blend).
void PatchSoundPlayerForInks(std::uint8_t* playerBlock, SoundInks inks);

// Which head's code a player block with sound goes to (None when unpatched or not one).
SoundInks SoundPlayerInks(const std::uint8_t* playerBlock);

// The CPC address behind the code of a head (where its frames' length lies).
std::uint16_t SoundHeadCodeEnd(SoundInks inks);

// Where the routines and variables of a head lie (the tools that watch it play).
struct SoundHeadAddresses {
  std::uint16_t soundInterrupt, soundChain, playFrame, soundPass, readIndex, writeIndex;
};
SoundHeadAddresses SoundHeadLabels(SoundInks inks);

}  // namespace trameline
