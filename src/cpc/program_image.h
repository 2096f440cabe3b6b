#pragma once
// <dest>.BIN: the AMSDOS program that carries the glyph table, the Z80 player with its
// bank name and mode byte, and the palette to the CPC (docs/formats.md).
#include <cstdint>
#include <string>

#include "common/log_sink.h"
#include "cpc/output_set.h"

namespace trameline {

constexpr int ProgramBodySize = 2681;
constexpr std::uint16_t ProgramLoadAddress = 0x9C00;
constexpr std::uint16_t ProgramEntryAddress = 0xA400;

// Logs "Ecriture %s" and writes "<dest>.BIN" with the current glyph table into the
// run's output set. Returns the body bytes written (2681), or 0 (after logging
// "Erreur écriture %s : <reason>") when the file could not be written in full.
int WriteProgramImage(OutputSet& outputs, LogSink& log, int screenMode,
                      const std::uint8_t penInks[16]);
// The optional parts of the player a run uses besides the sound; none by default, and
// then the image is the same byte for byte as without them.
struct PlayerParts {
  bool palettes = false;  // inks per scene: 'P' records (cpc/palette_record.h)
  bool blend = false;     // blended inks: the 'B' head of bank 0 (cpc/blended_inks.h);
                          // with palettes, the head that takes 'P' records of both tables
};

// The same with the run's own 2048-byte glyph table (one learned from the clip); with
// sound, the player that plays the sound head of bank 0 (the same fields, four calls
// into the head).
int WriteProgramImage(OutputSet& outputs, LogSink& log, int screenMode,
                      const std::uint8_t penInks[16], const std::uint8_t* glyphTable,
                      bool withSound = false, const PlayerParts& parts = {});

// Writes header + data as one whole file (WriteWholeFile); returns length, or 0 when
// the file could not be written in full (no partial file is left).
int WriteAmsdosFile(const std::string& path, const std::uint8_t* data, std::uint16_t loadAddress,
                    std::uint16_t length, std::uint16_t entryAddress);

}  // namespace trameline
