#include "model/cpc_memory_map.h"

#include <cstring>

#include "cpc/blend_head.h"
#include "cpc/blend_scenes_head.h"
#include "cpc/blended_inks.h"
#include "cpc/palette_head.h"
#include "cpc/palette_record.h"
#include "cpc/player_block.h"
#include "cpc/sound_block.h"
#include "cpc/sound_head.h"

namespace trameline {

std::vector<CpcMemoryRange> DefaultCpcMemoryMap() {
  constexpr std::uint8_t rw = CpcRead | CpcWrite;
  return {
      {0x0038, 0x0038, CpcRead | CpcExecute},    // the interrupt jump's opcode
      {0x0039, 0x003A, rw},                      // its address
      {0x0040, 0xA421, rw | CpcFileLoad},        // bank 0 and its 2 KB buffer
      {0x4000, 0x7FFF, rw | CpcFileLoad},        // banks 1 to 4, in their blocks
      {0x9C00, 0xA6FF, rw},                      // program image, free bytes behind it
      {0xA400, 0xA64A, CpcExecute},              // player code
      {0xA688, 0xA6FF, CpcExecute},              // generated once loaded: the 'O' loop
      {0xA6FC, 0xA6FF, CpcFirmwareMemory},       // kernel's block for the disc ROM
      {0xA700, 0xA700, rw},                      // drive byte
      {0xA780, 0xA7FF, rw | CpcFirmwareMemory},  // disc ROM workspace (the header copy)
      {0xA800, 0xAFFF, rw | CpcFirmwareMemory},  // glyph table once loaded
      // Once loaded: the record buffer (0xB000..0xB7FE), an 'O' record unpacked over the
      // cell copy (kind byte at 0xB7FF, its cells at 0xB800.., its 48 zero bytes up to
      // 0xBFFF), the cell copy 0xB800..0xBFFF.
      {0xB000, 0xBEFF, rw | CpcFirmwareMemory},
      {0xBF00, 0xBFFF, rw},  // firmware stack (program runs on it)
      {0xC000, 0xFFFF, rw},  // screen
  };
}

std::vector<CpcMemoryRange> SoundCpcMemoryMap(std::uint16_t headEnd) {
  std::vector<CpcMemoryRange> map = DefaultCpcMemoryMap();
  map.push_back({0x0040, static_cast<std::uint16_t>(headEnd - 1),
                 CpcExecute | CpcLoadedCode});                              // the sound head
  map.push_back({0xA701, 0xA77F, CpcRead | CpcWrite | CpcFirmwareMemory});  // the sound ring
  return map;
}

namespace {

// A player part that travels as the first record of bank 0: its code may run where the
// bank loaded it.
std::vector<CpcMemoryRange> MapWithHeadCode(int head, int headEnd) {
  std::vector<CpcMemoryRange> map = DefaultCpcMemoryMap();
  map.push_back({static_cast<std::uint16_t>(head + 1), static_cast<std::uint16_t>(headEnd - 2),
                 CpcExecute | CpcLoadedCode});
  return map;
}

}  // namespace

std::vector<CpcMemoryRange> PaletteCpcMemoryMap() {
  return MapWithHeadCode(PaletteHeadLabel::PaletteHead, PaletteHeadLabel::PaletteHeadEnd);
}

std::vector<CpcMemoryRange> BlendCpcMemoryMap(bool scenes) {
  if (scenes)
    return MapWithHeadCode(BlendScenesHeadLabel::BlendHead, BlendScenesHeadLabel::BlendHeadEnd);
  return MapWithHeadCode(BlendHeadLabel::BlendHead, BlendHeadLabel::BlendHeadEnd);
}

std::vector<CpcMemoryRange> MemoryMapForProgram(const std::vector<std::uint8_t>& programFile) {
  // The player block behind the AMSDOS header and the glyph table; its code, not the
  // fields the image writes, tells the player with sound.
  constexpr std::size_t BlockOffset = 128 + 2048;
  constexpr std::size_t CodeBytes = 587;
  if (programFile.size() >= BlockOffset + CodeBytes) {
    // The sound player, or the same with its recordOther jumping into a head with inks.
    const std::uint8_t* block = programFile.data() + BlockOffset;
    constexpr std::size_t Other = PlayerLabel::recordOther - PlayerLabel::start;
    const SoundInks inks = SoundPlayerInks(block);
    const bool sound =
        std::memcmp(block, SoundPlayerBlock, Other) == 0 &&
        (std::memcmp(block + Other, SoundPlayerBlock + Other, 3) == 0) ==
            (inks == SoundInks::None) &&
        std::memcmp(block + Other + 3, SoundPlayerBlock + Other + 3, CodeBytes - Other - 3) == 0;
    if (sound) return SoundCpcMemoryMap(SoundHeadCodeEnd(inks));
  }
  if (programFile.size() >= BlockOffset + CodeBytes &&
      PlayerTakesPalettes(programFile.data() + BlockOffset))
    return PaletteCpcMemoryMap();
  if (programFile.size() >= BlockOffset + CodeBytes &&
      PlayerTakesBlend(programFile.data() + BlockOffset))
    return BlendCpcMemoryMap(PlayerTakesBlendScenes(programFile.data() + BlockOffset));
  return DefaultCpcMemoryMap();
}

}  // namespace trameline
