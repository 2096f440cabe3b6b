#pragma once
// The machine's state, shared by its parts: memory and gate array (cpc_memory.cpp), the
// firmware entries (cpc_firmware.cpp), time, interrupts and the run loop
// (cpc_run_loop.cpp), and the machine as its users see it (cpc_machine.cpp).
#include <z80ex/z80ex.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/cpc_machine.h"

namespace trameline {

// In the access map beside CpcAccess: code that a file load overwrote (no longer executable).
constexpr std::uint8_t OverwrittenCode = 0x80;
// In the map of PC values: a firmware entry the model serves, a breakpoint.
constexpr std::uint8_t TrapFlag = 1;
constexpr std::uint8_t BreakFlag = 2;

struct CpcMachine::Impl {
  CpcMachineSettings settings;
  std::unique_ptr<CpcFileSource> files;
  Z80EX_CONTEXT* cpu = nullptr;

  std::array<std::uint8_t, 65536> ram{};
  std::array<std::uint8_t, 4 * 16384> extra{};
  std::uint8_t* page[4] = {};
  bool romPage[4] = {};
  std::array<std::uint8_t, 65536> access{};
  std::array<std::uint8_t, 65536> pcFlags{};
  std::unordered_map<std::uint16_t, std::function<bool()>> breakpoints;

  // Gate array.
  std::uint8_t penSelected = 0;
  std::uint8_t inks[17] = {};
  std::uint8_t modeRegister = 0x8D;
  std::uint8_t ramConfig = 0xC0;
  bool programSetMode = false;
  std::uint8_t programModeValue = 0;
  std::uint16_t programModePc = 0;

  // The 8255 PPI's ports A and C as last written, and the sound chip behind them.
  std::uint8_t ppiA = 0;
  std::uint8_t ppiC = 0;
  std::uint8_t psgSelected = 0;
  std::array<std::uint8_t, 16> psgRegisters{};
  std::vector<CpcPsgWrite> psgWrites;

  // Interrupts and time.
  std::uint64_t periodT = 0;
  std::uint64_t lineCounterT = 0;  // T-states since the last interrupt request
  std::uint64_t requests = 0;      // interrupt requests since the load: every sixth at the vsync
  bool intPending = false;
  std::uint64_t interrupts = 0;
  std::uint64_t tstates = 0;
  std::uint64_t instructionT = 0;
  bool inInstruction = false;
  std::uint16_t instructionPc = 0;
  bool skipBreakOnce = false;
  std::uint16_t skipBreakPc = 0;
  bool acknowledging = false;

  std::string error;
  bool halted = false;
  bool loaded = false;
  bool fromSnapshot = false;  // started from a snapshot: no firmware behind the program

  // Firmware.
  bool firmwareClobbered = false;
  std::uint16_t clobberAddress = 0, clobberPc = 0;
  bool discReady = false;
  bool fileOpen = false;
  std::string openName;
  std::vector<std::uint8_t> openFile;
  bool openHasHeader = false;
  std::string overwrittenBy;
  std::vector<std::string> messages;
  std::vector<CpcFirmwareCall> calls;
  std::uint32_t noise = 1;

  Impl(CpcMachineSettings s, std::unique_ptr<CpcFileSource> f)
      : settings(std::move(s)), files(std::move(f)) {
    cpu = z80ex_create(&ReadCallback, this, &WriteCallback, this, &PortReadCallback, this,
                       &PortWriteCallback, this, &InterruptReadCallback, this);
  }
  ~Impl() { z80ex_destroy(cpu); }

