#include "model/player_pass.h"

#include <algorithm>
#include <string>

#include "cpc/player_block.h"

namespace trameline {

int PlayerPass::records() const {
  int n = 0;
  for (const PlayerSlot& s : slots) n += s.kind != 0;
  return n;
}

int PlayerPass::banks() const {
  int n = 0;
  char previous = 0;
  for (const PlayerSlot& s : slots) {
    // Counts the starts of record groups, so kinds D, I, 0, 0, O, 0 give 2: the second end mark in
    // a row adds nothing.
    if (s.kind != 0 && previous == 0) ++n;
    previous = s.kind;
  }
  return n;
}

namespace {

// No record of a good set keeps the player from its next one this long (the heaviest
// takes a few tenths of a second): past it the banks are damaged, and a pass that
// cannot end is ended in milliseconds instead of after the whole time allowed.
constexpr std::uint64_t StallUs = 5'000'000;

}  // namespace

bool TimePlayerPass(CpcMachine& machine, PlayerPass& pass, std::string& error,
                    std::uint64_t limitUs) {
  pass = PlayerPass{};
  int passesBegun = 0;  // passReady seen
  bool done = false;
  bool inPass = false;
  bool inSound = false;                          // the record taken up last is an 'S' record
  std::uint64_t lastEventUs = machine.timeUs();  // a record or a pass begun
  // A record at or before the one before it in the same bank: the records go round in
  // circles, which no pass of a good set does.
  int lastRecordAt = -1;  // -1: a bank's first record next
  std::string damage;
  machine.SetBreakpoint(PlayerLabel::passReady, [&] {
    lastEventUs = machine.timeUs();
    lastRecordAt = -1;
    ++passesBegun;
    if (passesBegun >= 2 && !inPass) {  // banks without a record: nothing to time
      done = true;
      return false;
    }
    return true;
  });
  machine.SetBreakpoint(PlayerLabel::recordStart, [&] {
    const std::uint64_t now = machine.timeUs();
    lastEventUs = now;
    if (passesBegun == 0) return true;
    if (passesBegun >= 2) {  // the next pass's first record
      if (!pass.slots.empty()) pass.slots.back().lengthUs = now - pass.slots.back().startUs;
      pass.endUs = now;
      done = true;
      return false;
    }
    // HL points at the record, in the bank mapped in: its second byte is the kind letter,
    // two zero bytes the bank's end.
    const std::uint16_t p = machine.registerValue(CpcRegister::HL);
    const std::uint8_t b0 = machine.ReadMemory(p);
    const std::uint8_t b1 = machine.ReadMemory(static_cast<std::uint16_t>(p + 1));
    // An 'S' record of a run with sound takes no period of its own: the record before
    // goes on until the next one.
    inSound = b1 == 'S' && !(b0 == 0 && b1 == 0);
    if (inSound) return true;
    PlayerSlot slot;
    slot.kind = b0 == 0 && b1 == 0 ? 0 : static_cast<char>(b1);
    if (lastRecordAt >= 0 && p <= lastRecordAt) {
      damage = "the player went back to an earlier record of its bank: the banks are damaged";
      return false;
    }
    lastRecordAt = slot.kind == 0 ? -1 : p;
    slot.startUs = now;
    if (!inPass) {
      inPass = true;
      pass.startUs = now;
    } else {
      pass.slots.back().lengthUs = now - pass.slots.back().startUs;
    }
    if (slot.kind == 0 && !pass.slots.empty() && pass.slots.back().kind != 0) pass.clipEndUs = now;
    pass.slots.push_back(slot);
    return true;
  });
  machine.SetBreakpoint(PlayerLabel::recordDone, [&] {
    if (inPass && !pass.slots.empty() && passesBegun == 1 && !inSound)
      pass.slots.back().workUs = machine.timeUs() - pass.slots.back().startUs;
    return true;
  });
  const std::uint64_t limit = machine.timeUs() + limitUs;
  bool ok = true;
  while (!done) {
    if (!damage.empty()) {
      error = damage;
      ok = false;
      break;
    }
    if (machine.timeUs() >= limit) {
      error = "no pass of the player ended within the time allowed";
      ok = false;
      break;
    }
    // (Before the first pass the player may still be loading its banks.)
    const bool watched = passesBegun > 0;
    if (watched && machine.timeUs() >= lastEventUs + StallUs) {
      error = "no record of the pass ended within " + std::to_string(StallUs / 1000000) +
              " s of CPC time: the banks are damaged";
      ok = false;
      break;
    }
    // In steps, so that a pass begun meanwhile is watched from then on.
    const std::uint64_t until =
        std::min(limit, (watched ? lastEventUs : machine.timeUs()) + StallUs);
    if (!machine.Run(until - machine.timeUs())) {
      error = "the CPC model stopped: " + machine.error();
      ok = false;
      break;
    }
    if (machine.halted()) {
      error = "the player stopped for good before a pass ended";
      ok = false;
      break;
    }
  }
  machine.ClearBreakpoint(PlayerLabel::passReady);
  machine.ClearBreakpoint(PlayerLabel::recordStart);
  machine.ClearBreakpoint(PlayerLabel::recordDone);
  if (ok && pass.clipEndUs == 0) pass.clipEndUs = pass.endUs;
  return ok;
}

}  // namespace trameline
