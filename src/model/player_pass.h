#pragma once
// One pass of the Z80 player over its banks, timed on the CPC model from the player's
// own record loop (breakpoints at its labels), not from pictures.
#include <cstdint>
#include <string>
#include <vector>

#include "model/cpc_machine.h"

namespace trameline {

// A period of the record loop: one record, or the end mark of a bank ('S' records, which
// take no period, are not slots).
struct PlayerSlot {
  char kind = 0;               // the record's kind letter; 0 for a bank's end mark
  std::uint64_t startUs = 0;   // CPC time when the loop took it up
  std::uint64_t workUs = 0;    // unpacking and drawing (0 for an end mark)
  std::uint64_t lengthUs = 0;  // until the loop took up the next one
};

struct PlayerPass {
  std::vector<PlayerSlot> slots;  // in play order, from bank 0's first record
  std::uint64_t startUs = 0;      // the first record's start
  std::uint64_t endUs = 0;        // the next pass's first record's start
  std::uint64_t clipEndUs = 0;    // the end of the last record's period
  int records() const;
  int banks() const;  // banks that held records
};

// Runs `machine` (a player that is loading or playing) until a whole pass has been
// played, from the start of a pass to the start of the next: at most `limitUs` of CPC
// time. False, with the reason in `error`, when the model stops or no pass ends in time.
bool TimePlayerPass(CpcMachine& machine, PlayerPass& pass, std::string& error,
                    std::uint64_t limitUs = 7'200'000'000ull);

}  // namespace trameline
