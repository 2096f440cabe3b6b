#pragma once
// <dest>.SNA: the CPC 6128 as it stands when the player starts its first pass, in the
// "MV - SNA" snapshot format (version 3, 128 KB of memory, no chunks). An emulator that
// opens it plays at once, without the disc and its loading. The byte layout and the
// values written are on the formats page (docs/formats.md, "Snapshot").
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/log_sink.h"

namespace trameline {

constexpr std::size_t SnapshotHeaderSize = 256;
constexpr std::size_t SnapshotMemorySize = 128 * 1024;  // main memory, then blocks 4 to 7
constexpr std::size_t SnapshotFileSize = SnapshotHeaderSize + SnapshotMemorySize;

// Every field of the header, in the machine's own terms. The defaults are what the CPC's
// firmware leaves in the chips that the player never touches (CRTC, PSG, PPI, ROM
// selection, disc drive), so that the screen is at 0xC000, 80 bytes by 25 rows of 8 lines,
// and the sound chip is silent.
struct CpcSnapshot {
  // Z80.
  std::uint16_t af = 0, bc = 0, de = 0, hl = 0;
  std::uint16_t af2 = 0, bc2 = 0, de2 = 0, hl2 = 0;
  std::uint16_t ix = 0, iy = 0, sp = 0, pc = 0;
  std::uint8_t i = 0, r = 0;
  std::uint8_t iff1 = 0, iff2 = 0;
  std::uint8_t interruptMode = 1;

  // Gate array: selected pen, the inks of pens 0..15 and the border as hardware colour
  // numbers (0..31, the ink code without its 0x40), the mode and ROM byte as last written
  // (0x80 + ROM bits + mode), the RAM configuration as last written (0xC0, 0xC4..0xC7).
  std::uint8_t selectedPen = 0;
  std::array<std::uint8_t, 17> inks{};
  std::uint8_t multiConfiguration = 0x8D;
  std::uint8_t ramConfiguration = 0xC0;

  // CRTC: its 18 registers as the firmware programs them at power-on (50 Hz).
  std::uint8_t crtcSelected = 0;
  std::array<std::uint8_t, 18> crtc{0x3F, 0x28, 0x2E, 0x8E, 0x26, 0x00, 0x19, 0x1E, 0x00,
                                    0x07, 0x00, 0x00, 0x30, 0x00, 0xC0, 0x00, 0x00, 0x00};
  std::uint8_t romSelection = 0;  // upper ROM number last selected (BASIC)

  // PPI: port A (out), B (in: 50 Hz, Amstrad, no printer), C (out, PSG idle), control.
  std::uint8_t ppiA = 0x00, ppiB = 0x7E, ppiC = 0x00, ppiControl = 0x82;

  // PSG: every channel's tone and noise off, volumes 0; register 14 (the keyboard lines)
  // selected, reading no key.
  std::uint8_t psgSelected = 14;
  std::array<std::uint8_t, 16> psg{0, 0, 0, 0, 0, 0, 0, 0x3F, 0, 0, 0, 0, 0, 0, 0xFF, 0};

  // Version 2 and 3 fields.
  std::uint8_t cpcType = 2;                 // 0 = 464, 1 = 664, 2 = 6128
  std::uint8_t interruptNumber = 0;         // 0..5, the interrupt within the frame
  std::array<std::uint8_t, 6> multiMode{};  // Plus machines only
  std::uint8_t fddMotor = 0;                // 0 = off
  std::array<std::uint8_t, 4> fddTrack{};
  std::uint8_t printerData = 0;
  std::uint8_t crtcType = 0;  // 0 = HD6845S / UM6845
  std::uint8_t crtcHorizontalCount = 0, crtcCharacterLine = 0, crtcRasterLine = 0;
  std::uint8_t crtcAdjustCount = 0, crtcHsyncCount = 0, crtcVsyncCount = 0;
  std::uint16_t crtcFlags = 0;
  std::uint8_t gaVsyncDelay = 0;
  std::uint8_t gaLineCounter = 0;       // 0..51, scan lines since the last interrupt request
  std::uint8_t interruptRequested = 0;  // 1: a request waits for the Z80

  // 128 KB: 0x0000..0xFFFF of main memory, then the extra blocks 4, 5, 6 and 7.
  std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(SnapshotMemorySize, 0);
};

// Version 3 by default; 1 for emulators that read no other (the fields versions 2 and 3
// added are then 0, as the format leaves them unused there).
constexpr int SnapshotVersion = 3;
constexpr bool IsSnapshotVersion(int version) {
  return version >= 1 && version <= 3;
}

// The file's bytes: the 256-byte header, then the 128 KB (SnapshotFileSize in all).
std::vector<std::uint8_t> EncodeSnapshot(const CpcSnapshot& snapshot,
                                         int version = SnapshotVersion);

// Reads a snapshot of version 1, 2 or 3 with a plain 64 KB or 128 KB memory dump (a
// 64 KB one leaves the extra blocks 0); chunks behind the dump are passed over. False,
// with the reason in error, for anything else (`snapshot` then holds nothing of use).
bool DecodeSnapshot(const std::uint8_t* data, std::size_t size, CpcSnapshot& snapshot,
                    std::string& error);

// Writes the file under a unique temporary name and renames it into place once whole; false with
// the reason in error (no file of that name is left half-written).
bool WriteSnapshotFile(const std::string& path, const CpcSnapshot& snapshot, std::string& error,
                       int version = SnapshotVersion);

}  // namespace trameline
