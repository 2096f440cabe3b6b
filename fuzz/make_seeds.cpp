// Writes the seed files of the fuzz targets into the folder given: a disc image, bank
// files, a program image and a snapshot as this program writes them, so that the
// fuzzers start from real layouts instead of finding them by chance.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "coding/lz_packer.h"
#include "cpc/amsdos_header.h"
#include "cpc/blended_inks.h"
#include "cpc/cpc_snapshot.h"
#include "cpc/dsk_image.h"
#include "cpc/palette_record.h"
#include "cpc/sound_head.h"
#include "image/conversion/glyph_tables.h"
#include "image/pens.h"

using namespace trameline;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Succeeds only when every byte was taken and the close worked too, since buffered data may fail
// only at the flush. fclose stands first in the test so that the file is closed even after a short
// write. fopen creates no folders, so the path's folder must already exist.
bool Write(const std::string& path, const Bytes& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// The buffer starts at the packer's upper bound for this length and is then cut to the length Pack
// returns.
Bytes Packed(const Bytes& record) {
  Bytes out(PackedBound(static_cast<int>(record.size())));
  out.resize(
      static_cast<std::size_t>(Pack(record.data(), static_cast<int>(record.size()), out.data())));
  return out;
}

// The header's length field has 16 bits, so a body must stay under 65,536 bytes to be described
// whole.
Bytes WithHeader(const std::string& name, std::uint16_t load, std::uint16_t entry,
                 const Bytes& body) {
  Bytes file(AmsdosHeaderSize);
  BuildAmsdosHeader(file.data(), name, load, static_cast<std::uint16_t>(body.size()), entry);
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

// One record of each kind, then the end mark; the palette head first, as bank 0 of a
// run with inks per scene begins, and a blend head among them.
Bytes BankRecords() {
  Bytes o(2049, 0);
  o[0] = 'O';
  for (int i = 0; i < 2000; ++i) o[1 + i] = static_cast<std::uint8_t>(i * 7 % 251);
  Bytes palette(PaletteRecordLength);
  BuildPaletteRecord(Pens().penInks, palette.data());
  const Bytes records[] = {
      o, {'D', 4, 0, 3, 0x11, 250, 0x22}, {'I'}, {'N', 0xE8, 0x03, 2, 0, 5, 6}, palette};
  Bytes data(64);
  data.resize(static_cast<std::size_t>(BuildPaletteHead(Pens().penInks, data.data())));
  for (const Bytes& r : records) {
    const Bytes p = Packed(r);
    data.insert(data.end(), p.begin(), p.end());
  }
  Pens blended;
  blended.SetPenInks(1, 24, 25);
  std::uint8_t blend[BlendHeadLength];  // the head of a run with blended inks, as a record
  data.insert(data.end(), blend, blend + BuildBlendHead(blended, blend));
  data.insert(data.end(), {0, 0});
  return data;
}

// Bank 0 of a run with blended inks per scene: the blend head that takes 'P' records of
// both tables, the first scene's, a picture, the next scene's.
Bytes BlendSceneRecords() {
  Pens scene;
  scene.SetPenInks(0, 0, 1);
  scene.SetPenInks(1, 24, 25);
  Bytes data(BlendScenesHeadLength);
  BuildBlendHead(scene, data.data(), true);
  Bytes palette(PalettePairRecordLength);
  BuildPalettePairRecord(scene, palette.data());
  const Bytes first = Packed(palette);
  data.insert(data.end(), first.begin(), first.end());
  const Bytes picture = Packed({'D', 4, 0, 3, 0x11, 250, 0x22});
  data.insert(data.end(), picture.begin(), picture.end());
  scene.SetPenInks(1, 13, 14);
  BuildPalettePairRecord(scene, palette.data());
  const Bytes next = Packed(palette);
  data.insert(data.end(), next.begin(), next.end());
  data.insert(data.end(), {0, 0});
  return data;
}

// Bank 0 of a run with sound and blended inks per scene: the sound head with both
// tables, the first scene's 'P' of both tables, a picture, an 'S' record.
Bytes SoundBlendRecords() {
  Pens scene;
  scene.SetPenInks(1, 24, 25);
  const std::uint8_t frames[] = {0xFF, 0x8E, 0x00, 0x1C, 0x01, 0x1C,
                                 0x01, 0x03, 0x38, 0x0C, 0x0A, 0x00};
  Bytes data = BuildSoundHead(frames, sizeof frames, SoundInks::Blend, scene);
  Bytes palette(PalettePairRecordLength);
  BuildPalettePairRecord(scene, palette.data());
  for (const Bytes& r : {palette, Bytes{'D', 4, 0, 3, 0x11, 250, 0x22}, Bytes{'S', 0x20, 0x0E}}) {
    const Bytes p = Packed(r);
    data.insert(data.end(), p.begin(), p.end());
  }
  data.insert(data.end(), {0, 0});
  return data;
}

Bytes ProgramImage() {
  Bytes body(TextFont, TextFont + GlyphTableSize);
  // The size must be set before the writes below: the last one lands on 2664 + 16 = 2680, the
  // final byte.
  body.resize(2681, 0);
  body[2048 + 615] = 0x8E;  // mode byte: text mode shows as mode 2
  // One entry more than there are pens: the modulo gives the extra one pen 0's ink.
  for (int p = 0; p <= PenCount; ++p)
    body[2664 + p] = HardwareInkCodes[DefaultPenInks[p % PenCount]];
  // The entry address is the load address plus 2048.
  return WithHeader("FILM.BIN", 0x9C00, 0xA400, body);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds FOLDER\n");
    return 2;
  }
  const std::string dir = argv[1];
  const Bytes bank = BankRecords();
  const Bytes bank0 = WithHeader("FILM.BK0", 0x0040, 0, bank);
  const Bytes bank1 = WithHeader("FILM.BK1", 0x4000, 0, bank);
  const Bytes program = ProgramImage();
  Bytes disc;
  std::string error;
  if (!BuildDataDisc({{"FILM", "BIN", program}, {"FILM", "BK0", bank0}, {"FILM", "BK1", bank1}},
                     disc, error))
    return 1;
  const Bytes snapshot = EncodeSnapshot(CpcSnapshot{});
  const Bytes snapshot1 = EncodeSnapshot(CpcSnapshot{}, 1);
  bool ok = Write(dir + "/bank_file/bank0", bank0) && Write(dir + "/bank_file/bank1", bank1) &&
            Write(dir + "/bank_file/headerless", bank) &&
            Write(dir + "/bank_file/blend_scenes",
                  WithHeader("FILM.BK0", 0x0040, 0, BlendSceneRecords())) &&
            Write(dir + "/bank_file/sound_blend",
                  WithHeader("FILM.BK0", 0x0040, 0, SoundBlendRecords())) &&
            Write(dir + "/program_image/film.bin", program) &&
            Write(dir + "/amsdos_header/bank0", Bytes(bank0.begin(), bank0.begin() + 160)) &&
            Write(dir + "/amsdos_header/program", Bytes(program.begin(), program.begin() + 140)) &&
            Write(dir + "/disc_image/film.dsk", disc) &&
            Write(dir + "/snapshot/v3.sna", snapshot) && Write(dir + "/snapshot/v1.sna", snapshot1);
  return ok ? 0 : 1;
}
