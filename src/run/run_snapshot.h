#pragma once
// <dest>.SNA at the end of a run: the machine state comes from whoever can run the CPC
// (the machine model, outside the core), handed to the driver by the host.
#include <string>

#include "common/log_sink.h"
#include "cpc/cpc_snapshot.h"
#include "cpc/output_set.h"

namespace trameline {

// Runs "<dest>.BIN" with the bank files .BK0 to .BK4 of the set (those it wrote, else
// those on disk: files.CurrentPath) up to the first instruction of the player's first
// pass and gives the machine's state there. False, with a French reason in error, when
// the program does not get there.
class SnapshotSource {
 public:
  virtual ~SnapshotSource() = default;
  virtual bool StateAtFirstPass(const OutputSet& files, CpcSnapshot& snapshot,
                                std::string& error) = 0;
};

// Writes "<dest>.SNA" into the output set from the source's state, in the given version
// of the format. Logs "Ecriture %s"; on failure logs "Erreur écriture %s : <reason>"
// and writes nothing.
bool WriteRunSnapshot(OutputSet& outputs, SnapshotSource& source, LogSink& log,
                      int version = SnapshotVersion);

}  // namespace trameline
