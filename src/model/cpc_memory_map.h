#pragma once
// What a program running on the model may do with each address (as the Z80 sees it,
// whatever the RAM configuration). Anything not granted stops the model with an error.
#include <cstdint>
#include <vector>

namespace trameline {

enum CpcAccess : std::uint8_t {
  CpcRead = 1,
  CpcWrite = 2,
  CpcExecute = 4,         // opcode fetches
  CpcFirmwareMemory = 8,  // the firmware's: writing it is an error once the firmware runs again
  CpcFileLoad = 16,       // the disc system may load a file (and put its 2 KB buffer) here
  CpcLoadedCode = 32,     // code that a loaded file brings (the sound head, the palette
                          // head): loading it is no fault
};                        // (bits 0x40 and 0x80 are the model's own)

struct CpcMemoryRange {
  std::uint16_t first;
  std::uint16_t last;   // inclusive
  std::uint8_t access;  // CpcAccess bits; ranges that overlap add up
};

// What the player may touch: the interrupt jump's address bytes, bank 0 and the bank
// window, the program image and the free bytes behind it, the drive byte, the glyph
// table and record buffer (firmware memory while the banks load), the cell copy and the
// firmware stack, the screen; code runs in the player block, in the 'O' loop it writes
// behind the program image once the banks are loaded, and at the interrupt jump.
std::vector<CpcMemoryRange> DefaultCpcMemoryMap();

// For a run with sound, also: code in the sound head at the start of bank 0 (0x0040 up to
// headEnd) and the sound ring 0xA700..0xA7FF (the disc ROM's workspace while loading).
std::vector<CpcMemoryRange> SoundCpcMemoryMap(std::uint16_t headEnd);
// For a run with inks per scene, also: the code of the palette head at the start of
// bank 0 (0x0041..0x0076).
std::vector<CpcMemoryRange> PaletteCpcMemoryMap();
// The default map and the blend head's code in bank 0 (0x0041..0x00D0, CpcLoadedCode;
// with inks per scene, `scenes`, its longer head's 0x0041..0x0106).
std::vector<CpcMemoryRange> BlendCpcMemoryMap(bool scenes = false);
// The map for the player a program image (<dest>.BIN, header included) carries.
std::vector<CpcMemoryRange> MemoryMapForProgram(const std::vector<std::uint8_t>& programFile);

}  // namespace trameline
