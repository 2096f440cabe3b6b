#include "cli/play_command.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "cli/number_options.h"
#include "cli/stdout_log.h"
#include "cli/timing_report.h"
#include "common/regular_file.h"
#include "common/wav_file.h"
#include "cpc/amsdos_header.h"
#include "cpc/cpc_file_sizes.h"
#include "cpc/dsk_image.h"
#include "cpc/output_set.h"
#include "model/cpc_machine.h"
#include "model/cpc_screen.h"
#include "model/dsk_file_source.h"
#include "model/player_pass.h"
#include "model/psg_recording.h"
#include "run/run_summary.h"
#include "video/ffmpeg_png_writer.h"

namespace trameline {
namespace {

constexpr std::uint64_t RecordPeriodUs = 40000;      // 12 interrupts: one record at most
constexpr std::uint64_t LoadingLimitUs = 120000000;  // five full banks take about 17 s

struct PlayOptions {
  std::string dest;
  std::string pngDir;
  double seconds = 10;
  std::string dskPath;
  int atPc = -1;  // none
  bool report = false;
  std::string wavPath;
  bool bothScreens = false;  // also the screen one refresh later (the other ink table)
};

// What the player wrote to the sound chip from `start` to `end`, as a WAV file. The exit
// status.
int WriteSound(const CpcMachine& machine, const PlayOptions& o, std::uint64_t start,
               std::uint64_t end) {
  constexpr int SampleRate = 44100;
  const std::vector<std::int16_t> samples =
      RenderPsgWrites(machine.psgWrites(), start, end, SampleRate);
  const std::vector<std::uint8_t> wav = WavFileBytes(samples.data(), samples.size(), SampleRate);
  std::string reason;
  if (!WriteWholeFile(o.wavPath, {wav}, reason)) {
    std::fprintf(stderr, "trameline play: cannot write %s: %s\n", o.wavPath.c_str(),
                 reason.c_str());
    return ExitRefusedOrUnwritten;
  }
  std::printf("%zu writes to the sound chip, %.2f s of sound in %s\n", machine.psgWrites().size(),
              (end - start) / 1e6, o.wavPath.c_str());
  return ExitSuccess;
}

void Complain(const std::string& text) {
  std::fprintf(stderr, "trameline play: %s\n", text.c_str());
}

// The largest file the player may ask for under the extension: a bank or the program.
std::size_t MaxSizeOf(const std::string& extension) {
  if (extension == "BIN") return ProgramImageFileSize;
  if (extension == "BK0") return Bank0MaxFileSize;
  if (extension.rfind("BK", 0) == 0) return BankMaxFileSize;
  return CpcFileMaxSize;
}

std::string KindOf(const std::string& extension) {
  if (extension == "BIN") return "a program image";
  if (extension.rfind("BK", 0) == 0) return "a bank file";
  return "a CPC file";
}

// DEST.EXT, or the same name with the extension in lower case. Sets *problem to what
// is wrong with a file that is there but cannot be taken.
bool ReadDestFile(const std::string& dest, const std::string& extension,
                  std::vector<std::uint8_t>& bytes, std::string* problem) {
  std::string lower = extension;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::size_t maxSize = MaxSizeOf(extension);
  for (const std::string& path : {dest + "." + extension, dest + "." + lower}) {
    const FileRead read = ReadRegularFile(path, maxSize, bytes);
    if (read.ok()) return true;
    if (read.status != FileReadStatus::Missing) {
      *problem = DescribeFileRead(path, read, KindOf(extension), maxSize);
      return false;
    }
  }
  return false;
}

// The player asks for its 8-character bank name; on the PC the banks carry the whole
// destination name, so those names are mapped to DEST.BKn, the rest looked up in the folder.
class DestFileSource : public CpcFileSource {
 public:
  explicit DestFileSource(std::string dest) : dest_(std::move(dest)) {
    char name[8];
    CpcBankName(dest_, name);
    bankName_.assign(name, 8);
    const std::string folder = std::filesystem::path(dest_).parent_path().string();
    folder_ = MakeFolderFileSource(folder);
  }

