#pragma once
// Palette records ('P'): the inks of a scene, set by the player between two pictures
// (docs/formats.md, "Frame records"). A run with inks per scene heads bank 0 with the
// first scene's palette record in a form whose bytes are also the player's code for
// 'P' (player/palette_head.asm), and patches the player block to go there.
#include <cstddef>
#include <cstdint>

#include "coding/frame_record.h"
#include "image/pens.h"

namespace trameline {

constexpr std::uint8_t PaletteKind = 'P';
constexpr int PaletteInkCodes = PenCount + 1;             // pens 0..15, then the border
constexpr int PaletteRecordLength = 1 + PaletteInkCodes;  // unpacked, without code behind

// The unpacked record: 'P', the gate-array code of each pen's ink, pen 0's for the border.
void BuildPaletteRecord(const std::uint8_t penInks[PenCount],
                        std::uint8_t record[PaletteRecordLength]);

// The unpacked record of a scene's blended inks (PalettePairRecordLength): 'P', table
// A's 17 codes, then table B's, each pen 0's for the border.
void BuildPalettePairRecord(const Pens& pens, std::uint8_t record[PalettePairRecordLength]);

// The packed head of bank 0 (the assembled palette_head with the inks set); returns
// its length. `out` holds at least PaletteHeadBytesSize() bytes.
int BuildPaletteHead(const std::uint8_t penInks[PenCount], std::uint8_t* out);
int PaletteHeadBytesSize();

// Makes a copy of the player block (616 bytes, from 0xA400) go to the palette code for
// every kind but 'D' and 'N'.
void PatchPlayerForPalettes(std::uint8_t* playerBlock);

// Whether a player block (616 bytes from 0xA400) has that jump.
bool PlayerTakesPalettes(const std::uint8_t* playerBlock);

// The ink of a gate-array colour code (any of the 32: the repeated ones give the ink of
// their colour).
int InkOfGateArrayCode(std::uint8_t code);

// The pens of an unpacked palette record of `length` bytes (RecordProblem has accepted
// it): both tables from a record of PalettePairRecordLength, otherwise the one table
// in both; every code of the gate array's 32 gives the ink of its colour.
void ReadPaletteRecord(const std::uint8_t* record, std::size_t length, Pens& pens);

}  // namespace trameline
