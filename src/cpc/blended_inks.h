#pragma once
// Blended inks on the CPC: every pen holds two inks, shown on alternate screen refreshes.
// A run with blended inks heads bank 0 with a 'B' record whose bytes are also the
// player's code for it (player/blend_head.asm): the two ink tables and an interrupt
// handler that sets the other table at every vsync. The player block is patched to
// take that handler and to pass over the 'B' record at once (docs/formats.md).
#include <cstdint>

#include "image/pens.h"

namespace trameline {

// The packed head (the assembled blend_head with both tables set, the border in pen 0's
// inks) into `out`; returns its length, BlendHeadLength. With inks per scene (`scenes`)
// the head that also takes the 'P' records of both tables (palette_record.h),
// BlendScenesHeadLength: the run puts the first scene's 'P' right behind it, so that
// every pass starts in the first scene's tables.
constexpr int BlendHeadLength = 146;
constexpr int BlendScenesHeadLength = 200;
int BuildBlendHead(const Pens& pens, std::uint8_t* out, bool scenes = false);

// The share of the Z80's time the head's interrupt takes beyond the player's own
// handler (counted from its T-states: about 0.5 ms at the vsync, 45 us at each of the
// other five interrupts of a 20 ms refresh, against 10 us each): the drawing of every
// record takes that much longer.
constexpr double BlendInterruptShare = 0.035;

// Makes a copy of the player block (616 bytes, from 0xA400) run the head's interrupt
// handler and go to its code for every kind but 'D' and 'N' (with `scenes`, the code of
// the head with inks per scene, which takes 'P' first).
void PatchPlayerForBlend(std::uint8_t* playerBlock, bool scenes = false);

// Whether a player block (616 bytes from 0xA400) has those changes, for either head;
// PlayerTakesBlendScenes: for the head with inks per scene.
bool PlayerTakesBlend(const std::uint8_t* playerBlock);
bool PlayerTakesBlendScenes(const std::uint8_t* playerBlock);

// The pens of an unpacked 'B' record (RecordProblem has accepted it): table A in
// penInks, table B in penInksB.
void ReadBlendRecord(const std::uint8_t* record, Pens& pens);

}  // namespace trameline