  bool ReadFile(const std::string& cpcName, std::vector<std::uint8_t>& bytes) override {
    std::string name, extension;
    SplitCpcName(cpcName, name, extension);
    if (name == bankName_) {
      if (ReadDestFile(dest_, TrimmedExtension(extension), bytes, &problem_)) return true;
      if (!problem_.empty()) return false;
    }
    return folder_->ReadFile(cpcName, bytes);
  }

  // A file the player asked for that is there but could not be taken; empty if none.
  const std::string& problem() const { return problem_; }

 private:
  static std::string TrimmedExtension(std::string extension) {
    while (!extension.empty() && extension.back() == ' ') extension.pop_back();
    return extension;
  }

  std::string dest_;
  std::string bankName_;
  std::string problem_;
  std::unique_ptr<CpcFileSource> folder_;
};

std::string WithoutBinExtension(std::string dest) {
  if (dest.size() > 4) {
    std::string tail = dest.substr(dest.size() - 4);
    for (char& c : tail) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (tail == ".BIN") dest.resize(dest.size() - 4);
  }
  return dest;
}

std::string CpcTime(std::uint64_t us) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(us) / 1e6);
  return text;
}

std::string ModelStop(const CpcMachine& machine) {
  std::string text =
      "the CPC model stopped at " + CpcTime(machine.timeUs()) + " of CPC time: " + machine.error();
  return text;
}

std::string PlayerStop(const CpcMachine& machine) {
  char text[96];
  std::snprintf(text, sizeof text, "the player stopped for good at PC 0x%04X after %s of CPC time",
                machine.pc(), CpcTime(machine.timeUs()).c_str());
  std::string result = text;
  for (const std::string& message : machine.messages())
    result += "; the disc system said \"" + message + "\"";
  return result;
}

// The program image and where the model's disc drive finds the banks.
struct PlayerFiles {
  std::vector<std::uint8_t> program;
  std::unique_ptr<CpcFileSource> source;
  const DestFileSource* destFiles = nullptr;  // source, when it reads DEST's own files
};

// From the data disc given, or DEST.BIN with the banks beside it. 0, or the exit status.
int OpenPlayerFiles(const std::string& dest, const std::string& dskPath, PlayerFiles& files) {
  if (!dskPath.empty()) {
    std::string error;
    files.source = MakeDskFileSource(dskPath, error);
    if (!files.source) {
      Complain("cannot read the disc " + dskPath + ": " + error);
      return ExitNothingMade;
    }
    char name[8];
    CpcBankName(dest, name);
    const std::string binName = std::string(name, 8) + ".BIN";
    if (!files.source->ReadFile(binName, files.program)) {
      Complain("the disc " + dskPath + " holds no " + binName);
      return ExitNothingMade;
    }
    return ExitSuccess;
  }
  if (HalfPlacedSet(dest)) {
    Complain(HalfPlacedText(dest));
    return ExitNothingMade;
  }
  std::string problem;
  if (!ReadDestFile(dest, "BIN", files.program, &problem)) {
    Complain(problem.empty() ? "cannot read " + dest + ".BIN" : problem);
    return ExitNothingMade;
  }
  auto source = std::make_unique<DestFileSource>(dest);
  files.destFiles = source.get();
  files.source = std::move(source);
  return ExitSuccess;
}

// Loading: the player reads its banks through the firmware until it takes the machine
// over. 0, or the exit status.
int RunUntilPlaying(CpcMachine& machine, const DestFileSource* destFiles) {
  while (!machine.takenOver()) {
    if (!machine.Run(1000)) {
      Complain(ModelStop(machine));
      return ExitNothingMade;
    }
    if (destFiles && !destFiles->problem().empty()) {
      Complain(destFiles->problem());
      return ExitNothingMade;
    }
    if (machine.halted()) {
      Complain(PlayerStop(machine));
      return ExitNothingMade;
    }
    if (machine.timeUs() > LoadingLimitUs) {
      Complain("the player was not playing after " + CpcTime(machine.timeUs()) + " of CPC time");
      return ExitNothingMade;
    }
  }
  return ExitSuccess;
}

