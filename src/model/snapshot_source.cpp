#include "model/snapshot_source.h"

#include <cctype>
#include <cstdio>
#include <memory>
#include <vector>

#include "common/regular_file.h"
#include "cpc/cpc_file_sizes.h"
#include "cpc/player_block.h"
#include "model/cpc_machine.h"

namespace trameline {
namespace {

// Five full banks take about 17 s of CPC time to load.
constexpr std::uint64_t LoadingLimitUs = 120'000'000;
constexpr std::uint64_t RunStepUs = 1'000'000;

// DEST.EXT, or the same name with the extension in lower case; only a regular file no
// larger than its kind allows. Sets *problem when a file is there but cannot be taken.
bool ReadDestFile(const OutputSet& files, std::string extension, std::vector<std::uint8_t>& bytes,
                  std::string* problem) {
  const bool program = extension == "BIN";
  const std::size_t maxSize =
      program ? ProgramImageFileSize : BankFileMaxSize(extension == "BK0" ? 0 : 1);
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Named as the user knows it; read where the set has it (its own temporary).
    const std::string path = files.FinalPath(extension);
    const FileRead read = ReadRegularFile(files.CurrentPath(extension), maxSize, bytes);
    if (read.ok()) return true;
    if (read.status != FileReadStatus::Missing) {
      *problem = DescribeFileRead(path, read, program ? "a program image" : "a bank file", maxSize);
      return false;
    }
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return false;
}

// The player's files by their extension: the name in front of it is the program's own.
class DestFiles : public CpcFileSource {
 public:
  explicit DestFiles(const OutputSet& files) : files_(files) {}

  bool ReadFile(const std::string& cpcName, std::vector<std::uint8_t>& bytes) override {
    const std::size_t dot = cpcName.rfind('.');
    if (dot == std::string::npos) return false;
    std::string extension;
    for (std::size_t i = dot + 1; i < cpcName.size(); ++i)
      if (cpcName[i] != ' ')
        extension += static_cast<char>(std::toupper(static_cast<unsigned char>(cpcName[i])));
    if (extension.size() != 3 || extension.compare(0, 2, "BK") != 0 || extension[2] < '0' ||
        extension[2] > '4')
      return false;
    return ReadDestFile(files_, extension, bytes, &problem_);
  }

  // A bank that is there but could not be taken; empty if none.
  const std::string& problem() const { return problem_; }

 private:
  const OutputSet& files_;
  std::string problem_;
};

std::string CpcSeconds(std::uint64_t us) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(us) / 1e6);
  return text;
}

}  // namespace

bool ModelSnapshotSource::StateAtFirstPass(const OutputSet& outputs, CpcSnapshot& snapshot,
                                           std::string& error) {
  std::vector<std::uint8_t> program;
  std::string problem;
  const std::string& destPath = outputs.destPath();
  if (!ReadDestFile(outputs, "BIN", program, &problem)) {
    error = problem.empty() ? destPath + ".BIN introuvable" : problem;
    return false;
  }
  CpcMachineSettings settings;
  settings.ramNoise = false;  // memory nothing has written stays 0 in the file
  settings.anyFileName = true;
  settings.memoryMap = MemoryMapForProgram(program);
  auto files = std::make_unique<DestFiles>(outputs);
  const DestFiles* banks = files.get();  // owned by the machine
  auto machine = std::make_unique<CpcMachine>(settings, std::move(files));
  if (!machine->LoadProgram(program)) {
    error = destPath + ".BIN : " + machine->error();
    return false;
  }
  bool reached = false;
  machine->SetBreakpoint(PlayerLabel::pass, [&reached] {
    reached = true;
    return false;
  });
  while (!reached) {
    const bool ran = machine->Run(RunStepUs);
    if (!banks->problem().empty()) {
      error = banks->problem();
      return false;
    }
    if (!ran) {
      error = "le modèle du CPC s'est arrêté à " + CpcSeconds(machine->timeUs()) + " : " +
              machine->error();
      return false;
    }
    if (machine->halted()) {
      error = "le lecteur s'est arrêté avant de jouer";
      for (const std::string& message : machine->messages()) error += " (" + message + ")";
      return false;
    }
    if (!reached && machine->timeUs() > LoadingLimitUs) {
      error = "le lecteur ne jouait pas après " + CpcSeconds(machine->timeUs());
      return false;
    }
  }
  machine->SaveSnapshot(snapshot);
  return true;
}

}  // namespace trameline
