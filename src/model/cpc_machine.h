#pragma once
// A small CPC 6128 model around a real Z80 core (libz80ex): 64 KB main memory and the
// four extra 16 KB blocks (RAM configurations 0xC0, 0xC4..0xC7), the gate array's pen,
// ink, mode and ROM writes on port 0x7Fxx, an interrupt every 3,328 us, the four disc
// firmware entries the player calls, and CPC time (T-states rounded up to 4 per
// instruction, 4 per microsecond). Anything else the program does stops the model with
// a clear error, so a test cannot pass by luck. Writes to the sound chip through the
// 8255 PPI's ports A and C are kept with their CPC times; port B gives the vsync.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cpc/cpc_snapshot.h"
#include "model/cpc_file_source.h"
#include "model/cpc_memory_map.h"

namespace trameline {

// Firmware entries the model serves (the program CALLs them) and the firmware's interrupt
// handler that 0x0038 jumps to when a program is started. Each returns as RET does, uses
// 32 bytes below SP as its stack, changes the flags other than carry and zero, keeps IY
// and the alternate registers, and needs B' = 0x7F (the firmware's gate array port):
// - KL INIT BACK (C = 7, DE <= 0xA6FB, HL = 0xABFF): HL = 0xA6FB, DE kept, AF and BC
//   changed; the disc ROM's workspace 0xA6FC-0xABFF is set up again, drive byte 0xA700 = 0.
// - CAS IN OPEN (B = name length, HL = name, DE = 2 KB buffer): found: carry set, zero
//   clear, A = file type, BC = logical length, DE = load address (of the header; a
//   headerless file gives type 0x16, length 0, DE = the buffer), HL = a copy of the header
//   in the disc workspace, IX changed. Not found: carry and zero clear, A = 0x92, BC DE
//   HL IX changed, "NAME    .EXT not found" in messages(). The buffer is left as it was.
// - CAS IN DIRECT (HL = address): exactly the header's length of bytes put at HL, nothing
//   behind them (nothing at all for a headerless file); carry set, HL = entry address,
//   A BC DE IX changed.
// - CAS IN CLOSE: carry set, A BC DE HL changed.
// An entry entered after the program wrote the gate array's mode/ROM register itself or
// wrote firmware memory (CpcFirmwareMemory), CAS IN OPEN before KL INIT BACK, or from a
// drive other than the one the program was run from, is an error.
constexpr std::uint16_t KlInitBack = 0xBCCE;
constexpr std::uint16_t CasInOpen = 0xBC77;
constexpr std::uint16_t CasInDirect = 0xBC83;
constexpr std::uint16_t CasInClose = 0xBC7A;
constexpr std::uint16_t FirmwareInterruptHandler = 0xB941;
constexpr std::uint16_t DriveByteAddress = 0xA700;

// CPC time the firmware takes to serve each entry (the disc is slow; the exact figures
// only move the moment playing starts).
struct CpcFirmwareTiming {
  std::uint32_t klInitBackUs = 5000;
  std::uint32_t casInOpenUs = 250000;
  std::uint32_t casInDirectUs = 20000;       // plus casInDirectUsPerByte per byte read
  std::uint32_t casInDirectUsPerByte = 150;  // about 6.5 KB a second
  std::uint32_t casInCloseUs = 1000;
  std::uint32_t interruptUs = 60;  // the firmware's own interrupt handler
};

struct CpcMachineSettings {
  std::uint32_t interruptPeriodUs = 3328;  // 300 interrupts a second
  std::vector<CpcMemoryRange> memoryMap = DefaultCpcMemoryMap();
  std::uint16_t startSp = 0xBFFA;  // in the firmware stack, as BASIC's RUN leaves it
  std::uint8_t startDrive = 0;     // drive byte at 0xA700: the drive the program came from (0 = A)
  std::uint16_t programTop = 0xA67B;   // HIMEM: a loaded program must end at or below it
  std::uint32_t ramFillSeed = 0x6128;  // memory not set by the firmware holds noise
  bool ramNoise = true;                // false: it holds zeros instead
  // CAS IN OPEN hands the file source the name's bytes as the program gives them (bit 7
  // cleared) instead of refusing a name the disc system would not take.
  bool anyFileName = false;
  CpcFirmwareTiming firmwareTiming;
};

// A write to the sound chip through the PPI: CPC time, register, value.
struct CpcPsgWrite {
  std::uint64_t timeUs;
  std::uint8_t reg;
  std::uint8_t value;
};

enum class CpcRegister { AF, BC, DE, HL, IX, IY, SP, PC, AF2, BC2, DE2, HL2 };

// One firmware entry served: its registers on entry and the drive byte at that moment.
struct CpcFirmwareCall {
  std::uint16_t entry;
  std::uint16_t af, bc, de, hl;
  std::uint8_t driveByte;
  std::uint64_t timeUs;
};

class CpcMachine {
 public:
  CpcMachine(CpcMachineSettings settings, std::unique_ptr<CpcFileSource> files);
  ~CpcMachine();
  CpcMachine(const CpcMachine&) = delete;
  CpcMachine& operator=(const CpcMachine&) = delete;

