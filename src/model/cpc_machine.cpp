#include "model/cpc_machine.h"

#include <z80ex/z80ex.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <unordered_map>

#include "cpc/amsdos_header.h"
#include "model/cpc_screen.h"
#include "image/pens.h"

namespace trameline {
namespace {

// In the access map beside CpcAccess: code that a file load overwrote (no longer executable).
constexpr std::uint8_t OverwrittenCode = 0x80;
constexpr std::uint8_t TrapFlag = 1;
constexpr std::uint8_t BreakFlag = 2;
constexpr std::uint32_t LineT = 256;                 // one scan line, 64 us
constexpr std::uint16_t HeaderCopyAddress = 0xA780;  // in the disc ROM's workspace
constexpr std::uint16_t DiscWorkspaceFirst = 0xA6FC, DiscWorkspaceLast = 0xABFF;
constexpr std::uint16_t DiscWorkspaceBase = 0xA6FB;  // what KL INIT BACK returns in HL
constexpr std::uint8_t FileNotFound = 0x92;
constexpr std::uint8_t HeaderlessFileType = 0x16;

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

const char* EntryName(std::uint16_t pc) {
  switch (pc) {
    case KlInitBack:
      return "KL INIT BACK";
    case CasInOpen:
      return "CAS IN OPEN";
    case CasInDirect:
      return "CAS IN DIRECT";
    case CasInClose:
      return "CAS IN CLOSE";
    default:
      return "the firmware's interrupt handler";
  }
}

}  // namespace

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

  // Interrupts and time.
  std::uint64_t periodT = 0;
  std::uint64_t lineCounterT = 0;  // T-states since the last interrupt request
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

  void Fail(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    if (!error.empty()) return;
    char text[400];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    error = text;
  }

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

  void MapMemory() {
    std::uint8_t* block[8] = {&ram[0],   &ram[0x4000],   &ram[0x8000],   &ram[0xC000],
                              &extra[0], &extra[0x4000], &extra[0x8000], &extra[0xC000]};
    page[0] = block[0];
    page[1] = (ramConfig & 4) ? block[4 + (ramConfig & 3)] : block[1];
    page[2] = block[2];
    page[3] = block[3];
    romPage[0] = (modeRegister & 4) == 0;
    romPage[1] = romPage[2] = false;
    romPage[3] = (modeRegister & 8) == 0;
  }

  void Reset() {
    noise = settings.ramFillSeed | 1;
    for (auto& b : ram) b = Noise();
    for (auto& b : extra) b = Noise();
    std::fill(ram.begin(), ram.begin() + 0x40, 0);
    ram[0x38] = 0xC3;  // JP the firmware's interrupt handler, as the firmware copies it to RAM
    ram[0x39] = FirmwareInterruptHandler & 0xFF;
    ram[0x3A] = FirmwareInterruptHandler >> 8;
    std::fill(ram.begin() + 0xC000, ram.end(), 0);  // the firmware clears the screen
    ram[DriveByteAddress] = settings.startDrive;

    access.fill(0);
    for (const CpcMemoryRange& r : settings.memoryMap)
      for (std::uint32_t a = r.first; a <= r.last; ++a) access[a] |= r.access;
    pcFlags.fill(0);
    for (std::uint16_t a :
         {KlInitBack, CasInOpen, CasInDirect, CasInClose, FirmwareInterruptHandler})
      pcFlags[a] |= TrapFlag;
    for (const auto& [pc, hit] : breakpoints) pcFlags[pc] |= BreakFlag;

    // Gate array as the firmware leaves it for a program: mode 1, both ROMs off, the
    // firmware's default inks.
    static const std::uint8_t firmwareInks[17] = {1,  24, 20, 6,  26, 0, 2,  8, 10,
                                                  12, 14, 16, 18, 22, 1, 16, 1};
    for (int p = 0; p < 17; ++p) inks[p] = HardwareInkCodes[firmwareInks[p]];
    penSelected = 0;
    modeRegister = 0x8D;
    ramConfig = 0xC0;
    programSetMode = false;
    MapMemory();

    z80ex_reset(cpu);
    SetReg(regIM, 1);
    SetReg(regIFF1, 1);
    SetReg(regIFF2, 1);
    SetReg(regSP, settings.startSp);
    ram[settings.startSp] = 0;  // returning would restart the machine
    ram[static_cast<std::uint16_t>(settings.startSp + 1)] = 0;
    SetReg(regBC_, 0x7F00 | modeRegister);  // the firmware keeps the gate array in BC'

    periodT = std::uint64_t{settings.interruptPeriodUs} * 4;
    if (periodT == 0) periodT = 4;
    lineCounterT = 0;
    intPending = false;
    interrupts = 0;
    tstates = 0;
    instructionT = 0;
    inInstruction = false;
    skipBreakOnce = false;
    error.clear();
    halted = false;
    firmwareClobbered = false;
    discReady = false;
    fileOpen = false;
    messages.clear();
    calls.clear();
    loaded = true;
    fromSnapshot = false;
  }

