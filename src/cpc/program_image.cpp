#include "cpc/program_image.h"

#include <cstring>

#include "cpc/amsdos_header.h"
#include "cpc/blended_inks.h"
#include "cpc/palette_record.h"
#include "cpc/player_block.h"
#include "cpc/sound_block.h"
#include "cpc/sound_head.h"
#include "image/conversion/glyph_tables.h"
#include "image/pens.h"

namespace trameline {
namespace {

constexpr int PlayerBodyOffset = GlyphTableSize;                       // 2048
constexpr int InkAreaBodyOffset = PlayerBodyOffset + PlayerBlockSize;  // 2664
constexpr int InkAreaSize = PenCount + 1;                              // pens, then the border
static_assert(InkAreaBodyOffset + InkAreaSize == ProgramBodySize);
static_assert(PlayerLabel::BankFileName - ProgramEntryAddress == 587);
static_assert(PlayerLabel::ModeByte - ProgramEntryAddress == 615);
static_assert(PlayerLabel::PlayerEnd == ProgramLoadAddress + InkAreaBodyOffset,
              "the player reads the InkArea right behind its ModeByte");

// Player labels are CPC addresses. The body loads at 0x9C00 and the player follows 2048 bytes of
// glyphs, so it starts at 0xA400, the entry address; subtracting that turns a label into an index
// into the copied block.
constexpr int BankNameOffset = PlayerLabel::BankFileName - ProgramEntryAddress;
constexpr int ModeByteOffset = PlayerLabel::ModeByte - ProgramEntryAddress;

std::string Format(const char* pattern, const std::string& text) {
  std::string line = pattern;
  const auto at = line.find("%s");
  if (at != std::string::npos) line.replace(at, 2, text);
  return line;
}

}  // namespace

int WriteProgramImage(OutputSet& outputs, LogSink& log, int screenMode,
                      const std::uint8_t penInks[16]) {
  return WriteProgramImage(outputs, log, screenMode, penInks, CurrentGlyphTable());
}

int WriteProgramImage(OutputSet& outputs, LogSink& log, int screenMode,
                      const std::uint8_t penInks[16], const std::uint8_t* glyphTable,
                      bool withSound, const PlayerParts& parts) {
  const std::string& destPath = outputs.destPath();
  const std::string imageName = outputs.FinalPath("BIN");
  if (screenMode < 0 || screenMode > 3) {
    log.AddLogLine("Erreur écriture " + imageName + " : mode écran " + std::to_string(screenMode) +
                   " inconnu");
    return 0;
  }
  for (int p = 0; p < PenCount; ++p) {
    if (penInks[p] >= InkCount) {
      log.AddLogLine("Erreur écriture " + imageName + " : encre " + std::to_string(penInks[p]) +
                     " inconnue (crayon " + std::to_string(p) + ")");
      return 0;
    }
  }

  std::uint8_t body[ProgramBodySize];
  std::memcpy(body, glyphTable, GlyphTableSize);
  std::uint8_t* player = body + PlayerBodyOffset;
  std::memcpy(player, withSound ? SoundPlayerBlock : PlayerBlock, PlayerBlockSize);
  // The player's own bank name: the destination's last component, a-z upper-cased; the
  // ".BK0" behind it stays (the player counts its digit up on the CPC).
  CpcBankName(destPath, reinterpret_cast<char*>(player + BankNameOffset));
  // 0x8C: both ROMs off; the low bits select the mode (text mode shows as mode 2).
  player[ModeByteOffset] = static_cast<std::uint8_t>(0x8C | (screenMode == 3 ? 2 : screenMode));
  // Blended inks per scene: the blend head takes the 'P' records of both tables. With
  // sound, the sound head holds the code for both options.
  if (withSound)
    PatchSoundPlayerForInks(player, parts.blend      ? SoundInks::Blend
                                    : parts.palettes ? SoundInks::Scenes
                                                     : SoundInks::None);
  else if (parts.blend)
    PatchPlayerForBlend(player, parts.palettes);
  else if (parts.palettes)
    PatchPlayerForPalettes(player);
  std::uint8_t* inkArea = body + InkAreaBodyOffset;
  for (int p = 0; p < PenCount; ++p) inkArea[p] = HardwareInkCodes[penInks[p]];
  inkArea[PenCount] = inkArea[0];  // the border shows pen 0's colour

  log.AddLogLine(Format("Ecriture %s", imageName));
  std::uint8_t header[AmsdosHeaderSize];
  BuildAmsdosHeader(header, imageName, ProgramLoadAddress, ProgramBodySize, ProgramEntryAddress);
  if (!outputs.Write("BIN", {header, body}, log, false)) return 0;
  return ProgramBodySize;
}

int WriteAmsdosFile(const std::string& path, const std::uint8_t* data, std::uint16_t loadAddress,
                    std::uint16_t length, std::uint16_t entryAddress) {
  std::uint8_t header[AmsdosHeaderSize];
  BuildAmsdosHeader(header, path, loadAddress, length, entryAddress);
  std::string reason;
  // data must point to at least length bytes; the span does not check it.
  if (!WriteWholeFile(path, {header, std::span<const std::uint8_t>(data, length)}, reason))
    return 0;
  return length;
}

}  // namespace trameline