  // Loads an AMSDOS binary file (header + body) at its load address, as the firmware
  // leaves the machine when a program is run from disc; PC := its entry address. False
  // (see error()) for a file without a valid header or one that passes programTop.
  bool LoadProgram(const std::vector<std::uint8_t>& file);
  // The same start state with a headerless body (for tests of the model).
  bool LoadBinary(std::uint16_t address, const std::vector<std::uint8_t>& body,
                  std::uint16_t entry);

  // Starts the machine from a snapshot instead: memory, Z80, gate array, and the
  // interrupt line counter and pending request; the chips the model has no part of (CRTC,
  // PSG, PPI, disc) are not looked at. The firmware is not there: calling it is an error.
  // False (see error()) for a RAM configuration or gate array byte the model has not.
  bool LoadSnapshot(const CpcSnapshot& snapshot);
  // The machine's state between two instructions, in the snapshot's terms: every field
  // the model has; the others keep the values `snapshot` holds.
  void SaveSnapshot(CpcSnapshot& snapshot) const;

  // Runs until CPC time has advanced by `microseconds`, a breakpoint callback asks to
  // stop, the program stops for good (halted()) or an error. Returns false on error.
  bool Run(std::uint64_t microseconds);

  // Calls `hit` each time the Z80 is about to execute the instruction at `pc`; when it
  // returns false the current Run stops (without error) before that instruction, and the
  // next Run executes it without calling `hit` again first.
  void SetBreakpoint(std::uint16_t pc, std::function<bool()> hit);
  void ClearBreakpoint(std::uint16_t pc);

  std::uint64_t timeUs() const;      // CPC time since the load
  std::uint64_t tstates() const;     // rounded T-states since the load
  const std::string& error() const;  // empty unless the model stopped on an error
  // The program stopped for good: a jump to itself, or HALT with interrupts off.
  bool halted() const;
  std::uint64_t interruptCount() const;  // interrupts the Z80 accepted
  bool interruptsEnabled() const;        // IFF1

  // The program has taken the machine over: it turned both ROMs off itself and 0x0038
  // no longer jumps to the firmware's interrupt handler.
  bool takenOver() const;

  // What the firmware printed ("FILM    .BK3 not found") and the entries it served.
  const std::vector<std::string>& messages() const;
  const std::vector<CpcFirmwareCall>& firmwareCalls() const;

  // Main memory (64 KB, what the Z80 sees in configuration 0xC0) and the extra blocks.
  const std::uint8_t* mainRam() const;
  const std::uint8_t* extraBlock(int block) const;                   // block 4..7
  const std::uint8_t* screen() const { return mainRam() + 0xC000; }  // 16 KB
  std::uint8_t ReadMemory(std::uint16_t address) const;              // as the Z80 sees it now (RAM)

  // Gate array state.
  int screenMode() const;               // 0..3, the low two bits of the last mode write
  std::uint8_t inkCode(int pen) const;  // pen 0..15, 16 = border; 0x40..0x5F
  bool lowerRomEnabled() const;
  bool upperRomEnabled() const;
  std::uint8_t ramConfiguration() const;  // 0xC0, 0xC4..0xC7

  // The sound chip: its registers as last written through the PPI (ports 0xF4xx and
  // 0xF6xx), and every write with its CPC time since the load.
  std::uint8_t psgRegister(int reg) const;
  const std::vector<CpcPsgWrite>& psgWrites() const;

  // Z80 registers.
  std::uint16_t pc() const;
  std::uint16_t sp() const;
  std::uint16_t registerValue(CpcRegister r) const;

  // The screen as the CPC shows it, 640x400 RGB (each of the 200 scan lines twice),
  // rendered from screen memory with the current mode and inks.
  void RenderScreen(std::vector<std::uint8_t>& rgb) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace trameline
