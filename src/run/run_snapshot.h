#pragma once
// <dest>.SNA at the end of a run: the machine state comes from whoever can run the CPC
// (the machine model, outside the core), handed to the driver by the host.
#include <string>

#include "common/log_sink.h"
#include "cpc/cpc_snapshot.h"

namespace trameline {

// Runs "<destPath>.BIN" with the bank files .BK0 to .BK4 found on disk up to the first
// instruction of the player's first pass and gives the machine's state there. False, with
// a French reason in error, when the program does not get there.
class SnapshotSource {
 public:
  virtual ~SnapshotSource() = default;
  virtual bool StateAtFirstPass(const std::string& destPath, CpcSnapshot& snapshot,
                                std::string& error) = 0;
};

// Writes "<destPath>.SNA" from the source's state, in the given version of the format. Logs "Ecriture %s"; on failure logs
// "Erreur écriture %s : <reason>" and leaves no file of that name (an older one would
// not be this run's).
bool WriteRunSnapshot(const std::string& destPath, SnapshotSource& source, LogSink& log,
                      int version = SnapshotVersion);

}  // namespace trameline
