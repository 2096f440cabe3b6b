#include "cpc/program_image_reader.h"

#include <cstdio>
#include <cstring>

#include "cpc/amsdos_header.h"
#include "cpc/blended_inks.h"
#include "cpc/cpc_file_sizes.h"
#include "cpc/palette_record.h"
#include "cpc/program_image.h"
#include "cpc/sound_head.h"

namespace trameline {
namespace {

// The player's fields stay at fixed offsets (program_image.cpp checks them against
// the assembled player): the mode byte is its byte 615, the inks follow it.
constexpr std::size_t BodyOffset = AmsdosHeaderSize;
constexpr std::size_t ModeByteAt = BodyOffset + GlyphTableSize + 615;
constexpr std::size_t InkAreaAt = ModeByteAt + 1;
static_assert(InkAreaAt + PenCount + 1 == ProgramImageFileSize);

int Le16(const std::uint8_t* p) {
  return p[0] | (p[1] << 8);
}

// The ink whose gate-array code this is, or -1. Five colours have a second code
// (0x41, 0x48, 0x49, 0x50, 0x51), which the gate array shows alike.
int InkOfCode(std::uint8_t code) {
  for (int ink = 0; ink < InkCount; ++ink)
    if (HardwareInkCodes[ink] == code) return ink;
  constexpr std::uint8_t SecondCodes[][2] = {
      {0x41, 0x40}, {0x48, 0x45}, {0x49, 0x43}, {0x50, 0x44}, {0x51, 0x42}};
  for (const auto& pair : SecondCodes)
    if (pair[0] == code) return InkOfCode(pair[1]);
  return -1;
}

}  // namespace

std::string ReadProgramImage(const std::uint8_t* file, std::size_t size, ProgramImageInfo& info) {
  if (size != ProgramImageFileSize)
    return "not a program image of this program: " + std::to_string(size) + " bytes instead of " +
           std::to_string(ProgramImageFileSize);
  if (!HasAmsdosHeader(file, size)) return "its AMSDOS header is damaged (wrong checksum)";
  if (Le16(file + 21) != ProgramLoadAddress || Le16(file + 26) != ProgramEntryAddress ||
      Le16(file + 24) != ProgramBodySize)
    return "its header gives another load address, entry or length than a program image's";
  const std::uint8_t modeByte = file[ModeByteAt];
  // 0x8C with both ROMs off; the low bits are mode 0, 1 or 2 (3 is never written).
  if ((modeByte & 0xFC) != 0x8C || (modeByte & 3) == 3) return "its mode byte is damaged";
  std::uint8_t inks[PenCount];
  for (int p = 0; p < PenCount; ++p) {
    const int ink = InkOfCode(file[InkAreaAt + p]);
    if (ink < 0) {
      char text[64];
      std::snprintf(text, sizeof text, "the ink code of pen %d (0x%02X) is damaged", p,
                    file[InkAreaAt + p]);
      return text;
    }
    inks[p] = static_cast<std::uint8_t>(ink);
  }
  const std::uint8_t* table = file + BodyOffset;
  int mode = modeByte & 3;
  // Mode 2 and the text mode share the mode byte; the glyph table tells them apart.
  if (mode == 2 && std::memcmp(table, TextFont, GlyphTableSize) == 0) mode = 3;
  info.screenMode = mode;
  std::memcpy(info.penInks, inks, sizeof inks);
  std::memcpy(info.glyphTable, table, GlyphTableSize);
  const std::uint8_t* block = file + BodyOffset + GlyphTableSize;
  const SoundInks soundInks = SoundPlayerInks(block);
  info.palettes =
      PlayerTakesPalettes(block) || PlayerTakesBlendScenes(block) || soundInks != SoundInks::None;
  info.blend = PlayerTakesBlend(block) || soundInks == SoundInks::Blend;
  return "";
}

}  // namespace trameline