  // ---- memory and ports, called by the core ----

  void AccessFault(std::uint16_t address, const char* what, int value) {
    char valueText[16] = "";
    if (value >= 0) std::snprintf(valueText, sizeof valueText, " of 0x%02X to", value);
    const char* where = acknowledging ? " during the interrupt acknowledge" : "";
    if (what[0] == 'e' && address >= 0xB900 && address <= 0xBFFF) {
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

  static Z80EX_BYTE ReadCallback(Z80EX_CONTEXT*, Z80EX_WORD address, int m1, void* user) {
    Impl* m = static_cast<Impl*>(user);
    const std::uint8_t a = m->access[address];
    if ((a & CpcRead) == 0 || (m1 && (a & CpcExecute) == 0) || m->romPage[address >> 14])
      m->AccessFault(address, m1 ? "execution at" : "read at", -1);
    return m->page[address >> 14][address & 0x3FFF];
  }

  static void WriteCallback(Z80EX_CONTEXT*, Z80EX_WORD address, Z80EX_BYTE value, void* user) {
    Impl* m = static_cast<Impl*>(user);
    const std::uint8_t a = m->access[address];
    if ((a & CpcWrite) == 0) {
      m->AccessFault(address, "write", value);
      return;
    }
    if ((a & CpcFirmwareMemory) && !m->firmwareClobbered) {
      m->firmwareClobbered = true;
      m->clobberAddress = address;
      m->clobberPc = m->instructionPc;
    }
    m->page[address >> 14][address & 0x3FFF] = value;
  }

  static Z80EX_BYTE PortReadCallback(Z80EX_CONTEXT*, Z80EX_WORD port, void* user) {
    Impl* m = static_cast<Impl*>(user);
    m->Fail("IN from port 0x%04X at PC 0x%04X: the program reads no port", port, m->instructionPc);
    return 0xFF;
  }

  static void PortWriteCallback(Z80EX_CONTEXT*, Z80EX_WORD port, Z80EX_BYTE value, void* user) {
    Impl* m = static_cast<Impl*>(user);
    if ((port >> 8) != 0x7F) {
      m->Fail("OUT of 0x%02X to port 0x%04X at PC 0x%04X: only the gate array (0x7Fxx) is used",
              value, port, m->instructionPc);
      return;
    }
    m->GateArrayWrite(value);
  }

  static Z80EX_BYTE InterruptReadCallback(Z80EX_CONTEXT*, void*) { return 0xFF; }

  void GateArrayWrite(std::uint8_t v) {
    switch (v >> 6) {
      case 0:
        if (v & 0x20) break;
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

  // ---- time and interrupts ----

  void AddTime(std::uint64_t t) {
    tstates += t;
    lineCounterT += t;
    if (lineCounterT >= periodT) {
      lineCounterT %= periodT;
      intPending = true;  // held until the Z80 takes it; a second request merges with it
    }
  }

  // Time the firmware spends inside a call: the interrupts of that time are its own.
  void AddFirmwareTime(std::uint64_t us) {
    const std::uint64_t t = us * 4;
    tstates += t;
    lineCounterT += t;
    if (lineCounterT >= periodT) {
      lineCounterT %= periodT;
      intPending = false;
    }
  }

  void AcceptInterrupt() {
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

  // ---- firmware ----

  void PopPc() {
    const std::uint16_t sp = Reg(regSP);
    SetReg(regPC, PeekWord(sp));
    SetReg(regSP, static_cast<std::uint16_t>(sp + 2));
  }

  // The firmware pushes onto the caller's stack: it must have room below SP.
  bool UseStack(int bytes, const char* name) {
    const std::uint16_t sp = Reg(regSP);
    for (int i = 1; i <= bytes; ++i) {
      const std::uint16_t a = static_cast<std::uint16_t>(sp - i);
      if ((access[a] & CpcWrite) == 0) {
        Fail(
            "%s with SP at 0x%04X: the firmware's stack use would reach 0x%04X, outside the "
            "program's memory",
            name, sp, a);
        return false;
      }
      Poke(a, Noise());
    }
    return true;
  }

  void SetFlags(bool carry) {
    const std::uint8_t f =
        static_cast<std::uint8_t>((Noise() & 0x28) | (carry ? 0x01 : 0));  // Z clear
    SetReg(regAF, static_cast<std::uint16_t>((Reg(regAF) & 0xFF00) | f));
  }
  void SetA(std::uint8_t a) {
    SetReg(regAF, static_cast<std::uint16_t>((a << 8) | (Reg(regAF) & 0xFF)));
  }

  void ServeTrap(std::uint16_t pc) {
    const char* name = EntryName(pc);
    const std::uint16_t caller = static_cast<std::uint16_t>(PeekWord(Reg(regSP)) - 3);
    if (fromSnapshot) {
      Fail("%s entered (from about 0x%04X): the machine was started from a snapshot, which holds "
           "no firmware",
           name, caller);
      return;
    }
    if (programSetMode) {
      Fail(
          "%s entered (from about 0x%04X) after the program wrote 0x%02X to the gate array's mode "
          "and ROM "
          "register at PC 0x%04X: the firmware cannot run once the program has set ROMs and mode "
          "itself",
          name, caller, programModeValue, programModePc);
      return;
    }
    if (firmwareClobbered) {
      Fail(
          "%s entered (from about 0x%04X) after the program wrote firmware memory at 0x%04X (PC "
          "0x%04X)",
          name, caller, clobberAddress, clobberPc);
      return;
    }
    if ((Reg(regBC_) >> 8) != 0x7F) {
      Fail("%s entered with BC' = 0x%04X: the firmware keeps the gate array's port in B'", name,
           Reg(regBC_));
      return;
    }
    const CpcFirmwareTiming& timing = settings.firmwareTiming;
    if (pc == FirmwareInterruptHandler) {
      if (!UseStack(8, name)) return;
      AddTime(std::uint64_t{timing.interruptUs} * 4);
      PopPc();
      SetReg(regIFF1, 1);
      SetReg(regIFF2, 1);
      return;
    }
    calls.push_back(
        {pc, Reg(regAF), Reg(regBC), Reg(regDE), Reg(regHL), ram[DriveByteAddress], tstates / 4});
    if (!UseStack(32, name)) return;
    std::uint64_t us = 0;
    switch (pc) {
      case KlInitBack:
        us = timing.klInitBackUs;
        KlInitBackCall();
        break;
      case CasInOpen:
        us = timing.casInOpenUs;
        CasInOpenCall();
        break;
      case CasInDirect:
        us = CasInDirectCall();
        break;
      case CasInClose:
        us = timing.casInCloseUs;
        CasInCloseCall();
        break;
    }
    if (!error.empty()) return;
    AddFirmwareTime(us);
    PopPc();
  }

  void KlInitBackCall() {
    const std::uint16_t bc = Reg(regBC), de = Reg(regDE), hl = Reg(regHL);
    if ((bc & 0xFF) != 7) {
      Fail("KL INIT BACK of ROM %d: the model's CPC has only the disc ROM (7)", bc & 0xFF);
      return;
    }
    if (hl != DiscWorkspaceLast || de > DiscWorkspaceBase) {
      Fail(
          "KL INIT BACK with DE = 0x%04X, HL = 0x%04X: the model serves the disc ROM's workspace "
          "below HL = 0x%04X only",
          de, hl, DiscWorkspaceLast);
      return;
    }
    // The disc ROM sets its workspace up again; its drive byte starts at drive A.
    for (std::uint32_t a = DiscWorkspaceFirst; a <= DiscWorkspaceLast; ++a) ram[a] = Noise();
    ram[DriveByteAddress] = 0;
    discReady = true;
    fileOpen = false;
    SetReg(regHL, DiscWorkspaceBase);
    SetReg(regAF, NoiseWord());
    SetReg(regBC, NoiseWord());
  }

  bool NormalisedName(std::string& cpcName) {
    const int length = Reg(regBC) >> 8;
    const std::uint16_t at = Reg(regHL);
    std::string name, extension;
    bool inExtension = false;
    for (int i = 0; i < length; ++i) {
      char c = static_cast<char>(Peek(static_cast<std::uint16_t>(at + i)) & 0x7F);
      if (c == ' ') continue;
      if (c == '.' && !inExtension) {
        inExtension = true;
        continue;
      }
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (c < 0x21 || c == 0x7F ||
          std::string_view(".:,;=[]<>|/\\?*\"").find(c) != std::string_view::npos)
        return false;
      (inExtension ? extension : name) += c;
    }
    if (name.empty() || name.size() > 8 || extension.size() > 3) return false;
    name.resize(8, ' ');
    extension.resize(3, ' ');
    cpcName = name + "." + extension;
    return true;
  }

  void CasInOpenCall() {
    if (!discReady) {
      Fail(
          "CAS IN OPEN before KL INIT BACK: a program run from disc starts without the disc ROM, "
          "so the cassette would be read");
      return;
    }
    if (fileOpen) {
      Fail("CAS IN OPEN while %s is still open", openName.c_str());
      return;
    }
    std::string cpcName;
    if (settings.anyFileName) {
      for (int i = 0; i < (Reg(regBC) >> 8); ++i)
        cpcName += static_cast<char>(Peek(static_cast<std::uint16_t>(Reg(regHL) + i)) & 0x7F);
    } else if (!NormalisedName(cpcName)) {
      Fail("CAS IN OPEN with a name the disc system refuses (%d bytes at 0x%04X)", Reg(regBC) >> 8,
           Reg(regHL));
      return;
    }
    const std::uint8_t drive = ram[DriveByteAddress];
    if (drive != settings.startDrive) {
      Fail(
          "CAS IN OPEN of %s would read drive %c (0x%02X at 0xA700), but the program was run from "
          "drive %c",
          cpcName.c_str(), drive < 16 ? 'A' + drive : '?', drive, 'A' + settings.startDrive);
      return;
    }
    const std::uint16_t buffer = Reg(regDE);
    for (int i = 0; i < 2048; ++i) {
      const std::uint16_t a = static_cast<std::uint16_t>(buffer + i);
      if ((access[a] & CpcFileLoad) == 0 || a < buffer) {
        Fail(
            "CAS IN OPEN of %s with its 2 KB buffer at 0x%04X: 0x%04X is not memory a file may be "
            "loaded into",
            cpcName.c_str(), buffer, a);
        return;
      }
    }
    std::vector<std::uint8_t> bytes;
    if (!files || !files->ReadFile(cpcName, bytes)) {
      messages.push_back(cpcName + " not found");
      SetA(FileNotFound);
      SetFlags(false);
      SetReg(regBC, NoiseWord());
      SetReg(regDE, NoiseWord());
      SetReg(regHL, NoiseWord());
      SetReg(regIX, NoiseWord());
      return;
    }
    fileOpen = true;
    openName = cpcName;
    openFile = std::move(bytes);
    openHasHeader = HasAmsdosHeader(openFile.data(), openFile.size());
    std::uint8_t header[AmsdosHeaderSize] = {};
    if (openHasHeader) {
      std::copy_n(openFile.begin(), AmsdosHeaderSize, header);
    } else {
      header[18] = HeaderlessFileType;
      header[21] = static_cast<std::uint8_t>(buffer);
      header[22] = static_cast<std::uint8_t>(buffer >> 8);
    }
    std::copy_n(header, 64, &ram[HeaderCopyAddress]);
    SetA(header[18]);
    SetFlags(true);
    SetReg(regBC, static_cast<std::uint16_t>(header[24] | (header[25] << 8)));
    SetReg(regDE, static_cast<std::uint16_t>(header[21] | (header[22] << 8)));
    SetReg(regHL, HeaderCopyAddress);
    SetReg(regIX, NoiseWord());
  }

  std::uint64_t CasInDirectCall() {
    const CpcFirmwareTiming& timing = settings.firmwareTiming;
    if (!fileOpen) {
      Fail("CAS IN DIRECT with no file open");
      return 0;
    }
    std::size_t length = 0;
    std::uint16_t entry = 0;
    if (openHasHeader) {
      length = openFile[64] | (openFile[65] << 8) | (openFile[66] << 16);
      entry = static_cast<std::uint16_t>(openFile[26] | (openFile[27] << 8));
      if (length > openFile.size() - AmsdosHeaderSize) {
        Fail("CAS IN DIRECT of %s: the file holds %zu bytes behind its header, which says %zu",
             openName.c_str(), openFile.size() - AmsdosHeaderSize, length);
        return 0;
      }
    }
    const std::uint16_t to = Reg(regHL);
    for (std::size_t i = 0; i < length; ++i) {
      const std::uint32_t a = to + i;
      if (a > 0xFFFF || (access[a] & CpcFileLoad) == 0) {
        Fail(
            "CAS IN DIRECT of %s (%zu bytes) to 0x%04X: byte %zu would land at 0x%04X, not memory "
            "a file "
            "may be loaded into",
            openName.c_str(), length, to, i, static_cast<unsigned>(a & 0xFFFF));
        return 0;
      }
      Poke(static_cast<std::uint16_t>(a), openFile[AmsdosHeaderSize + i]);
      if (access[a] & CpcExecute) {
        access[a] = static_cast<std::uint8_t>((access[a] & ~CpcExecute) | OverwrittenCode);
        overwrittenBy = openName;
      }
    }
    SetReg(regHL, entry);
    SetA(Noise());
    SetFlags(true);
    SetReg(regBC, NoiseWord());
    SetReg(regDE, NoiseWord());
    SetReg(regIX, NoiseWord());
    return timing.casInDirectUs + std::uint64_t{timing.casInDirectUsPerByte} * length;
  }

  void CasInCloseCall() {
    fileOpen = false;
    openFile.clear();
    SetA(Noise());
    SetFlags(true);
    SetReg(regBC, NoiseWord());
    SetReg(regDE, NoiseWord());
    SetReg(regHL, NoiseWord());
  }

  // ---- the run loop ----

  bool AcceptedOpcode(std::uint16_t pc) {
    const std::uint8_t op = Peek(pc);
    if (op != 0xED && op != 0xDD && op != 0xFD) return true;
    const std::uint8_t next = Peek(static_cast<std::uint16_t>(pc + 1));
    if (op == 0xED ? Opcodes.ed[next] : Opcodes.indexed[next]) return true;
    Fail("instruction 0x%02X 0x%02X at PC 0x%04X: not one a Z80 runs as written", op, next, pc);
    return false;
  }

  // A jump to itself, taken: the flags cannot change, so it is taken for ever.
  bool LoopsInPlace(std::uint16_t pc) const {
    const std::uint8_t op = Peek(pc);
    if (op == 0x18 || op == 0x20 || op == 0x28 || op == 0x30 || op == 0x38)
      return Peek(static_cast<std::uint16_t>(pc + 1)) == 0xFE;
    if (op == 0xC3 || (op & 0xC7) == 0xC2)
      return PeekWord(static_cast<std::uint16_t>(pc + 1)) == pc;
    return false;
  }

  bool Run(std::uint64_t microseconds) {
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
};

CpcMachine::CpcMachine(CpcMachineSettings settings, std::unique_ptr<CpcFileSource> files)
    : impl_(std::make_unique<Impl>(std::move(settings), std::move(files))) {}

CpcMachine::~CpcMachine() = default;

bool CpcMachine::LoadProgram(const std::vector<std::uint8_t>& file) {
  if (!HasAmsdosHeader(file.data(), file.size())) {
    impl_->Reset();
    impl_->loaded = false;
    impl_->error = "the program file has no valid AMSDOS header";
    return false;
  }
  const std::uint16_t load = static_cast<std::uint16_t>(file[21] | (file[22] << 8));
  const std::size_t length = file[64] | (file[65] << 8) | (file[66] << 16);
  const std::uint16_t entry = static_cast<std::uint16_t>(file[26] | (file[27] << 8));
  if (file.size() - AmsdosHeaderSize < length) {
    impl_->Reset();
    impl_->loaded = false;
    impl_->error = "the program file is shorter than its header says";
    return false;
  }
  return LoadBinary(load,
                    std::vector<std::uint8_t>(file.begin() + AmsdosHeaderSize,
                                              file.begin() + AmsdosHeaderSize + length),
                    entry);
}

bool CpcMachine::LoadBinary(std::uint16_t address, const std::vector<std::uint8_t>& body,
                            std::uint16_t entry) {
  impl_->Reset();
  const std::size_t end = address + body.size();  // one past the last byte
  if (address < 0x40 || end > std::size_t{impl_->settings.programTop} + 1) {
    impl_->loaded = false;
    char text[160];
    std::snprintf(text, sizeof text,
                  "the program (0x%04X to 0x%04zX) does not fit between 0x0040 and HIMEM 0x%04X",
                  address, end - 1, impl_->settings.programTop);
    impl_->error = text;
    return false;
  }
  std::copy(body.begin(), body.end(), impl_->ram.begin() + address);
  impl_->SetReg(regPC, entry);
  return true;
}

bool CpcMachine::LoadSnapshot(const CpcSnapshot& snapshot) {
  Impl& m = *impl_;
  m.Reset();
  m.loaded = false;
  const std::uint8_t ram = snapshot.ramConfiguration, rom = snapshot.multiConfiguration;
  if (ram != 0xC0 && (ram < 0xC4 || ram > 0xC7)) {
    char text[80];
    std::snprintf(text, sizeof text,
                  "the snapshot's RAM configuration 0x%02X is not one of 0xC0, 0xC4..0xC7", ram);
    m.error = text;
    return false;
  }
  if ((rom & 0xE0) != 0x80 || snapshot.memory.size() != SnapshotMemorySize ||
      snapshot.selectedPen > 16 || snapshot.interruptMode > 2) {
    m.error = "the snapshot's gate array, memory or interrupt mode is not a CPC 6128's";
    return false;
  }
  std::copy_n(snapshot.memory.begin(), m.ram.size(), m.ram.begin());
  std::copy_n(snapshot.memory.begin() + m.ram.size(), m.extra.size(), m.extra.begin());
  m.penSelected = snapshot.selectedPen;
  for (int p = 0; p < 17; ++p) m.inks[p] = static_cast<std::uint8_t>(0x40 | (snapshot.inks[p] & 0x1F));
  m.modeRegister = rom;
  m.ramConfig = ram;
  m.MapMemory();
  m.programSetMode = true;
  m.programModeValue = rom;
  m.fromSnapshot = true;

  const std::pair<Z80_REG_T, std::uint16_t> registers[] = {
      {regAF, snapshot.af},   {regBC, snapshot.bc},   {regDE, snapshot.de},
      {regHL, snapshot.hl},   {regAF_, snapshot.af2}, {regBC_, snapshot.bc2},
      {regDE_, snapshot.de2}, {regHL_, snapshot.hl2}, {regIX, snapshot.ix},
      {regIY, snapshot.iy},   {regSP, snapshot.sp},   {regPC, snapshot.pc},
      {regI, snapshot.i},     {regR, snapshot.r},     {regR7, snapshot.r},
      {regIM, snapshot.interruptMode}, {regIFF1, snapshot.iff1 & 1},
      {regIFF2, snapshot.iff2 & 1}};
  for (const auto& [r, v] : registers) m.SetReg(r, v);
  m.lineCounterT = std::min<std::uint64_t>(std::uint64_t{snapshot.gaLineCounter} * LineT,
                                           m.periodT - 1);
  m.intPending = snapshot.interruptRequested != 0;
  m.loaded = true;
  return true;
}

void CpcMachine::SaveSnapshot(CpcSnapshot& snapshot) const {
  const Impl& m = *impl_;
  snapshot.af = m.Reg(regAF);
  snapshot.bc = m.Reg(regBC);
  snapshot.de = m.Reg(regDE);
  snapshot.hl = m.Reg(regHL);
  snapshot.af2 = m.Reg(regAF_);
  snapshot.bc2 = m.Reg(regBC_);
  snapshot.de2 = m.Reg(regDE_);
  snapshot.hl2 = m.Reg(regHL_);
  snapshot.ix = m.Reg(regIX);
  snapshot.iy = m.Reg(regIY);
  snapshot.sp = m.Reg(regSP);
  snapshot.pc = m.Reg(regPC);
  snapshot.i = static_cast<std::uint8_t>(m.Reg(regI));
  // The core counts R's low seven bits in regR and keeps bit 7 apart.
  snapshot.r = static_cast<std::uint8_t>((m.Reg(regR) & 0x7F) | (m.Reg(regR7) & 0x80));
  snapshot.iff1 = static_cast<std::uint8_t>(m.Reg(regIFF1) & 1);
  snapshot.iff2 = static_cast<std::uint8_t>(m.Reg(regIFF2) & 1);
  snapshot.interruptMode = static_cast<std::uint8_t>(m.Reg(regIM));
  snapshot.selectedPen = m.penSelected;
  for (int p = 0; p < 17; ++p) snapshot.inks[p] = m.inks[p] & 0x1F;
  snapshot.multiConfiguration = m.modeRegister;
  snapshot.ramConfiguration = m.ramConfig;
  snapshot.interruptNumber = static_cast<std::uint8_t>(m.interrupts % 6);
  snapshot.gaLineCounter = static_cast<std::uint8_t>(m.lineCounterT / LineT);
  snapshot.interruptRequested = m.intPending ? 1 : 0;
  snapshot.memory.resize(SnapshotMemorySize);
  std::copy(m.ram.begin(), m.ram.end(), snapshot.memory.begin());
  std::copy(m.extra.begin(), m.extra.end(), snapshot.memory.begin() + m.ram.size());
}

bool CpcMachine::Run(std::uint64_t microseconds) {
  return impl_->Run(microseconds);
}

void CpcMachine::SetBreakpoint(std::uint16_t pc, std::function<bool()> hit) {
  if (!hit) {
    ClearBreakpoint(pc);
    return;
  }
  impl_->breakpoints[pc] = std::move(hit);
  impl_->pcFlags[pc] |= BreakFlag;
}

void CpcMachine::ClearBreakpoint(std::uint16_t pc) {
  impl_->breakpoints.erase(pc);
  impl_->pcFlags[pc] &= static_cast<std::uint8_t>(~BreakFlag);
}

std::uint64_t CpcMachine::timeUs() const {
  return impl_->tstates / 4;
}
std::uint64_t CpcMachine::tstates() const {
  return impl_->tstates;
}
const std::string& CpcMachine::error() const {
  return impl_->error;
}
bool CpcMachine::halted() const {
  return impl_->halted;
}
std::uint64_t CpcMachine::interruptCount() const {
  return impl_->interrupts;
}
bool CpcMachine::interruptsEnabled() const {
  return impl_->Reg(regIFF1) != 0;
}

bool CpcMachine::takenOver() const {
  return impl_->programSetMode && !lowerRomEnabled() && !upperRomEnabled() &&
         impl_->PeekWord(0x0039) != FirmwareInterruptHandler;
}

const std::vector<std::string>& CpcMachine::messages() const {
  return impl_->messages;
}
const std::vector<CpcFirmwareCall>& CpcMachine::firmwareCalls() const {
  return impl_->calls;
}

const std::uint8_t* CpcMachine::mainRam() const {
  return impl_->ram.data();
}
const std::uint8_t* CpcMachine::extraBlock(int block) const {
  if (block < 4 || block > 7) return nullptr;
  return impl_->extra.data() + 0x4000 * (block - 4);
}
std::uint8_t CpcMachine::ReadMemory(std::uint16_t address) const {
  return impl_->Peek(address);
}

int CpcMachine::screenMode() const {
  return impl_->modeRegister & 3;
}
std::uint8_t CpcMachine::inkCode(int pen) const {
  return pen >= 0 && pen <= 16 ? static_cast<std::uint8_t>(impl_->inks[pen]) : 0;
}
bool CpcMachine::lowerRomEnabled() const {
  return (impl_->modeRegister & 4) == 0;
}
bool CpcMachine::upperRomEnabled() const {
  return (impl_->modeRegister & 8) == 0;
}
std::uint8_t CpcMachine::ramConfiguration() const {
  return impl_->ramConfig;
}

std::uint16_t CpcMachine::pc() const {
  return impl_->Reg(regPC);
}
std::uint16_t CpcMachine::sp() const {
  return impl_->Reg(regSP);
}

namespace {
Z80_REG_T CoreRegister(CpcRegister r) {
  switch (r) {
    case CpcRegister::AF:
      return regAF;
    case CpcRegister::BC:
      return regBC;
    case CpcRegister::DE:
      return regDE;
    case CpcRegister::HL:
      return regHL;
    case CpcRegister::IX:
      return regIX;
    case CpcRegister::IY:
      return regIY;
    case CpcRegister::SP:
      return regSP;
    case CpcRegister::PC:
      return regPC;
    case CpcRegister::AF2:
      return regAF_;
    case CpcRegister::BC2:
      return regBC_;
    case CpcRegister::DE2:
      return regDE_;
    case CpcRegister::HL2:
      return regHL_;
  }
  return regPC;
}
}  // namespace

std::uint16_t CpcMachine::registerValue(CpcRegister r) const {
  return impl_->Reg(CoreRegister(r));
}
void CpcMachine::SetRegister(CpcRegister r, std::uint16_t value) {
  impl_->SetReg(CoreRegister(r), value);
}

void CpcMachine::RenderScreen(std::vector<std::uint8_t>& rgb) const {
  rgb.resize(static_cast<std::size_t>(CpcScreenWidth) * CpcScreenHeight * 3);
  std::uint8_t inks[16];
  for (int p = 0; p < 16; ++p) inks[p] = impl_->inks[p];
  RenderCpcScreen(screen(), screenMode(), inks, rgb.data());
}

}  // namespace trameline
