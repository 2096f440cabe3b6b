#include "cli/replay_command.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli_host.h"
#include "cli/exit_status.h"
#include "cli/number_options.h"
#include "cli/screen_options.h"
#include "cli/stdout_log.h"
#include "coding/psg_chip.h"
#include "common/regular_file.h"
#include "common/wav_file.h"
#include "cpc/cpc_file_sizes.h"
#include "cpc/output_set.h"
#include "cpc/program_image_reader.h"
#include "image/blend_pairs.h"
#include "image/conversion/cell_drawing.h"
#include "image/conversion/glyph_tables.h"
#include "image/pens.h"
#include "run/converter_state.h"
#include "run/replay.h"
#include "run/run_glyphs.h"
#include "video/ffmpeg_gif_writer.h"
#include "video/ffmpeg_png_writer.h"

namespace trameline {
namespace {

constexpr int PictureWidth = WorkWidth;
constexpr int PictureHeight = 2 * WorkHeight;  // every line of the WorkImage twice
constexpr int GifImagesPerSecond = 25;         // the CPC's pace at most

struct ReplayOptions {
  std::string dest;
  std::string pngDir;
  std::string gifPath;
  std::string wavPath;
  ScreenOptions screen;
};

constexpr int WavSampleRate = 44100;

// Turns each shown image into the files asked for; one set of buffers for the replay.
class ReplayPictures {
 public:
  // glyphTable: the table the cells are drawn with (modes 2 and text), kept by the caller.
  // palettes: the run changes its inks by scene, so the GIF's colours are the 27 inks;
  // with blended inks (blend), the 216 colours any pair of them shows.
  ReplayPictures(ConverterState& state, const ReplayOptions& o, const std::uint8_t* glyphTable,
                 bool palettes, bool blend)
      : state_(state),
        options_(o),
        glyphTable_(glyphTable),
        rgb_(PictureWidth * PictureHeight * 3),
        indices_(o.gifPath.empty() ? 0 : PictureWidth * PictureHeight) {
    penCount_ = PensOfMode(state.settings.screenMode);
    for (int k = 0; k < penCount_; ++k) palette_[k] = state.pens.penRgb[k];
    if (palettes && blend) {
      InkPair pairs[MaxBlendPairs];
      penCount_ = BlendPairs(100, pairs);
      for (int k = 0; k < penCount_; ++k) palette_[k] = BlendedInkRgb(pairs[k].a, pairs[k].b);
    } else if (palettes) {
      penCount_ = InkCount;
      for (int k = 0; k < InkCount; ++k) palette_[k] = InkRgb[k];
    }
    name_.reserve(o.pngDir.size() + 32);
  }

  // True when no GIF was begun, so a replay without --gif or without images does not count as a
  // failure.
  bool CloseGif() { return !gifOpen_ || gif_.Close(); }
  bool failed() const { return failed_; }
  int written() const { return written_; }

  void Show() {
    // After a failure the remaining calls do nothing, so only the first error is printed.
    if (failed_) return;
    // A run's learned table is drawn in every mode; otherwise the mode's own way.
    if (state_.glyphs.learned) {
      DrawScreen(state_, state_.workImage->bits);
    } else {
      DrawCells(state_.workImage->bits, state_.currentFrame.data(), state_.settings.screenMode,
                state_.pens, glyphTable_);
    }
    // Counted before the PNG is named, so the first picture is image00001.png.
    ++written_;
    if (!options_.pngDir.empty() && !WritePngImage()) Fail("cannot write " + name_);
    // The GIF is begun with its first image, so that a replay with nothing to show
    // leaves no file behind.
    if (!failed_ && !options_.gifPath.empty() && !gifOpen_) {
      gifOpen_ = gif_.Open(options_.gifPath, PictureWidth, PictureHeight, palette_, penCount_,
                           GifImagesPerSecond);
      if (!gifOpen_) Fail("cannot write '" + options_.gifPath + "'");
    }
    // A frame that fails leaves gifOpen_ set, so CloseGif still closes the writer.
    if (gifOpen_ && !failed_ && !AddGifImage()) Fail("cannot write '" + options_.gifPath + "'");
  }

 private:
  void Fail(const std::string& why) {
    std::fprintf(stderr, "trameline replay: %s\n", why.c_str());
    failed_ = true;
    state_.stopRequested = true;
  }

  bool WritePngImage() {
    const std::uint8_t* bits = state_.workImage->bits;
    for (int y = 0; y < WorkHeight; ++y) {
      const std::uint8_t* pixel = bits + PixelOffset(0, y);
      std::uint8_t* line = &rgb_[static_cast<std::size_t>(2 * y) * PictureWidth * 3];
      for (int x = 0; x < WorkWidth; ++x, pixel += 4) {
        // The WorkImage keeps 4 bytes a pixel with blue first, while the PNG rows take red first
        // and 3 bytes.
        line[3 * x] = pixel[2];
        line[3 * x + 1] = pixel[1];
        line[3 * x + 2] = pixel[0];
      }
      std::copy(line, line + PictureWidth * 3, line + PictureWidth * 3);
    }
    char file[32];
    std::snprintf(file, sizeof file, "/image%05d.png", written_);
    name_ = options_.pngDir;
    name_ += file;
    return WritePng(name_, rgb_.data(), PictureWidth, PictureHeight);
  }