// One whole pass timed from the player's record loop, printed against the source's
// length from DEST.INF (when the files are DEST's own). 0, or the exit status.
int PrintPassTiming(CpcMachine& machine, const std::string& dest, bool fromDisc) {
  PlayerPass pass;
  std::string error;
  if (!TimePlayerPass(machine, pass, error)) {
    Complain(error);
    return ExitNothingMade;
  }
  RunSummary summary;
  std::string problem;
  const bool haveSummary = !fromDisc && ReadRunSummary(dest, summary, &problem);
  PrintTimingReport(stdout, dest, pass, haveSummary ? &summary : nullptr, problem);
  return ExitSuccess;
}

// The screen as PNG pictures every 40 ms of CPC time from `start` (or each time the
// player reaches --at-pc) until `end`. The exit status.
int WriteScreens(CpcMachine& machine, const PlayOptions& o, std::uint64_t start,
                 std::uint64_t end) {
  std::vector<std::uint8_t> rgb;
  std::string path;
  int written = 0;
  auto writeScreen = [&](const char* suffix) {
    machine.RenderScreen(rgb);
    char file[40];
    std::snprintf(file, sizeof file, "frame_%04d%s.png", written + 1, suffix);
    path = (std::filesystem::path(o.pngDir) / file).string();
    return WritePng(path, rgb.data(), CpcScreenWidth, CpcScreenHeight);
  };

  const int atPc = o.atPc;
  bool reached = false;
  if (atPc >= 0)
    machine.SetBreakpoint(static_cast<std::uint16_t>(atPc), [&reached] {
      reached = true;
      return false;
    });
  std::uint64_t next = start + RecordPeriodUs;
  while (machine.timeUs() < end) {
    const std::uint64_t until = atPc >= 0 ? end : std::min(next, end);
    if (!machine.Run(until - machine.timeUs())) {
      Complain(ModelStop(machine));
      return ExitNothingMade;
    }
    if (machine.halted()) {
      Complain(PlayerStop(machine));
      return ExitNothingMade;
    }
    const bool snapshot = atPc >= 0 ? reached : machine.timeUs() >= next;
    if (!snapshot) continue;
    reached = false;
    next += RecordPeriodUs;
    if (!writeScreen("")) {
      Complain("cannot write " + path);
      return ExitRefusedOrUnwritten;
    }
    // Blended inks: one refresh (20 ms) later the other ink table shows.
    if (o.bothScreens) {
      if (!machine.Run(RecordPeriodUs / 2)) {
        Complain(ModelStop(machine));
        return ExitNothingMade;
      }
      if (!writeScreen("_b")) {
        Complain("cannot write " + path);
        return ExitRefusedOrUnwritten;
      }
    }
    ++written;
  }
  std::printf("%d pictures written to %s\n", written, o.pngDir.c_str());
  // A PC the player never reached in the time shown made no picture: not a success.
  if (atPc >= 0 && written == 0) {
    char text[96];
    std::snprintf(text, sizeof text,
                  "the player never reached PC 0x%04X in %.2f s of play: no picture written", atPc,
                  static_cast<double>(end - start) / 1e6);
    Complain(text);
    return ExitNothingMade;
  }
  return ExitSuccess;
}

