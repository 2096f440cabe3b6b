/*
 * Builds the snapshot of an earlier conversion from its program and bank files. The callback opens
 * the output set, lets WriteRunSnapshot produce the snapshot with the model as its source, and
 * commits the result. Begin must succeed before anything is written.
 */
#include "cli/sna_command.h"

#include <cstdio>
#include <memory>
#include <string>

#include "cli/exit_status.h"
#include "cli/number_options.h"
#include "cli/stdout_log.h"
#include "model/snapshot_source.h"
#include "run/run_snapshot.h"

namespace trameline {

void RegisterSnaCommand(CLI::App& app, int& exitStatus) {
  CLI::App* sna = app.add_subcommand(
      "sna",
      "Make DEST.SNA, a CPC 6128 snapshot that plays at once, by running DEST.BIN and the banks "
      "DEST.BK0 to DEST.BK4 on the CPC model");
  // Shared pointers keep both values alive until CLI11 runs the callback, after this function has
  // returned.
  auto dest = std::make_shared<std::string>();
  auto version = std::make_shared<int>(SnapshotVersion);
  sna->add_option("DEST", *dest, "Destination base name of an earlier conversion")->required();
  AddWholeNumberOption(
      *sna, "--sna-version", *version, 1, 3,
      "Version of the format: 3, or 1 for emulators that read no other (the CrocoDS "
      "core)");
  sna->callback([dest, version, &exitStatus] {
    StdoutLog log;
    ModelSnapshotSource source;
    // Only the .SNA is replaced; the lock keeps a conversion into DEST out meanwhile.
    OutputSet outputs(*dest, false);
    const std::string refusal = outputs.Begin("");
    // Returns before the removal below, so a refused start leaves an existing DEST.SNA alone.
    if (!refusal.empty()) {
      std::fprintf(stderr, "trameline sna: %s\n", refusal.c_str());
      exitStatus = ExitRefusedOrUnwritten;
      return;
    }
    bool written = WriteRunSnapshot(outputs, source, log, *version);
    std::string reason;
    // Committed only when the snapshot was written; a failed commit counts as not written, so it
    // also leads to the removal and to status 1.
    if (written && !outputs.Commit(reason)) {
      log.AddLogLine("Erreur écriture " + reason);
      written = false;
    }
    // An older snapshot would not be made from the files there now.
    if (!written) std::remove((*dest + ".SNA").c_str());
    exitStatus = written ? ExitSuccess : ExitNothingMade;
  });
}

}  // namespace trameline
