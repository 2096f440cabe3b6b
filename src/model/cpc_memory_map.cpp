#include "model/cpc_memory_map.h"

namespace trameline {

std::vector<CpcMemoryRange> DefaultCpcMemoryMap() {
  constexpr std::uint8_t rw = CpcRead | CpcWrite;
  return {
      {0x0038, 0x0038, CpcRead | CpcExecute},        // the interrupt jump's opcode
      {0x0039, 0x003A, rw},                          // its address
      {0x0040, 0xA421, rw | CpcFileLoad},            // bank 0 and its 2 KB buffer
      {0x0041, 0x0076, CpcExecute | CpcLoadedCode},  // the palette head's code, in bank 0
      {0x4000, 0x7FFF, rw | CpcFileLoad},            // banks 1 to 4, in their blocks
      {0x9C00, 0xA6FF, rw},                          // program image, free bytes behind it
      {0xA400, 0xA64A, CpcExecute},                  // player code
      {0xA688, 0xA6FF, CpcExecute},                  // generated once loaded: the 'O' loop
      {0xA6FC, 0xA6FF, CpcFirmwareMemory},           // kernel's block for the disc ROM
      {0xA700, 0xA700, rw},                          // drive byte
      {0xA780, 0xA7FF, rw | CpcFirmwareMemory},      // disc ROM workspace (the header copy)
      {0xA800, 0xAFFF, rw | CpcFirmwareMemory},      // glyph table once loaded
      // Once loaded: the record buffer (0xB000..0xB7FE), an 'O' record unpacked over the
      // cell copy (kind byte at 0xB7FF, its cells at 0xB800.., its 48 zero bytes up to
      // 0xBFFF), the cell copy 0xB800..0xBFFF.
      {0xB000, 0xBEFF, rw | CpcFirmwareMemory},
      {0xBF00, 0xBFFF, rw},  // firmware stack (program runs on it)
      {0xC000, 0xFFFF, rw},  // screen
  };
}

}  // namespace trameline