  // The pictures hold only the pens' colours, so each pixel maps back to its pen.
  bool AddGifImage() {
    const std::uint8_t* bits = state_.workImage->bits;
    for (int y = 0; y < WorkHeight; ++y) {
      const std::uint8_t* pixel = bits + PixelOffset(0, y);
      std::uint8_t* line = &indices_[static_cast<std::size_t>(2 * y) * PictureWidth];
      // The pen found is kept from one pixel to the next, so a run of one colour costs a single
      // comparison per pixel and the palette is searched only where the colour changes.
      int pen = 0;
      for (int x = 0; x < WorkWidth; ++x, pixel += 4) {
        const std::uint32_t rgb = static_cast<std::uint32_t>(pixel[2]) << 16 |
                                  static_cast<std::uint32_t>(pixel[1]) << 8 | pixel[0];
        if (palette_[pen] != rgb) {
          // The search stops at penCount_ - 1 even without a match, which keeps each index inside
          // the palette given to the GIF.
          pen = 0;
          while (pen < penCount_ - 1 && palette_[pen] != rgb) ++pen;
        }
        line[x] = static_cast<std::uint8_t>(pen);
      }
      std::copy(line, line + PictureWidth, line + PictureWidth);
    }
    return gif_.AddFrame(indices_.data());
  }

