// Memory as the Z80 sees it through the RAM configuration and the ROM switches, the
// access rules of the memory map, and the gate array's writes on port 0x7Fxx.
#include <cstdio>

#include "model/cpc_machine_internal.h"

namespace trameline {

// Rebuilds the four 16 KB page pointers and the ROM flags from ramConfig and modeRegister, so a
// change to either needs this call before the next access. The pointers name RAM even under an
// enabled ROM; romPage alone marks the ROM.
void CpcMachine::Impl::MapMemory() {
  std::uint8_t* block[8] = {&ram[0],   &ram[0x4000],   &ram[0x8000],   &ram[0xC000],
                            &extra[0], &extra[0x4000], &extra[0x8000], &extra[0xC000]};
  page[0] = block[0];
  // Only this page moves: 0xC5 has bit 2 set and 0xC5 & 3 is 1, so it shows block[5]; 0xC0 shows
  // block[1].
  page[1] = (ramConfig & 4) ? block[4 + (ramConfig & 3)] : block[1];
  page[2] = block[2];
  page[3] = block[3];
  // The ROM bits are active low: the initial 0x8D has bits 2 and 3 set, so both ROMs are off.
  romPage[0] = (modeRegister & 4) == 0;
  romPage[1] = romPage[2] = false;
  romPage[3] = (modeRegister & 8) == 0;
}

// The tests run from special causes to the general one, and the first match words the error. The
// first letter of what tells execution from reads and writes; a negative value means there is none
// to print.
void CpcMachine::Impl::AccessFault(std::uint16_t address, const char* what, int value) {
  char valueText[24] = "";
  if (value >= 0) std::snprintf(valueText, sizeof valueText, " of 0x%02X to", value);
  const char* where = acknowledging ? " during the interrupt acknowledge" : "";
  if (what[0] == 'e' && address >= 0xB900 && address <= 0xBFFF) {
    // A CALL pushes the address behind its 3 bytes, so the word at SP less 3 is the call itself:
    // 0xA403 gives 0xA400.
    Fail(
        "execution at 0x%04X: a firmware entry the model does not serve (called from about "
        "0x%04X)",
        address, static_cast<unsigned>(PeekWord(Reg(regSP)) - 3) & 0xFFFF);
    return;
  }
  if (what[0] == 'e' && (access[address] & OverwrittenCode)) {
    Fail("execution at 0x%04X: the code there was overwritten by the load of %s", address,
         overwrittenBy.c_str());
    return;
  }
  if (romPage[address >> 14] && (access[address] & CpcRead)) {
    Fail("%s%s 0x%04X at PC 0x%04X while the %s ROM is enabled: it reads the ROM, not RAM", what,
         valueText, address, instructionPc, address < 0x4000 ? "lower" : "upper");
    return;
  }
  Fail(
      "%s%s 0x%04X at PC 0x%04X%s (RAM configuration 0x%02X): outside the memory the program may "
      "touch",
      what, valueText, address, instructionPc, where, ramConfig);
}

// An opcode fetch needs both read and execute rights. After a fault the RAM byte is still
// returned, since the core must get a value; Run looks at the error when the step is over.
Z80EX_BYTE CpcMachine::Impl::ReadCallback(Z80EX_CONTEXT*, Z80EX_WORD address, int m1, void* user) {
  Impl* m = static_cast<Impl*>(user);
  const std::uint8_t a = m->access[address];
  if ((a & CpcRead) == 0 || (m1 && (a & CpcExecute) == 0) || m->romPage[address >> 14])
    m->AccessFault(address, m1 ? "execution at" : "read at", -1);
  return m->page[address >> 14][address & 0x3FFF];
}

void CpcMachine::Impl::WriteCallback(Z80EX_CONTEXT*, Z80EX_WORD address, Z80EX_BYTE value,
                                     void* user) {
  Impl* m = static_cast<Impl*>(user);
  const std::uint8_t a = m->access[address];
  if ((a & CpcWrite) == 0) {
    m->AccessFault(address, "write", value);
    return;
  }
  // The write itself goes ahead; only the first one is recorded.
  if ((a & CpcFirmwareMemory) && !m->firmwareClobbered) {
    m->firmwareClobbered = true;
    m->clobberAddress = address;
    m->clobberPc = m->instructionPc;
  }
  m->page[address >> 14][address & 0x3FFF] = value;
}

Z80EX_BYTE CpcMachine::Impl::PortReadCallback(Z80EX_CONTEXT*, Z80EX_WORD port, void* user) {
  Impl* m = static_cast<Impl*>(user);
  // The PPI's port B: bit 0 the CRTC's vsync; bits 1..3 the maker (7: Amstrad), bit 4
  // 50 Hz, the tape and printer bits 5..7 as an idle 6128 gives them (0x5E with no vsync).
  if ((port >> 8) == 0xF5) return static_cast<Z80EX_BYTE>(0x5E | (m->InVsync() ? 1 : 0));
  m->Fail("IN from port 0x%04X at PC 0x%04X: the program reads no port but the PPI's port B", port,
          m->instructionPc);
  return 0xFF;
}

void CpcMachine::Impl::PortWriteCallback(Z80EX_CONTEXT*, Z80EX_WORD port, Z80EX_BYTE value,
                                         void* user) {
  Impl* m = static_cast<Impl*>(user);
  if ((port >> 8) == 0xF4 || (port >> 8) == 0xF6) {
    m->PpiWrite(port, value);
    return;
  }
  if ((port >> 8) != 0x7F) {
    m->Fail(
        "OUT of 0x%02X to port 0x%04X at PC 0x%04X: only the gate array (0x7Fxx) and the PPI's "
        "ports A and C (0xF4xx, 0xF6xx) are used",
        value, port, m->instructionPc);
    return;
  }
  m->GateArrayWrite(value);
}

// Port A is the sound chip's data bus, bits 7 and 6 of port C its BDIR and BC1: 11
// latches the register number, 10 writes the register, 00 leaves the bus alone (the low
// bits are the keyboard line and the cassette, which the model has not).
void CpcMachine::Impl::PpiWrite(std::uint16_t port, std::uint8_t value) {
  if ((port >> 8) == 0xF4) {
    ppiA = value;
    return;
  }
  ppiC = value;
  switch (value >> 6) {
    case 3:
      if (ppiA > 15) {
        Fail("sound chip register 0x%02X selected at PC 0x%04X: it has 16", ppiA, instructionPc);
        return;
      }
      psgSelected = ppiA;
      return;
    case 2:
      psgRegisters[psgSelected] = ppiA;
      psgWrites.push_back({tstates / 4, psgSelected, ppiA});
      return;
    case 1:
      Fail("the sound chip read at PC 0x%04X: the model reads no port", instructionPc);
      return;
    default:
      return;
  }
}

void CpcMachine::Impl::GateArrayWrite(std::uint8_t v) {
  switch (v >> 6) {
    case 0:
      if (v & 0x20) break;
      // Bit 4 selects the border, kept as entry 16 behind pens 0 to 15.
      penSelected = (v & 0x10) ? 16 : (v & 0x0F);
      return;
    case 1:
      if (v & 0x20) break;
      inks[penSelected] = v;
      return;
    case 2:
      if (v & 0x20) break;
      modeRegister = v;
      programSetMode = true;
      programModeValue = v;
      programModePc = instructionPc;
      if (v & 0x10) {  // interrupt counter reset
        lineCounterT = 0;
        intPending = false;
      }
      MapMemory();
      return;
    default:
      // The accepted values differ only in page 1, the one page MapMemory switches.
      if (v != 0xC0 && (v < 0xC4 || v > 0xC7)) break;
      ramConfig = v;
      MapMemory();
      return;
  }
  Fail(
      "gate array write of 0x%02X at PC 0x%04X: not a pen, ink, mode or RAM configuration the "
      "player uses",
      v, instructionPc);
}

}  // namespace trameline
