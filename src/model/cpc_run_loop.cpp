// The Z80 core stepped instruction by instruction in CPC time: interrupts from the
// gate array, the firmware entries and breakpoints caught before they run, opcodes a
// real Z80 would not run as written refused.
#include <algorithm>

#include "model/cpc_machine_internal.h"

namespace trameline {
namespace {

std::uint64_t RoundUp4(std::uint64_t t) {
  return (t + 3) & ~std::uint64_t{3};
}

// Opcodes the core runs that a real Z80 would run differently or not at all are refused:
// the ED codes without a documented instruction, and an index prefix in front of an
// opcode it does not change (the IXH/IXL forms every Z80 runs are accepted).
struct OpcodeTables {
  bool ed[256] = {};
  bool indexed[256] = {};
  OpcodeTables() {
    for (int r = 0; r < 8; ++r) {
      if (r != 6) ed[0x40 + 8 * r] = ed[0x41 + 8 * r] = true;  // IN r,(C) / OUT (C),r
      ed[0x42 + 8 * (r & 6)] = ed[0x4A + 8 * (r & 6)] = true;  // SBC/ADC HL,rr
      ed[0x43 + 8 * (r & 6)] = ed[0x4B + 8 * (r & 6)] = true;  // LD (nn),rr / LD rr,(nn)
    }
    for (int op : {0x44, 0x45, 0x46, 0x47, 0x4D, 0x4F, 0x56, 0x57, 0x5E, 0x5F, 0x67, 0x6F})
      ed[op] = true;
    for (int op = 0xA0; op <= 0xBB; ++op) ed[op] = (op & 7) <= 3;  // LDI ... OTDR
    for (int op : {0x09, 0x19, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x29, 0x2A, 0x2B, 0x2C,
                   0x2D, 0x2E, 0x34, 0x35, 0x36, 0x39, 0xCB, 0xE1, 0xE3, 0xE5, 0xE9, 0xF9})
      indexed[op] = true;
    // LD r,r' and the arithmetic on A: the prefix acts when H, L or (HL) takes part
    // (with (HL) the other register stays H or L itself: LD H,(IX+d)).
    for (int op = 0x40; op <= 0xBF; ++op) {
      const int dst = (op >> 3) & 7, src = op & 7;
      const bool hl =
          src == 4 || src == 5 || src == 6 || (op < 0x80 && (dst == 4 || dst == 5 || dst == 6));
      indexed[op] = op != 0x76 && hl;
    }
  }
};
const OpcodeTables Opcodes;

}  // namespace

void CpcMachine::Impl::AddFirmwareTime(std::uint64_t us) {
  const std::uint64_t t = us * 4;
  tstates += t;
  lineCounterT += t;
  if (lineCounterT >= periodT) {
    requests += lineCounterT / periodT;
    lineCounterT %= periodT;
    intPending = false;
  }
}

void CpcMachine::Impl::AcceptInterrupt() {
  if (Reg(regIM) != 1) {
    Fail("interrupt taken in IM %d at PC 0x%04X: the CPC runs in IM 1", Reg(regIM), Reg(regPC));
    return;
  }
  acknowledging = true;
  instructionPc = Reg(regPC);
  const int t = z80ex_int(cpu);
  acknowledging = false;
  if (t <= 0) return;
  intPending = false;
  ++interrupts;
  // The gate array clears bit 5 of its line counter on the acknowledge, so a late
  // acknowledge delays the next request instead of letting two come close together.
  if (lineCounterT >= periodT * 32 / 52) lineCounterT -= periodT * 32 / 52;
  AddTime(RoundUp4(static_cast<std::uint64_t>(t)));
}

bool CpcMachine::Impl::AcceptedOpcode(std::uint16_t pc) {
  const std::uint8_t op = Peek(pc);
  if (op != 0xED && op != 0xDD && op != 0xFD) return true;
  const std::uint8_t next = Peek(static_cast<std::uint16_t>(pc + 1));
  if (op == 0xED ? Opcodes.ed[next] : Opcodes.indexed[next]) return true;
  Fail("instruction 0x%02X 0x%02X at PC 0x%04X: not one a Z80 runs as written", op, next, pc);
  return false;
}

bool CpcMachine::Impl::LoopsInPlace(std::uint16_t pc) const {
  const std::uint8_t op = Peek(pc);
  if (op == 0x18 || op == 0x20 || op == 0x28 || op == 0x30 || op == 0x38)
    return Peek(static_cast<std::uint16_t>(pc + 1)) == 0xFE;
  if (op == 0xC3 || (op & 0xC7) == 0xC2) return PeekWord(static_cast<std::uint16_t>(pc + 1)) == pc;
  return false;
}

bool CpcMachine::Impl::Run(std::uint64_t microseconds) {
  if (!loaded) {
    Fail("Run before a program was loaded");
    return false;
  }
  if (!error.empty()) return false;
  const std::uint64_t target = tstates + microseconds * 4;
  while (tstates < target && !halted) {
    if (!inInstruction) {
      if (intPending && z80ex_int_possible(cpu)) {
        AcceptInterrupt();
        if (!error.empty()) return false;
        continue;
      }
      const std::uint16_t pc = Reg(regPC);
      if (const std::uint8_t flags = pcFlags[pc]) {
        // After a stop here the instruction runs without a second call, even when an
        // interrupt is taken first.
        if ((flags & BreakFlag) && !(skipBreakOnce && skipBreakPc == pc)) {
          auto it = breakpoints.find(pc);
          if (it != breakpoints.end() && !it->second()) {
            skipBreakOnce = true;
            skipBreakPc = pc;
            return true;
          }
        }
        if (skipBreakPc == pc) skipBreakOnce = false;
        if (flags & TrapFlag) {
          instructionPc = pc;
          ServeTrap(pc);
          if (!error.empty()) return false;
          continue;
        }
      }
      if (z80ex_doing_halt(cpu)) {
        if (!Reg(regIFF1)) {
          halted = true;
          break;
        }
        // Nothing happens until the next interrupt request: jump to it.
        AddTime(std::max<std::uint64_t>(4, RoundUp4(periodT - lineCounterT)));
        continue;
      }
      if (!AcceptedOpcode(pc)) return false;
      instructionPc = pc;
    }
    instructionT += static_cast<std::uint64_t>(z80ex_step(cpu));
    if (!error.empty()) return false;
    if (z80ex_last_op_type(cpu) != 0) {
      inInstruction = true;
      continue;
    }
    inInstruction = false;
    AddTime(RoundUp4(instructionT));
    instructionT = 0;
    if (Reg(regPC) == instructionPc && LoopsInPlace(instructionPc)) halted = true;
  }
  return error.empty();
}

}  // namespace trameline
