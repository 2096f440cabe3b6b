#include "cli/dsk_command.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "cli/number_options.h"
#include "cli/stdout_log.h"
#include "cpc/output_set.h"
#include "cpc/run_disc.h"

namespace trameline {
namespace {

int MakeDisc(const std::string& dest, bool allowMissing, StdoutLog& log) {
  WarnIfBankNameUnusable(dest, log);
  // Only the .DSK is replaced; the lock keeps a conversion into DEST out meanwhile.
  OutputSet outputs(dest, "DSK");
  const std::string refusal = outputs.Begin("");
  if (!refusal.empty()) {
    std::fprintf(stderr, "trameline dsk: %s\n", refusal.c_str());
    return ExitRefusedOrUnwritten;
  }
  std::string reason;
  if (WriteRunDisc(outputs, log, allowMissing)) {
    if (outputs.Commit(reason)) return ExitSuccess;
    std::fprintf(stderr, "trameline dsk: cannot write %s\n", reason.c_str());
    return ExitNothingMade;
  }
  // The log has said it in its words; standard error says why in the command's.
  std::vector<DiscFile> files;
  std::vector<std::string> missing;
  std::string error;
  if (!ReadRunFiles(outputs, files, missing, error)) {
    // An older image would not match the files; unlink, as remove() would take an
    // empty folder of that name too.
    if (files.empty()) ::unlink((dest + ".DSK").c_str());
    std::fprintf(stderr, "trameline dsk: %s\n", error.c_str());
  } else if (!missing.empty() && !allowMissing) {
    std::string list;
    for (const std::string& path : missing) list += (list.empty() ? "" : ", ") + path;
    std::fprintf(stderr,
                 "trameline dsk: missing %s: the player stops at the first bank it does not "
                 "find (--allow-missing makes the disc anyway)\n",
                 list.c_str());
  } else {
    std::fprintf(stderr, "trameline dsk: %s.DSK could not be written (see the log)\n",
                 dest.c_str());
  }
  return ExitNothingMade;
}

}  // namespace

void RegisterDskCommand(CLI::App& app, int& exitStatus) {
  CLI::App* dsk = app.add_subcommand(
      "dsk", "Build DEST.DSK, a CPC data disc with DEST.BIN and the banks DEST.BK0 to DEST.BK4");
  auto dest = std::make_shared<std::string>();
  auto allowMissing = std::make_shared<bool>(false);
  AddDestOption(*dsk, *dest, "Destination base name of an earlier conversion");
  dsk->add_flag("--allow-missing", *allowMissing,
                "Make the disc even when some of the banks DEST.BK0 to DEST.BK4 are missing");
  dsk->callback([dest, allowMissing, &exitStatus] {
    StdoutLog log;
    exitStatus = MakeDisc(*dest, *allowMissing, log);
    // As convert: a lost log is said, and fails a command that did all else.
    if (log.lost()) {
      std::fprintf(stderr, "%s\n", log.LossText("trameline dsk").c_str());
      if (exitStatus == ExitSuccess) exitStatus = ExitRefusedOrUnwritten;
    }
  });
}

}  // namespace trameline
