#include "cli/sna_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "cli/exit_status.h"
#include "cli/number_options.h"
#include "cli/stdout_log.h"
#include "model/snapshot_source.h"
#include "run/run_snapshot.h"

namespace trameline {
namespace {

int MakeSnapshot(const std::string& dest, int version, StdoutLog& log) {
  ModelSnapshotSource source;
  // Only the .SNA is replaced; the lock keeps a conversion into DEST out meanwhile.
  OutputSet outputs(dest, "SNA");
  const std::string refusal = outputs.Begin("");
  if (!refusal.empty()) {
    std::fprintf(stderr, "trameline sna: %s\n", refusal.c_str());
    return ExitRefusedOrUnwritten;
  }
  bool written = WriteRunSnapshot(outputs, source, log, version);
  std::string reason;
  if (written && !outputs.Commit(reason)) {
    log.AddLogLine("Erreur écriture " + reason);
    written = false;
  }
  // An older snapshot would not be made from the files there now; a folder of that
  // name is the user's and stays.
  struct stat st {};
  const std::string snaPath = dest + ".SNA";
  if (!written && ::lstat(snaPath.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
    ::unlink(snaPath.c_str());
  return written ? ExitSuccess : ExitNothingMade;
}

}  // namespace

void RegisterSnaCommand(CLI::App& app, int& exitStatus) {
  CLI::App* sna = app.add_subcommand(
      "sna",
      "Make DEST.SNA, a CPC 6128 snapshot that plays at once, by running DEST.BIN and the banks "
      "DEST.BK0 to DEST.BK4 on the CPC model");
  auto dest = std::make_shared<std::string>();
  auto version = std::make_shared<int>(SnapshotVersion);
  AddDestOption(*sna, *dest, "Destination base name of an earlier conversion");
  AddWholeNumberOption(
      *sna, "--sna-version", *version, 1, 3,
      "Version of the format: 3, or 1 for emulators that read no other (the CrocoDS "
      "core)");
  sna->callback([dest, version, &exitStatus] {
    StdoutLog log;
    exitStatus = MakeSnapshot(*dest, *version, log);
    // As convert: a lost log is said, and fails a command that did all else.
    if (log.lost()) {
      std::fprintf(stderr, "%s\n", log.LossText("trameline sna").c_str());
      if (exitStatus == ExitSuccess) exitStatus = ExitRefusedOrUnwritten;
    }
  });
}

}  // namespace trameline
