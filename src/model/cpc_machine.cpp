/*
 * Puts the modelled CPC into a start state and lets callers run it and read it back. Each load
 * goes through Reset, which lays down the state the firmware leaves for a program; the loader then
 * copies a body over it or replaces memory, registers and gate array with a snapshot's. A refused
 * load leaves loaded false and a text in error. The state lives in Impl, whose gate array bytes
 * decide, through MapMemory, what the Z80 sees, so these bytes are set before that call. Time is
 * held in T-states, four to the microsecond.
 */
#include "model/cpc_machine.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "cpc/amsdos_header.h"
#include "image/pens.h"
#include "model/cpc_machine_internal.h"
#include "model/cpc_screen.h"

namespace trameline {
namespace {

constexpr std::uint32_t LineT = 256;  // one scan line, 64 us

}  // namespace

// Keeps the first error: later calls return at once until Reset clears the text, so the message
// names the original cause and not what followed from it. Longer messages are cut to 399
// characters.
void CpcMachine::Impl::Fail(const char* format, ...) {
  if (!error.empty()) return;
  char text[400];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  error = text;
}

// Order matters here: memory is filled with noise first and the known bytes are written over it,
// and the core is reset before its registers are set. Breakpoints survive, but the sound chip's
// registers and write list are not touched.
void CpcMachine::Impl::Reset() {
  // The generator shifts and XORs its own state, so zero would stay zero for ever; setting bit 0
  // rules that out (0x6128 becomes 0x6129). The same seed gives the same memory after every reset.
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
  // Overlapping ranges add their rights together. The counter is 32 bits wide so that a range
  // ending at 0xFFFF still ends the loop.
  for (const CpcMemoryRange& r : settings.memoryMap)
    for (std::uint32_t a = r.first; a <= r.last; ++a) access[a] |= r.access;
  pcFlags.fill(0);
  for (std::uint16_t a : {KlInitBack, CasInOpen, CasInDirect, CasInClose, FirmwareInterruptHandler})
    pcFlags[a] |= TrapFlag;
  // The flags were just cleared, so they are rebuilt from the map; a breakpoint set before a load
  // still works after it.
  for (const auto& [pc, hit] : breakpoints) pcFlags[pc] |= BreakFlag;

  // Gate array as the firmware leaves it for a program: mode 1, both ROMs off, the
  // firmware's default inks.
  static const std::uint8_t firmwareInks[17] = {1,  24, 20, 6,  26, 0, 2,  8, 10,
                                                12, 14, 16, 18, 22, 1, 16, 1};
  for (int p = 0; p < 17; ++p) inks[p] = HardwareInkCodes[firmwareInks[p]];
  penSelected = 0;
  // Bits 0 and 1 give mode 1, and bits 2 and 3, both set, switch the lower and upper ROM off.
  modeRegister = 0x8D;
  ramConfig = 0xC0;
  // The mode above was set by the model, not by an OUT of the program, so takenOver() must not
  // count it yet.
  programSetMode = false;
  MapMemory();

  z80ex_reset(cpu);
  SetReg(regIM, 1);
  SetReg(regIFF1, 1);
  SetReg(regIFF2, 1);
  SetReg(regSP, settings.startSp);
  ram[settings.startSp] = 0;  // returning would restart the machine
  // The cast wraps the address, so a startSp of 0xFFFF puts the high byte at 0x0000 and not past
  // the end of the array.
  ram[static_cast<std::uint16_t>(settings.startSp + 1)] = 0;
  SetReg(regBC_, 0x7F00 | modeRegister);  // the firmware keeps the gate array in BC'

  // Microseconds to T-states: 3328 gives 13312, which is 52 lines of 256. A period of zero becomes
  // 4, because AddTime divides by it.
  periodT = std::uint64_t{settings.interruptPeriodUs} * 4;
  if (periodT == 0) periodT = 4;
  lineCounterT = 0;
  requests = 0;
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
  // Reset ends with the machine runnable, so a loader that refuses its input has to set loaded and
  // error after calling it, not before.
  loaded = true;
  fromSnapshot = false;
}

CpcMachine::CpcMachine(CpcMachineSettings settings, std::unique_ptr<CpcFileSource> files)
    : impl_(std::make_unique<Impl>(std::move(settings), std::move(files))) {}

// Defined here, where Impl is a complete type, since unique_ptr needs that to delete it.
CpcMachine::~CpcMachine() = default;

// Takes load address, length and entry from the header, low byte first, and passes the body to
// LoadBinary, which checks that it fits. The length comes from the three bytes at 64 to 66; bytes
// of the file beyond it are dropped.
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
  // Kept in size_t so that a body running past 0xFFFF gives a large end instead of wrapping to a
  // low one. With HIMEM at 0xA67B, 0x667C bytes at 0x4000 give an end of 0xA67C and still fit; one
  // more byte is refused.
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

// Starts from Reset for the counters and the access map, then checks the snapshot before copying
// from it, so a refusal leaves the reset state and no mixture of the two.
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
  // The top three bits must be 100, the form GateArrayWrite accepts for a mode write. Pen 16 is
  // the border, hence the limit of 16 and not 15.
  if ((rom & 0xE0) != 0x80 || snapshot.memory.size() != SnapshotMemorySize ||
      snapshot.selectedPen > 16 || snapshot.interruptMode > 2) {
    m.error = "the snapshot's gate array, memory or interrupt mode is not a CPC 6128's";
    return false;
  }
  std::copy_n(snapshot.memory.begin(), m.ram.size(), m.ram.begin());
  std::copy_n(snapshot.memory.begin() + m.ram.size(), m.extra.size(), m.extra.begin());
  m.penSelected = snapshot.selectedPen;
  for (int p = 0; p < 17; ++p)
    m.inks[p] = static_cast<std::uint8_t>(0x40 | (snapshot.inks[p] & 0x1F));
  m.modeRegister = rom;
  m.ramConfig = ram;
  m.MapMemory();
  // takenOver() requires this flag, and a snapshot brings its own mode byte, so it counts as set
  // by the program.
  m.programSetMode = true;
  m.programModeValue = rom;
  m.fromSnapshot = true;

