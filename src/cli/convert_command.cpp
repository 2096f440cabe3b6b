/*
 * Turns the options of the convert command into the settings and control values a run reads, runs
 * the conversion and reports it on standard error, leaving standard output to the log. The parser
 * fills one shared ConvertOptions; the command's callback checks the options against each other,
 * then RunConvert does the work. There the order matters: the refusal checks come first, the
 * controls are set before the automatic pens are chosen, and those are in place before the run
 * starts. The exit status is built up from the outcome, the timing report and the state of the
 * log.
 */
#include "cli/convert_command.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "cli/cli_host.h"
#include "cli/decoder_watchdog.h"
#include "cli/exit_status.h"
#include "cli/number_options.h"
#include "cli/picture_options.h"
#include "cli/play_command.h"
#include "cli/progress_bar.h"
#include "cli/scene_pens.h"
#include "cli/screen_options.h"
#include "cpc/cpc_file_sizes.h"
#include "image/conversion/glyph_tables.h"
#include "model/snapshot_source.h"
#include "run/clip_inks.h"
#include "run/conversion_driver.h"
#include "run/converter_state.h"
#include "run/run_checks.h"
#include "run/run_status.h"
#include "video/ffmpeg_video_input.h"

namespace trameline {
namespace {

// The parser writes into these fields by reference, so the object must stay at one address and
// outlive the parse. The initial values are what a run gets when an option is left out.
struct ConvertOptions {
  std::string source;
  std::string dest;
  ScreenOptions screen;
  PictureOptions picture;
  int first = 0;
  int last = 0;
  bool useN = false;
  bool lossy = false;
  bool semiGraphics = false;
  bool noAutoStop = false;
  bool noDsk = false;
  GlyphChoice glyphs = GlyphChoice::Rule;
  bool force = false;
  double rate = 0;  // 0: --rate source
  bool sync = false;
  bool fit = false;
  bool sound = false;
  bool report = false;
  // The option pointers are kept for their count(), which tells an option that was given from one
  // left at its default: --first 0 and no --first both leave first at 0.
  CLI::Option* rateOption = nullptr;
  bool noSna = false;
  int snaVersion = 3;
  CLI::Option* firstOption = nullptr;
  CLI::Option* lastOption = nullptr;
};

constexpr double CpcRecordRate = 25;  // the player shows a record 40 ms at least

// "source", or records a second from 1 to 25 ("12.5" or "12,5"); "" when good, else why.
std::string ParseRecordRate(const std::string& text, double& rate) {
  if (text == "source") {
    rate = 0;
    return "";
  }
  // from_chars takes only a point as the decimal sign, whatever the locale, so "12,5" is read as
  // "12.5". A text with two separators, such as "1,2.5", becomes "1.2.5" and is refused below
  // because the parse stops before its end.
  std::string number = text;
  for (char& c : number)
    if (c == ',') c = '.';
  double value = 0;
  const char* end = number.data() + number.size();
  const auto result = std::from_chars(number.data(), end, value);
  // The end pointer must be reached, or "25fps" would pass as 25; isfinite is needed because
  // from_chars also accepts "inf" and "nan".
  if (number.empty() || result.ec != std::errc() || result.ptr != end || !std::isfinite(value))
    return "--rate wants 'source' or records a second from 1 to 25, such as 25 or 12.5";
  if (value < 1 || value > CpcRecordRate)
    return "--rate must lie between 1 and 25 records a second (the CPC shows 25 at most)";
  // Written only once the value has passed every check, so a refused text leaves the caller's rate
  // as it was.
  rate = value;
  return "";
}

// Without --rate, a source that does not run at 25 frames a second plays at another
// speed on the CPC, which shows one record per source frame, 25 a second at most.
void NoteSourceSpeed(double frameRate) {
  // A rate of zero or less gives no speed to compare. The tolerance lets 24.995 pass as 25, while
  // 23.976 still gets the note.
  if (frameRate <= 0 || std::fabs(frameRate - CpcRecordRate) < 0.01) return;
  // A source at 50 gives a factor of 2 and plays 2.00 times slower; one at 12.5 gives 0.5, shown
  // as its inverse, 2.00 times faster, with --rate 12.5 proposed.
  const double factor = frameRate / CpcRecordRate;
  if (factor > 1) {
    std::fprintf(stderr,
                 "trameline convert: the source runs at %.3g frames a second and the CPC shows "
                 "one record per frame, 25 a second at most: it plays %.2f times slower than "
                 "the source; --rate 25 (or lower) keeps the source's speed\n",
                 frameRate, factor);
  } else {
    std::fprintf(stderr,
                 "trameline convert: the source runs at %.3g frames a second and the CPC shows "
                 "one record per frame, 25 a second: it plays %.2f times faster than the "
                 "source; --rate %.3g keeps the source's speed\n",
                 frameRate, 1 / factor, frameRate);
  }
}

// SIGINT takes the default branch, so it is named by the key that sends it.
const char* SignalName(int signal) {
  switch (signal) {
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "Ctrl-C";
  }
}

// What the status sentence does not say, on standard error, and the exit status: 3 when
// the run was refused or a file could not be written (the earlier files are kept), 1
// when no frame was converted.
int ReportOutcome(const RunOutcome& outcome, int signal) {
  // The failures come first and each returns, so that the notes further down are printed only for
  // a run that left its files. This one adds no text because the status sentence has already been
  // printed by the caller.
  if (outcome.refused || outcome.writeFailed) return ExitRefusedOrUnwritten;
  if (outcome.outOfMemory) {
    std::fprintf(stderr,
                 "trameline convert: not enough memory to decode the video: the earlier files "
                 "are kept\n");
    return ExitNothingMade;
  }
  if (outcome.framesConverted == 0) {
    std::fprintf(stderr, "trameline convert: no frame was converted: the earlier files are kept\n");
    return ExitNothingMade;
  }
  // Frames can count as converted although none was decoded, since an unread frame repeats the
  // picture before it; the test for zero converted frames does not catch that case.
  if (outcome.nothingDecoded) {
    std::fprintf(stderr,
                 "trameline convert: not one of the %d frames could be decoded: the earlier "
                 "files are kept\n",
                 outcome.framesUndecoded);
    return ExitNothingMade;
  }
  // From here on the notes do not exclude each other: a run can be both stopped by a signal and
  // short of decoded frames. None of them changes the status, so an interrupted run whose files
  // are complete still counts as a success.
  if (signal != 0) {
    std::fprintf(stderr,
                 "trameline convert: stopped by %s after %d frames; the files written are "
                 "complete\n",
                 SignalName(signal), outcome.framesConverted);
  }
  if (outcome.autoStopped) {
    std::fprintf(stderr,
                 "trameline convert: the CPC's memory is full after %d of %d frames (--fit plans "
                 "the whole range into it)\n",
                 outcome.framesConverted, outcome.framesInRange);
  }
  // The fill percentage is given only when the whole range fits; otherwise the useful figure is
  // how many seconds of it the memory holds.
  if (outcome.fitted) {
    if (outcome.fitWhole) {
      std::fprintf(stderr,
                   "trameline convert: --fit: the CPC plays the whole range, %.1f s, in %d%% of "
                   "its memory; expected mean delta E %.1f as the viewer sees it\n",
                   outcome.fitSeconds, outcome.fitFillPercent, outcome.fitExpectedDeltaE);
    } else {
      std::fprintf(stderr,
                   "trameline convert: --fit: the CPC's memory holds %.1f s of the range even "
                   "with every picture held; expected mean delta E %.1f over them\n",
                   outcome.fitSeconds, outcome.fitExpectedDeltaE);
    }
  }
  if (outcome.lastBankReached) {
    std::fprintf(stderr,
                 "trameline convert: stopped at bank %d after %d of %d frames: the replay "
                 "reads no bank past it\n",
                 HighestBankNumber, outcome.framesConverted, outcome.framesInRange);
  }
  if (outcome.framesUndecoded > 0) {
    std::fprintf(stderr,
                 "trameline convert: the source promised %d frames but %d of them could not be "
                 "read (the picture before each was converted again)\n",
                 outcome.framesInRange, outcome.framesUndecoded);
  }
  return ExitSuccess;
}

// --pens auto: the inks that fit the clip, chosen on a sample of the range and said
// on standard error before the run starts; the run then uses them as given pens. With
// --glyphs learned they are chosen for the learned table, which can show any pen in
// any pixel.
void ChooseAutoPens(const ConvertOptions& o, ConverterState& state, Host& host,
                    VideoLibrary& video) {
  // The range is read back from the host's controls, so those must be set before this call. The
  // pens given on the command line go in as the current ones.
  const ClipInksRequest request{.sourcePath = o.source,
                                .settings = state.settings,
                                .range = FrameRangeOfHost(host),
                                .semiGraphics = o.semiGraphics,
                                .glyphs = o.glyphs,
                                .current = state.pens,
                                .blend = o.screen.blend,
                                .blendLimit = o.screen.blendLimit};
  // With scenes the choice is handed over entirely, state included, and the single choice for the
  // clip below is not made.
  if (o.screen.scenes) {
    ChooseScenePens(video, request, state, "trameline convert");
    return;
  }
  const ClipInks inks = ChooseClipInks(video, request);
  // A failed sample is not an error of the command: the pens are left untouched and the run goes
  // on with them.
  if (!inks.sampled) {
    std::fprintf(stderr, inks.outOfMemory
                             ? "trameline convert: --pens auto: not enough memory for the sample; "
                               "the pens stay as given\n"
                             : "trameline convert: --pens auto: no frame of the range could be "
                               "read; the pens stay as given\n");
    return;
  }
  // Both ink lists of each pen are set together, and the message below prints them from the state,
  // so it shows what the run will use.
  for (int k = 0; k < PenCount; ++k)
    state.pens.SetPenInks(k, inks.choice.penInks[k], inks.choice.penInksB[k]);
  std::fprintf(stderr,
               "trameline convert: --pens auto chose %s (mean delta E %.2f over %d picture%s; "
               "%.2f with the default pens%s)\n",
               InkListText(state.pens.penInks, state.pens.penInksB).c_str(), inks.choice.meanDeltaE,
               inks.pictures, inks.pictures == 1 ? "" : "s", inks.choice.defaultDeltaE,
               inks.choice.defaultsKept ? ", kept" : "");
}

// Carries out one conversion and returns its exit status. It owns the video library, the state and
// the host for the whole run, and may throw, which RunCommandLine handles.
int RunConvert(const ConvertOptions& o) {
  std::unique_ptr<VideoLibrary> video = MakeFfmpegVideoLibrary();
  // The same checks as the window's before "Démarrer": nothing is read or written.
  const std::string refusal = CheckBeforeRun(o.source, o.dest, *video);
  if (!refusal.empty()) {
    // An outcome is made up for the refusal so that it is worded by the same function as that of a
    // run that took place.
    RunOutcome refused;
    refused.refused = true;
    refused.failure = refusal;
    std::fprintf(stderr, "%s\n", RunStatusSentence(refused).c_str());
    return ExitRefusedOrUnwritten;
  }
  auto state = std::make_unique<ConverterState>();
  auto work = std::make_unique<WorkImage>();
  // The state holds a plain pointer; the image belongs to this function and is released when it
  // returns.
  state->workImage = work.get();
  ConversionSettings& s = state->settings;
  ApplyPictureOptions(o.picture, s);
  s.screenMode = o.screen.screenMode;
  s.recordRate = o.rate;
  s.keepTime = o.sync;
  s.sound = o.sound;
  state->pens = o.screen.pens;
  // Done before the pens are chosen and the run starts, and after the screen mode is known, as the
  // table depends on it.
  SelectGlyphTable(s.screenMode);

  CliHost host(*state);
  host.SetControlText(IdSourceEdit, o.source);
  host.SetControlText(IdDestEdit, o.dest);
  // One bound is enough to turn the automatic range off, and the other is then filled in: --last
  // 99 alone gives 0 to 99, and --first 100 alone gives 100 to 2147483647, the largest int.
  const bool range = o.firstOption->count() > 0 || o.lastOption->count() > 0;
  host.SetTick(IdAutoDetectCheck, !range);
  host.SetControlText(IdFirstFrameEdit, std::to_string(o.firstOption->count() ? o.first : 0));
  // Without --last the range runs to the end of every stream.
  host.SetControlText(IdLastFrameEdit,
                      o.lastOption->count() ? std::to_string(o.last) : std::string("2147483647"));
  host.SetTick(IdShowImagesCheck, false);
  host.SetTick(IdAutoStopCheck, !o.noAutoStop);
  state->writeDiscImage = !o.noDsk;
  state->writeSnapshot = !o.noSna;
  state->snapshotVersion = o.snaVersion;
  host.SetTick(IdUseNCheck, o.useN);
  host.SetTick(IdLossyCheck, o.lossy);
  host.SetTick(IdSemiGraphicsCheck, o.semiGraphics);
  host.SetTick(IdLearnedGlyphsCheck, o.glyphs == GlyphChoice::Learned);
  host.SetTick(IdFitCheck, o.fit);
  // Without --force a question asked by the run is answered no.
  host.SetAnswer(o.force);
  // On standard error, so that a log sent to a file or a pipe does not get the bar mixed into it.
  ProgressBar bar(stderr);
  host.SetProgressBar(&bar);

  // Placed after the range controls, which the sampling reads, and before the run, which takes the
  // pens from the state.
  if (o.screen.autoPens) ChooseAutoPens(o, *state, host, *video);
  RunOutcome outcome;
  int signal = 0;
  {
    // The block limits the signal handling to the run: at its end the watchdog, declared later,
    // goes first, and then the earlier signal actions are put back.
    InterruptStop interrupt;
    const DecoderWatchdog watchdog({InterruptStop::Requested, DecoderBusySinceMs, nullptr});
    ModelSnapshotSource snapshots;
    outcome = RunConversion(*state, host, *video, &snapshots);
    // Kept in a local variable because ReportOutcome needs it once the block has ended; it is 0
    // when no signal came.
    signal = InterruptStop::Signal();
  }
  // The bar is finished before the sentences below, which go to the same stream.
  bar.Finish();
  // The window's status line, word for word.
  std::fprintf(stderr, "%s\n", RunStatusSentence(outcome).c_str());
  int status = ReportOutcome(outcome, signal);
  if (status == ExitSuccess) {
    // Tested by count and not by value, so an explicit --rate source, which also stores 0,
    // silences the note.
    if (o.rateOption->count() == 0) NoteSourceSpeed(outcome.sourceFrameRate);
    // The timing pass is left out after a failure or an interruption; when it runs, its own status
    // becomes that of the command.
    if (o.report && signal == 0) status = ReportTiming(o.dest);
  }
  if (host.logLost()) {
    std::fprintf(stderr,
                 "trameline convert: the log could not be written (%s): it is lost from that "
                 "line on; the conversion went on to its end\n",
                 std::strerror(host.logError()));
    // A lost log turns a success into a failure status but never hides an earlier one, which says
    // more about the files.
    if (status == ExitSuccess) status = ExitRefusedOrUnwritten;
  }
  return status;
}

}  // namespace

// Only declares the options; the conversion itself starts from the callback during the parse.
// exitStatus is kept by reference, so it must live until the parse has ended.
void RegisterConvertCommand(CLI::App& app, int& exitStatus) {
  CLI::App* convert = app.add_subcommand(
      "convert",
      "Convert a video into DEST.BIN, the banks DEST.BK0, DEST.BK1, ..., the disc DEST.DSK and "
      "the snapshot DEST.SNA");
  convert->footer(DecimalNumbersNote);
  // This function returns before the parse, so the options are shared: the copies held by the
  // lambdas keep alive the fields that the parser writes into.
  auto o = std::make_shared<ConvertOptions>();
  convert->add_option("SOURCE", o->source, "Video file to convert")->required();
  convert->add_option("DEST", o->dest, "Base name of the output files, without extension")
      ->required();
  AddScreenOptions(*convert, o->screen, true);
  AddPictureOptions(*convert, o->picture);
  o->firstOption =
      AddWholeNumberOption(*convert, "--first", o->first, 0, INT_MAX,
                           "First frame to convert (without --first and --last: the whole stream)");
  o->lastOption = AddWholeNumberOption(*convert, "--last", o->last, 0, INT_MAX,
                                       "Last frame to convert, inclusive");
  AddChoiceOption(*convert, "--glyphs", o->glyphs,
                  {{"rule", GlyphChoice::Rule}, {"learned", GlyphChoice::Learned}},
                  "Glyph table: rule (the mode's own) or learned (256 cell patterns chosen "
                  "for the clip, in every mode)",
                  "rule");
  convert->add_flag("--use-n", o->useN, "Allow 'N' (XOR window) records");
  convert->add_flag("--lossy", o->lossy, "Loss filter: drop isolated cell changes");
  convert->add_flag("--semi-graphics", o->semiGraphics,
                    "Text mode: use all 256 characters, semi-graphics included");
  convert->add_flag("--no-auto-stop", o->noAutoStop,
                    "Go on past the CPC's memory (banks 5, 6, ... are written too, up to "
                    "bank " +
                        std::to_string(HighestBankNumber) + ")");
  convert->add_flag("--no-dsk", o->noDsk,
                    "Do not write DEST.DSK, the CPC data disc with the program and its banks "
                    "(nor DEST.SNA); earlier ones are removed with the other earlier files");
  convert->add_flag("--force", o->force, "Replace earlier output files that are read-only");
  convert->add_flag("--no-sna", o->noSna,
                    "Do not write DEST.SNA, the CPC snapshot that plays the moment it is opened");
  AddWholeNumberOption(*convert, "--sna-version", o->snaVersion, 1, 3,
                       "Version of DEST.SNA's format: 3, or 1 for emulators that read no other "
                       "(the CrocoDS core)");
  // The reason returned by ParseRecordRate can be dropped here because the validator attached
  // below has already refused a bad text by the time this function is called.
  o->rateOption = convert->add_option_function<std::string>(
      "--rate", [o](const std::string& text) { ParseRecordRate(text, o->rate); },
      "Records a second taken from the source by time, 1 to 25 (such as 25 or 12.5; below 25 "
      "each picture is held with 'I' records), or 'source': one record per source frame");
  o->rateOption->check(CLI::Validator(
      [](std::string& text) {
        // A throwaway value: the validator only passes on the message, and a text that is not
        // empty makes the parser refuse the option.
        double rate = 0;
        return ParseRecordRate(text, rate);
      },
      "source|R"));
  // Text for the help only; the value used without the option is the field's own 0, which means
  // the same.
  o->rateOption->default_str("source");
  convert->add_flag("--sync", o->sync,
                    "With --rate: leave out the source pictures the CPC would show while it "
                    "still draws a long record, so that it keeps the source's time");
  convert->add_flag("--fit", o->fit,
                    "The whole range in the CPC's memory, in time: the records are planned over "
                    "the clip (sampled every 40 ms, or by --rate) so that the five banks hold "
                    "them all and the CPC keeps the source's time, sending the cells that show "
                    "most (the window's \"Tout le film dans le CPC\"); --lossy then has no effect");
  convert->add_flag("--sound", o->sound,
                    "Also the soundtrack, on the CPC's sound chip (the window's \"Son\")");
  convert->add_flag("--report", o->report,
                    "After the run, play one pass on the CPC model and print its timing (as "
                    "trameline play DEST --report)");
  convert->callback([o, &exitStatus] {
    // These checks involve several options, so they wait until all are parsed, in whatever order
    // they came. What they throw is a ParseError and ends as a usage error. As "source" is stored
    // as 0, --sync with --rate source is refused too.
    if (o->sync && o->rate == 0) {
      throw CLI::ValidationError("--sync", "needs --rate R (records a second, 1 to 25)");
    }
    // Compared only when both were given: with --first 10 alone, last is still 0 and the test
    // would refuse a valid range. Equal bounds are allowed and select one frame.
    if (o->firstOption->count() && o->lastOption->count() && o->first > o->last) {
      throw CLI::ValidationError("--first", "the first frame comes after --last");
    }
    if (o->semiGraphics && o->screen.screenMode != 3) {
      throw CLI::ValidationError("--semi-graphics", "only with --mode text");
    }
    CheckSceneOption(o->screen);
    // Reached only when every check has passed, so a refused combination never starts a run. The
    // status leaves through the reference because the callback returns nothing.
    exitStatus = RunConvert(*o);
  });
}

}  // namespace trameline
