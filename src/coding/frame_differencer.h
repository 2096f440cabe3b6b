#pragma once
// Compares the new CellFrame with the screen the previous record left and prepares,
// in one pass, the 'D' run list, the XOR image and (with useN) the 'N' window.
#include <cstdint>

namespace trameline {

constexpr int RunListSize = 2048;
constexpr int NRecordBufferSize = 2052;

// current: in and out (the loss filter may give cells back their old byte).
// Returns the run-list length in bytes up to the last differing cell, 0 when none.
std::uint16_t DiffFrames(std::uint8_t* current, const std::uint8_t* previous,
                         std::uint8_t* runList, std::uint8_t* nRecordBuffer, int lossy, int useN);

}  // namespace trameline
