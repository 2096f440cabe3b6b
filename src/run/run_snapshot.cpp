#include "run/run_snapshot.h"

#include <cstdio>
#include <memory>

namespace trameline {

bool WriteRunSnapshot(const std::string& destPath, SnapshotSource& source, LogSink& log,
                      int version) {
  const std::string path = destPath + ".SNA";
  log.AddLogLine("Ecriture " + path);
  auto snapshot = std::make_unique<CpcSnapshot>();
  std::string error;
  if (!source.StateAtFirstPass(destPath, *snapshot, error) ||
      !WriteSnapshotFile(path, *snapshot, error, version)) {
    std::remove(path.c_str());
    log.AddLogLine("Erreur écriture " + path + " : " + error);
    return false;
  }
  return true;
}

}  // namespace trameline