  ConverterState& state_;
  const ReplayOptions& options_;
  const std::uint8_t* glyphTable_;
  std::vector<std::uint8_t> rgb_;
  std::vector<std::uint8_t> indices_;
  std::uint32_t palette_[MaxBlendPairs] = {};  // the GIF's colours (at most 256)
  int penCount_ = 16;
  GifWriter gif_;
  bool gifOpen_ = false;
  bool failed_ = false;
  int written_ = 0;
  std::string name_;
};

// The screen mode, the pens and the glyph table: those given on the command line, the
// others as DEST.BIN says (the run's own), else the defaults. Returns what is wrong
// with DEST.BIN when it could not be taken, for a note.
std::string ChooseScreen(const ReplayOptions& o, ConverterState& state, std::uint8_t* glyphTable,
                         bool* palettes, bool* blend) {
  const bool modeGiven = o.screen.modeOption && o.screen.modeOption->count() > 0;
  const bool pensGiven = o.screen.pensOption && o.screen.pensOption->count() > 0;
  state.settings.screenMode = o.screen.screenMode;
  state.pens = o.screen.pens;
  SelectGlyphTable(o.screen.screenMode);
  std::memcpy(glyphTable, CurrentGlyphTable(), GlyphTableSize);
  if (modeGiven && pensGiven) return "";

  auto info = std::make_unique<ProgramImageInfo>();
  const std::string problem = ReadRunScreen(o.dest, *info);
  if (!problem.empty()) {
    return problem + "; drawn with " +
           (modeGiven   ? "the default pens"
            : pensGiven ? "mode 0"
                        : "mode 0 and the default pens");
  }
  if (!modeGiven) {
    state.settings.screenMode = info->screenMode;
    SelectGlyphTable(info->screenMode);
    std::memcpy(glyphTable, info->glyphTable, GlyphTableSize);
  }
  if (!pensGiven)
    for (int k = 0; k < PenCount; ++k) state.pens.SetPenInk(k, info->penInks[k]);
  *palettes = info->palettes;
  *blend = info->blend;
  return "";
}

int RunReplay(const ReplayOptions& o) {
  if (HalfPlacedSet(o.dest)) {
    std::fprintf(stderr, "trameline replay: %s\n", HalfPlacedText(o.dest).c_str());
    return ExitNothingMade;
  }
  if (!o.pngDir.empty()) {
    // The picture folder is the command's own output: it is made when missing.
    std::error_code ec;
    std::filesystem::create_directories(o.pngDir, ec);
    if (!std::filesystem::is_directory(o.pngDir, ec)) {
      std::fprintf(stderr, "trameline replay: cannot make the folder '%s'\n", o.pngDir.c_str());
      return ExitRefusedOrUnwritten;
    }
  }
  auto state = std::make_unique<ConverterState>();
  auto work = std::make_unique<WorkImage>();
  state->workImage = work.get();
  auto glyphTable = std::make_unique<std::uint8_t[]>(GlyphTableSize);
  bool palettes = false, blend = false;
  const std::string programNote = ChooseScreen(o, *state, glyphTable.get(), &palettes, &blend);

  ReplayPictures pictures(*state, o, glyphTable.get(), palettes, blend);
  CliHost host(*state);
  host.SetControlText(IdDestEdit, o.dest);
  host.SetPreview([&pictures] { pictures.Show(); });
  int images = 0;
  ReplayReport report;
  {
    InterruptStop interrupt;
    images = ReplayBanks(*state, host, &report);
  }
  const bool gifOk = pictures.CloseGif();
  if (!programNote.empty() && images > 0)
    std::fprintf(stderr, "trameline replay: %s\n", programNote.c_str());
  for (const std::string& line : report.damaged)
    std::fprintf(stderr, "trameline replay: %s\n", line.c_str());
  if (report.banksBeyondLast) {
    std::fprintf(stderr,
                 "trameline replay: %s.BK%d and above are not played: a run writes banks 0 to "
                 "%d only\n",
                 o.dest.c_str(), HighestBankNumber + 1, HighestBankNumber);
  }
  if (pictures.failed() || !gifOk) {
    if (!gifOk && !pictures.failed()) {
      std::fprintf(stderr, "trameline replay: cannot write '%s'\n", o.gifPath.c_str());
    }
    return ExitRefusedOrUnwritten;
  }
  if (images == 0 && report.banksPlayed == 0 && report.damaged.empty()) {
    std::fprintf(stderr, "trameline replay: no bank file %s.BK0 ... %s.BK%d to play\n",
                 o.dest.c_str(), o.dest.c_str(), HighestBankNumber);
    return ExitNothingMade;
  }
  if (images == 0 && report.damaged.empty()) {
    std::fprintf(stderr, "trameline replay: the bank files of %s hold no image\n", o.dest.c_str());
    return ExitNothingMade;
  }
  if (!o.wavPath.empty()) {
    if (report.sound.empty()) {
      std::fprintf(stderr,
                   "trameline replay: the banks of %s hold no sound (a run without --sound)\n",
                   o.dest.c_str());
      return ExitNothingMade;
    }
    const std::vector<std::int16_t> samples = RenderPsgFrames(report.sound, WavSampleRate);
    const std::vector<std::uint8_t> wav =
        WavFileBytes(samples.data(), samples.size(), WavSampleRate);
    std::string reason;
    if (!WriteWholeFile(o.wavPath, {wav}, reason)) {
      std::fprintf(stderr, "trameline replay: cannot write '%s': %s\n", o.wavPath.c_str(),
                   reason.c_str());
      return ExitRefusedOrUnwritten;
    }
  }
  std::printf("%d images", images);
  if (!o.pngDir.empty()) std::printf(" in %s", o.pngDir.c_str());
  if (!o.gifPath.empty() && images > 0)
    std::printf("%s%s", o.pngDir.empty() ? " in " : " and ", o.gifPath.c_str());
  if (!o.wavPath.empty())
    std::printf(" and %.2f s of sound in %s", report.sound.size() * 0.02, o.wavPath.c_str());
  std::printf("\n");
  return report.damaged.empty() ? ExitSuccess : ExitNothingMade;
}

}  // namespace

void RegisterReplayCommand(CLI::App& app, int& exitStatus) {
  CLI::App* replay = app.add_subcommand(
      "replay", "Play the banks DEST.BK0, DEST.BK1, ... and write every image as pictures");
  auto o = std::make_shared<ReplayOptions>();
  AddDestOption(*replay, o->dest, "Base name of an earlier conversion");
  replay->add_option("--png", o->pngDir,
                     "Folder for one 640x400 PNG per image (made when missing)");
  replay->add_option("--gif", o->gifPath, "Animated GIF of the replay, 25 images a second");
  replay->add_option("--wav", o->wavPath,
                     "WAV file of the sound of a run with --sound, one pass, as the CPC's sound "
                     "chip plays it");
  AddScreenOptions(*replay, o->screen);
  // Without them the run's own mode and pens are read from DEST.BIN.
  o->screen.modeOption->default_str("as DEST.BIN");
  o->screen.pensOption->description(
      "Ink (0..26) of each of the 16 pens, comma-separated, pen 0 "
      "first (default: as DEST.BIN says)");
  replay->callback([o, &exitStatus] {
    if (o->pngDir.empty() && o->gifPath.empty() && o->wavPath.empty()) {
      throw CLI::ValidationError("replay", "give --png DIR, --gif FILE and/or --wav FILE");
    }
    // As sna and dsk: standard output that cannot be written (a closed pipe) does not
    // end the command; standard error and the status say the log was lost.
    StdoutLog log;
    exitStatus = RunReplay(*o);
    log.FlushStdout();
    if (log.lost()) {
      std::fprintf(stderr, "%s\n", log.LossText("trameline replay").c_str());
      if (exitStatus == ExitSuccess) exitStatus = ExitRefusedOrUnwritten;
    }
  });
}

}  // namespace trameline
