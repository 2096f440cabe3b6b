#include "cpc/model/snapshot_source.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "cpc/model/cpc_machine.h"
#include "cpc/player_block.h"

namespace trameline {
namespace {

// Five full banks take about 17 s of CPC time to load.
constexpr std::uint64_t LoadingLimitUs = 120'000'000;
constexpr std::uint64_t RunStepUs = 1'000'000;

// No file the player reads comes near this (a bank is at most 64 KB with its header).
constexpr std::uintmax_t LargestFile = 1 << 20;

// Only a regular file of a size the player could read.
bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec) ||
      std::filesystem::file_size(path, ec) > LargestFile || ec)
    return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// DEST.EXT, or the same name with the extension in lower case.
bool ReadDestFile(const std::string& dest, std::string extension,
                  std::vector<std::uint8_t>& bytes) {
  if (ReadWholeFile(dest + "." + extension, bytes)) return true;
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ReadWholeFile(dest + "." + extension, bytes);
}

// The player's files by their extension: the name in front of it is the program's own.
class DestFiles : public CpcFileSource {
 public:
  explicit DestFiles(std::string dest) : dest_(std::move(dest)) {}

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
    return ReadDestFile(dest_, extension, bytes);
  }

 private:
  std::string dest_;
};

std::string CpcSeconds(std::uint64_t us) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(us) / 1e6);
  return text;
}

}  // namespace

bool ModelSnapshotSource::StateAtFirstPass(const std::string& destPath, CpcSnapshot& snapshot,
                                           std::string& error) {
  std::vector<std::uint8_t> program;
  if (!ReadDestFile(destPath, "BIN", program)) {
    error = destPath + ".BIN introuvable";
    return false;
  }
  CpcMachineSettings settings;
  settings.ramNoise = false;  // memory nothing has written stays 0 in the file
  settings.anyFileName = true;
  auto machine = std::make_unique<CpcMachine>(settings, std::make_unique<DestFiles>(destPath));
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
    if (!machine->Run(RunStepUs)) {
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
