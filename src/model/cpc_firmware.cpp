// The disc firmware entries the player calls and the firmware's interrupt handler,
// served in place of the ROMs: registers, flags, stack use and time as the firmware
// leaves them (cpc_machine.h).
#include <algorithm>
#include <string_view>

#include "cpc/amsdos_header.h"
#include "model/cpc_machine_internal.h"

namespace trameline {
namespace {

// Lies inside the workspace range below, so KL INIT BACK overwrites any earlier header copy with
// noise.
constexpr std::uint16_t HeaderCopyAddress = 0xA780;  // in the disc ROM's workspace
constexpr std::uint16_t DiscWorkspaceFirst = 0xA6FC, DiscWorkspaceLast = 0xABFF;
constexpr std::uint16_t DiscWorkspaceBase = 0xA6FB;  // what KL INIT BACK returns in HL
constexpr std::uint8_t FileNotFound = 0x92;
constexpr std::uint8_t HeaderlessFileType = 0x16;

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

// Does what a Z80 RET does: takes the word at SP as the new PC and moves SP up by 2, wrapping at
// 16 bits.
void CpcMachine::Impl::PopPc() {
  const std::uint16_t sp = Reg(regSP);
  SetReg(regPC, PeekWord(sp));
  SetReg(regSP, static_cast<std::uint16_t>(sp + 2));
}

// Overwrites the bytes just below SP with noise, as a real call would spoil them, and leaves SP
// itself alone. With SP = 0xC000 and 8 bytes it touches 0xBFFF down to 0xBFF8. On failure the
// bytes above the refused address are already overwritten.
bool CpcMachine::Impl::UseStack(int bytes, const char* name) {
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

// Carry tells the program whether the call succeeded. Bits 3 and 5 are noise, and only the low
// byte of AF changes, so SetA may come before or after.
void CpcMachine::Impl::SetFlags(bool carry) {
  const std::uint8_t f =
      static_cast<std::uint8_t>((Noise() & 0x28) | (carry ? 0x01 : 0));  // Z clear
  SetReg(regAF, static_cast<std::uint16_t>((Reg(regAF) & 0xFF00) | f));
}

void CpcMachine::Impl::SetA(std::uint8_t a) {
  SetReg(regAF, static_cast<std::uint16_t>((a << 8) | (Reg(regAF) & 0xFF)));
}

// Serves one firmware entry in place of ROM code. The state checks come first, so a refused entry
// changes no register or memory; then the stack is spoiled, the call is served, its time is added
// and PC returns to the caller.
void CpcMachine::Impl::ServeTrap(std::uint16_t pc) {
  const char* name = EntryName(pc);
  // A Z80 CALL is 3 bytes long, so a return address of 0x4003 points back to a CALL at 0x4000. An
  // entry by a jump makes this only approximate.
  const std::uint16_t caller = static_cast<std::uint16_t>(PeekWord(Reg(regSP)) - 3);
  if (fromSnapshot) {
    Fail(
        "%s entered (from about 0x%04X): the machine was started from a snapshot, which holds "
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
    // Time is counted in T-states, 4 to the microsecond.
    AddTime(std::uint64_t{timing.interruptUs} * 4);
    PopPc();
    SetReg(regIFF1, 1);
    SetReg(regIFF2, 1);
    return;
  }
  // Recorded before the call is served, while the registers still hold what the program passed in.
  calls.push_back(
      {pc, Reg(regAF), Reg(regBC), Reg(regDE), Reg(regHL), ram[DriveByteAddress], tstates / 4});
  // The noise is written before the call reads its arguments, so a file name kept within 32 bytes
  // below SP would be lost.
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
  // A call that failed adds no time and does not return to the program. A file that is not found
  // is not such a failure: it returns normally with carry clear.
  if (!error.empty()) return;
  AddFirmwareTime(us);
  PopPc();
}

// Takes the ROM number in C and the free memory bounds in DE and HL. DE comes back unchanged,
// while HL drops to the new top of free memory.
void CpcMachine::Impl::KlInitBackCall() {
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
  // Must follow the noise loop, which covers this byte. A program run from another drive has to
  // set the byte again after this call, or CAS IN OPEN stops on the wrong drive.
  ram[DriveByteAddress] = 0;
  discReady = true;
  fileOpen = false;
  SetReg(regHL, DiscWorkspaceBase);
  SetReg(regAF, NoiseWord());
  SetReg(regBC, NoiseWord());
}

// Reads B characters at HL, ignoring bit 7 and spaces: "film.bk0" becomes "FILM    .BK0". A second
// dot is refused because the dot is also in the list of forbidden characters. cpcName is written
// only on success.
bool CpcMachine::Impl::NormalisedName(std::string& cpcName) {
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
  // Lengths are checked before padding, since resize would silently cut a longer name to fit.
  if (name.empty() || name.size() > 8 || extension.size() > 3) return false;
  name.resize(8, ' ');
  extension.resize(3, ' ');
  cpcName = name + "." + extension;
  return true;
}

void CpcMachine::Impl::CasInOpenCall() {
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
  // The raw name goes to the file source with only bit 7 cleared: no upper case, padding or
  // character check.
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
    // The second test catches a buffer that wraps past 0xFFFF; the highest start that passes it is
    // 0xF800.
    if ((access[a] & CpcFileLoad) == 0 || a < buffer) {
      Fail(
          "CAS IN OPEN of %s with its 2 KB buffer at 0x%04X: 0x%04X is not memory a file may be "
          "loaded into",
          cpcName.c_str(), buffer, a);
      return;
    }
  }
  std::vector<std::uint8_t> bytes;
  // A null file source counts as a missing file. The program sees carry clear and the error code
  // in A, so it can handle the case itself.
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
  // Zeroed, so a file without a header reports BC = 0 and has only its type and the buffer address
  // filled in.
  std::uint8_t header[AmsdosHeaderSize] = {};
  if (openHasHeader) {
    std::copy_n(openFile.begin(), AmsdosHeaderSize, header);
  } else {
    header[18] = HeaderlessFileType;
    header[21] = static_cast<std::uint8_t>(buffer);
    header[22] = static_cast<std::uint8_t>(buffer >> 8);
  }
  // Only the first 64 bytes reach memory; CasInDirectCall takes the length at bytes 64 to 66 from
  // openFile instead.
  std::copy_n(header, 64, &ram[HeaderCopyAddress]);
  SetA(header[18]);
  SetFlags(true);
  SetReg(regBC, static_cast<std::uint16_t>(header[24] | (header[25] << 8)));
  SetReg(regDE, static_cast<std::uint16_t>(header[21] | (header[22] << 8)));
  SetReg(regHL, HeaderCopyAddress);
  SetReg(regIX, NoiseWord());
}

// Loads the open file to HL and returns its time in microseconds. Without a header the length
// stays 0, so nothing is copied and HL returns 0. The file stays open until CAS IN CLOSE or KL
// INIT BACK.
std::uint64_t CpcMachine::Impl::CasInDirectCall() {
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
    // Relies on HasAmsdosHeader accepting only files at least as long as the header, or the
    // subtraction would wrap. Extra bytes after the stated length are ignored.
    if (length > openFile.size() - AmsdosHeaderSize) {
      Fail("CAS IN DIRECT of %s: the file holds %zu bytes behind its header, which says %zu",
           openName.c_str(), openFile.size() - AmsdosHeaderSize, length);
      return 0;
    }
  }
  const std::uint16_t to = Reg(regHL);
  for (std::size_t i = 0; i < length; ++i) {
    // Kept in 32 bits so that running past 0xFFFF is seen, not wrapped: from 0xFF00, byte 256
    // fails. Bytes before the failing one are already in memory.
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
    // Code that a load replaces loses its execute right unless it is marked CpcLoadedCode; the new
    // mark and the file name record what overwrote it.
    if ((access[a] & CpcExecute) && !(access[a] & CpcLoadedCode)) {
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

// Succeeds even when no file is open. Clearing fileOpen is what lets the next CAS IN OPEN through.
void CpcMachine::Impl::CasInCloseCall() {
  fileOpen = false;
  openFile.clear();
  SetA(Noise());
  SetFlags(true);
  SetReg(regBC, NoiseWord());
  SetReg(regDE, NoiseWord());
  SetReg(regHL, NoiseWord());
}

}  // namespace trameline