  void Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));

  std::uint8_t Noise() {
    if (!settings.ramNoise) return 0;
    noise ^= noise << 13;
    noise ^= noise >> 17;
    noise ^= noise << 5;
    return static_cast<std::uint8_t>(noise >> 8);
  }
  std::uint16_t NoiseWord() { return static_cast<std::uint16_t>(Noise() | (Noise() << 8)); }

  std::uint16_t Reg(Z80_REG_T r) const { return z80ex_get_reg(cpu, r); }
  void SetReg(Z80_REG_T r, std::uint16_t v) { z80ex_set_reg(cpu, r, v); }

  // Memory as the Z80 sees it now, without the access rules (the firmware's own reads).
  std::uint8_t Peek(std::uint16_t a) const { return page[a >> 14][a & 0x3FFF]; }
  void Poke(std::uint16_t a, std::uint8_t v) { page[a >> 14][a & 0x3FFF] = v; }
  std::uint16_t PeekWord(std::uint16_t a) const {
    return static_cast<std::uint16_t>(Peek(a) | (Peek(static_cast<std::uint16_t>(a + 1)) << 8));
  }

  // The machine as the firmware leaves it for a program (LoadProgram, LoadBinary) or
  // as a snapshot's state is laid over (LoadSnapshot).
  void Reset();

  // Memory, ports and the gate array (cpc_memory.cpp); the core calls the callbacks.
  void MapMemory();
  void AccessFault(std::uint16_t address, const char* what, int value);
  static Z80EX_BYTE ReadCallback(Z80EX_CONTEXT*, Z80EX_WORD address, int m1, void* user);
  static void WriteCallback(Z80EX_CONTEXT*, Z80EX_WORD address, Z80EX_BYTE value, void* user);
  // The frame is six interrupt periods; the gate array keeps its requests in step with
  // the vsync (it requests at the end of the second HSYNC after the vsync begins), so
  // the vsync runs from 2 lines before every sixth request for 8 lines (the firmware's
  // CRTC setting). The model counts frames by the requests since the load: a late
  // acknowledge that delays the requests (AcceptInterrupt) moves the vsync with them, as
  // the gate array, which resets its line counter at every vsync, keeps them together.
  bool InVsync() const {
    const std::uint64_t line = periodT / 52 > 0 ? periodT / 52 : 1;
    const std::uint64_t sinceFrame = requests % 6 * periodT + lineCounterT;
    return sinceFrame < 6 * line || sinceFrame >= 6 * periodT - 2 * line;
  }
  static Z80EX_BYTE PortReadCallback(Z80EX_CONTEXT*, Z80EX_WORD port, void* user);
  void PpiWrite(std::uint16_t port, std::uint8_t value);
  static void PortWriteCallback(Z80EX_CONTEXT*, Z80EX_WORD port, Z80EX_BYTE value, void* user);
  static Z80EX_BYTE InterruptReadCallback(Z80EX_CONTEXT*, void*) { return 0xFF; }
  void GateArrayWrite(std::uint8_t v);

  // Time and interrupts, the run loop (cpc_run_loop.cpp).
  void AddTime(std::uint64_t t) {
    tstates += t;
    lineCounterT += t;
    if (lineCounterT >= periodT) {
      requests += lineCounterT / periodT;
      lineCounterT %= periodT;
      intPending = true;  // held until the Z80 takes it; a second request merges with it
    }
  }
  // Time the firmware spends inside a call: the interrupts of that time are its own.
  void AddFirmwareTime(std::uint64_t us);
  void AcceptInterrupt();
  bool AcceptedOpcode(std::uint16_t pc);
  // A jump to itself, taken: the flags cannot change, so it is taken for ever.
  bool LoopsInPlace(std::uint16_t pc) const;
  bool Run(std::uint64_t microseconds);

  // The firmware entries (cpc_firmware.cpp).
  void PopPc();
  // The firmware pushes onto the caller's stack: it must have room below SP.
  bool UseStack(int bytes, const char* name);
  void SetFlags(bool carry);
  void SetA(std::uint8_t a);
  void ServeTrap(std::uint16_t pc);
  void KlInitBackCall();
  bool NormalisedName(std::string& cpcName);
  void CasInOpenCall();
  std::uint64_t CasInDirectCall();
  void CasInCloseCall();
};

}  // namespace trameline
