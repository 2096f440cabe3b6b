#pragma once
// The largest files of each kind that the CPC side takes, for the readers of files a
// user hands in: what lies beyond these sizes cannot be a file of that kind.
#include <cstddef>

#include "cpc/amsdos_header.h"

namespace trameline {

// Bank 0 is loaded at 0x0040 and must end below the player's loader at 0xA422; the
// other banks fill at most a 16 KB window at 0x4000. Each file has its header in front.
constexpr std::size_t Bank0MaxData = 0xA422 - 0x0040;  // 41954
constexpr std::size_t BankMaxData = 0x4000;            // 16384
constexpr std::size_t Bank0MaxFileSize = AmsdosHeaderSize + Bank0MaxData;
constexpr std::size_t BankMaxFileSize = AmsdosHeaderSize + BankMaxData;
// The program image is always 128 + 2681 bytes.
constexpr std::size_t ProgramImageFileSize = 2809;
// Any file the CPC's disc system loads: a 16-bit length behind the header.
constexpr std::size_t CpcFileMaxSize = AmsdosHeaderSize + 0x10000;
// A disc image: a double-sided 80-track disc is under 1 MB; 4 MB leaves room for any
// format the reader takes.
constexpr std::size_t DiscImageMaxSize = std::size_t{4} << 20;
// The bank files of a run are numbered 0 to 199 at most: the replay, the window and
// the cleanup of an earlier run all stop at 199.
constexpr int HighestBankNumber = 199;
// The player loads the five banks .BK0 to .BK4 (main memory and the four extra 16 KB
// blocks) and nothing behind them.
constexpr int PlayerBankCount = 5;

constexpr std::size_t BankFileMaxSize(int bankNumber) {
  return bankNumber == 0 ? Bank0MaxFileSize : BankMaxFileSize;
}

}  // namespace trameline