int RunPlay(const PlayOptions& o) {
  const std::string dest = WithoutBinExtension(o.dest);
  PlayerFiles files;
  if (const int status = OpenPlayerFiles(dest, o.dskPath, files)) return status;

  // --report alone writes no picture.
  if (!o.pngDir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(o.pngDir, ec);
    if (!std::filesystem::is_directory(o.pngDir, ec)) {
      Complain("cannot create the folder " + o.pngDir);
      return ExitRefusedOrUnwritten;
    }
  }

  CpcMachineSettings settings;
  settings.memoryMap = MemoryMapForProgram(files.program);
  CpcMachine machine(settings, std::move(files.source));
  if (!machine.LoadProgram(files.program)) {
    Complain("cannot run " + dest + ".BIN: " + machine.error());
    return ExitNothingMade;
  }
  if (const int status = RunUntilPlaying(machine, files.destFiles)) return status;
  const std::uint64_t start = machine.timeUs();
  const std::uint64_t end = start + static_cast<std::uint64_t>(o.seconds * 1e6 + 0.5);
  std::printf("%s plays after %s of CPC time\n", dest.c_str(), CpcTime(start).c_str());
  if (o.report) {
    if (const int status = PrintPassTiming(machine, dest, !o.dskPath.empty())) return status;
    if (o.pngDir.empty() && o.wavPath.empty()) return ExitSuccess;
  }
  if (o.pngDir.empty()) {  // sound only
    while (machine.timeUs() < end) {
      if (!machine.Run(end - machine.timeUs()) || machine.halted()) {
        Complain(machine.halted() ? PlayerStop(machine) : ModelStop(machine));
        return ExitNothingMade;
      }
    }
    return WriteSound(machine, o, start, end);
  }
  const int status = WriteScreens(machine, o, start, end);
  if (status != ExitSuccess || o.wavPath.empty()) return status;
  return WriteSound(machine, o, start, machine.timeUs());
}

}  // namespace

void RegisterPlayCommand(CLI::App& app, int& exitStatus) {
  CLI::App* play = app.add_subcommand(
      "play", "Run DEST.BIN and its banks on the CPC 6128 model and write what the screen shows");
  auto o = std::make_shared<PlayOptions>();
  AddDestOption(*play, o->dest, "Destination base name of a conversion (DEST.BIN, DEST.BK0...)");
  play->footer(DecimalNumbersNote);
  play->add_option("--png", o->pngDir, "Folder for frame_0001.png, ... (created if needed)");
  play->add_option("--wav", o->wavPath,
                   "WAV file of what the player writes to the sound chip (a run with --sound)");
  play->add_flag("--report", o->report,
                 "Time one whole pass of the player from its record loop and print its length, "
                 "the records shown per second, the late records and the lag behind the source");
  AddRealNumberOption(*play, "--seconds", o->seconds, 0.04, 3600.0,
                      "Seconds of CPC play time to show (after loading)");
  play->add_flag("--both-screens", o->bothScreens,
                 "With --png: also frame_0001_b.png, ... one screen refresh (20 ms) later, where "
                 "a run with blended inks shows its other ink table");
  play->add_option("--dsk", o->dskPath, "Read the program and the banks from this data disc image");
  AddAddressOption(
      *play, "--at-pc", o->atPc,
      "Write the screen each time the player reaches this address (instead of every 40 ms)");
  play->callback([o, &exitStatus] {
    if (o->pngDir.empty() && !o->report && o->wavPath.empty())
      throw CLI::RequiredError("--png (or --report, --wav)");
    if (o->bothScreens && (o->pngDir.empty() || o->atPc >= 0))
      throw CLI::ValidationError("--both-screens", "needs --png, and not with --at-pc");
    // As sna and dsk: standard output that cannot be written (a closed pipe) does not
    // end the command; standard error and the status say the log was lost.
    StdoutLog log;
    exitStatus = RunPlay(*o);
    log.FlushStdout();
    if (log.lost()) {
      std::fprintf(stderr, "%s\n", log.LossText("trameline play").c_str());
      if (exitStatus == ExitSuccess) exitStatus = ExitRefusedOrUnwritten;
    }
  });
}

int ReportTiming(const std::string& dest) {
  PlayOptions o;
  o.dest = dest;
  o.report = true;
  return RunPlay(o);
}

}  // namespace trameline
