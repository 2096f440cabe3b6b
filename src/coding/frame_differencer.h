#pragma once
// Compares the new CellFrame with the screen the previous record left and prepares,
// in one pass, the 'D' run list, the XOR image and (with useN) the 'N' window.
#include <cstdint>

namespace trameline {

constexpr int RunListSize = 2048;
constexpr int NRecordBufferSize = 2052;
constexpr int RunListCapacity = 2000;  // 1000 pairs (skip, value)
constexpr int NWindowOffset = 5;       // the XOR image and the 'N' window start here

// current: in and out (the loss filter may give cells back their old byte).
// lossy: the loss filter runs on every other call made with lossy set, counted over
// the whole life of the program (see LossyCounter).
// Returns the run-list length in bytes up to the last differing cell, 0 when none.
std::uint16_t DiffFrames(std::uint8_t* current, const std::uint8_t* previous, std::uint8_t* runList,
                         std::uint8_t* nRecordBuffer, bool lossy, bool useN);

// Number of DiffFrames calls made with lossy set since the program started; the
// filter ran on the calls that made it odd. Never reset.
std::uint32_t LossyCounter();

}  // namespace trameline
