/*
 * Gets the machine's state from the source, encodes it and hands the bytes to the output set; the
 * early return on failure keeps an incomplete state from being written.
 */
#include "run/run_snapshot.h"

#include <cstdio>
#include <memory>

namespace trameline {

bool WriteRunSnapshot(OutputSet& outputs, SnapshotSource& source, LogSink& log, int version) {
  const std::string path = outputs.FinalPath("SNA");
  log.AddLogLine("Ecriture " + path);
  auto snapshot = std::make_unique<CpcSnapshot>();
  std::string error;
  if (!source.StateAtFirstPass(outputs, *snapshot, error)) {
    log.AddLogLine("Erreur écriture " + path + " : " + error);
    return false;
  }
  const std::vector<std::uint8_t> bytes = EncodeSnapshot(*snapshot, version);
  return outputs.Write("SNA", {bytes}, log, false);
}

}  // namespace trameline