  const std::pair<Z80_REG_T, std::uint16_t> registers[] = {
      {regAF, snapshot.af},         {regBC, snapshot.bc},
      {regDE, snapshot.de},         {regHL, snapshot.hl},
      {regAF_, snapshot.af2},       {regBC_, snapshot.bc2},
      {regDE_, snapshot.de2},       {regHL_, snapshot.hl2},
      {regIX, snapshot.ix},         {regIY, snapshot.iy},
      {regSP, snapshot.sp},         {regPC, snapshot.pc},
      {regI, snapshot.i},           {regR, snapshot.r},
      {regR7, snapshot.r},          {regIM, snapshot.interruptMode},
      {regIFF1, snapshot.iff1 & 1}, {regIFF2, snapshot.iff2 & 1}};
  for (const auto& [r, v] : registers) m.SetReg(r, v);
  m.lineCounterT =
      std::min<std::uint64_t>(std::uint64_t{snapshot.gaLineCounter} * LineT, m.periodT - 1);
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
  // Whole lines are kept and the part of a line is lost: 13311 T-states give 51.
  snapshot.gaLineCounter = static_cast<std::uint8_t>(m.lineCounterT / LineT);
  snapshot.interruptRequested = m.intPending ? 1 : 0;
  // Main memory comes first and the four extra blocks follow, the order LoadSnapshot reads.
  snapshot.memory.resize(SnapshotMemorySize);
  std::copy(m.ram.begin(), m.ram.end(), snapshot.memory.begin());
  std::copy(m.extra.begin(), m.extra.end(), snapshot.memory.begin() + m.ram.size());
}

bool CpcMachine::Run(std::uint64_t microseconds) {
  return impl_->Run(microseconds);
}

// The map holds the callback and the flag in pcFlags marks the address, so both change together. A
// second callback for an address replaces the first, and an empty one removes the breakpoint.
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
  // Clears the breakpoint bit alone; a firmware entry at this address keeps its TrapFlag.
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
std::uint8_t CpcMachine::psgRegister(int reg) const {
  return impl_->psgRegisters[reg & 15];
}

const std::vector<CpcPsgWrite>& CpcMachine::psgWrites() const {
  return impl_->psgWrites;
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
  // Block 4 starts at offset 0 of the extra memory and block 7 at 0xC000.
  return impl_->extra.data() + 0x4000 * (block - 4);
}
std::uint8_t CpcMachine::ReadMemory(std::uint16_t address) const {
  // Goes through the current page mapping, so 0x4000 to 0x7FFF may come from an extra block,
  // unlike mainRam().
  return impl_->Peek(address);
}

int CpcMachine::screenMode() const {
  return impl_->modeRegister & 3;
}
std::uint8_t CpcMachine::inkCode(int pen) const {
  // A pen out of range gives 0, which cannot be mistaken for an ink code, as those have 0x40 set.
  return pen >= 0 && pen <= 16 ? static_cast<std::uint8_t>(impl_->inks[pen]) : 0;
}
bool CpcMachine::lowerRomEnabled() const {
  // The ROM bits are disable bits: a clear bit means the ROM is on.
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

void CpcMachine::RenderScreen(std::vector<std::uint8_t>& rgb) const {
  rgb.resize(static_cast<std::size_t>(CpcScreenWidth) * CpcScreenHeight * 3);
  std::uint8_t inks[16];
  // The border, entry 16, is left out, as the picture covers the 16 pens.
  for (int p = 0; p < 16; ++p) inks[p] = impl_->inks[p];
  RenderCpcScreen(screen(), screenMode(), inks, rgb.data());
}

}  // namespace trameline
