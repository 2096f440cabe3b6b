#include "coding/frame_differencer.h"

#include <cstring>

#include "common/cell_frame.h"

namespace trameline {
namespace {

std::uint32_t lossyCounter = 0;  // program-wide, never reset

// Neighbours by plain index offsets (a column-0 cell sees the end of the rows above
// and of its own row as its left neighbours).
constexpr int NeighbourOffsets[8] = {-81, -80, -79, -1, 1, 79, 80, 81};

// A changed cell whose eight neighbours are all unchanged takes back its old byte.
// Only changed cells can be affected, and a filtered cell has only unchanged
// neighbours, so filtering in place does not depend on the visiting order.
void LossFilter(std::uint8_t* current, const std::uint8_t* previous) {
  for (int i = CellColumns; i < CellCount - CellColumns; ++i) {
    if (current[i] == previous[i]) continue;
    bool isolated = true;
    for (int offset : NeighbourOffsets) {
      const int j = i + offset;
      // Cell 80's neighbour -81 lies before the frame: it counts as unchanged.
      // Cell 1919's +81 reaches the zero bytes behind the cells, equal in both.
      if (j < 0) continue;
      if (current[j] != previous[j]) {
        isolated = false;
        break;
      }
    }
    if (isolated) current[i] = previous[i];
  }
}

void PutLe16(std::uint8_t* p, int v) {
  p[0] = static_cast<std::uint8_t>(v & 0xFF);
  p[1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}

}  // namespace

std::uint32_t LossyCounter() {
  return lossyCounter;
}

std::uint16_t DiffFrames(std::uint8_t* current, const std::uint8_t* previous, std::uint8_t* runList,
                         std::uint8_t* nRecordBuffer, bool lossy, bool useN) {
  if (lossy) {
    ++lossyCounter;
    if (lossyCounter & 1u) LossFilter(current, previous);
  }

  std::uint8_t* xorImage = nRecordBuffer + NWindowOffset;
  for (int i = 0; i < CellCount; ++i)
    xorImage[i] = static_cast<std::uint8_t>(current[i] ^ previous[i]);

  int skip = 0;
  int length = 0;
  int lastEnd = 0;
  int first = -1;
  int last = -1;
  for (int i = 0; i < CellCount; ++i) {
    const bool differs = xorImage[i] != 0;
    if (differs) {
      if (first < 0) first = i;
      last = i;
    }
    if (skip < 255 && !differs) {
      ++skip;
      continue;
    }
    // A differing cell, or the 256th unchanged cell in a row (it carries its own byte).
    if (length < RunListCapacity) {
      runList[length] = static_cast<std::uint8_t>(skip);
      runList[length + 1] = current[i];
      length += 2;
      if (differs) lastEnd = length;
    }
    skip = 0;
  }

  if (useN && first >= 0) {
    const int n = last - first + 1;
    nRecordBuffer[0] = 'N';
    PutLe16(nRecordBuffer + 1, first);
    PutLe16(nRecordBuffer + 3, n);
    if (first > 0) std::memmove(xorImage, xorImage + first, static_cast<std::size_t>(n));
  }
  return static_cast<std::uint16_t>(lastEnd);
}

}  // namespace trameline
