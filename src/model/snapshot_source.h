#pragma once
// The snapshot of a run, made on the machine model: the program image and its banks run
// from the files on disk up to the first instruction of the player's first pass.
#include <string>

#include "cpc/cpc_snapshot.h"
#include "run/run_snapshot.h"

namespace trameline {

class ModelSnapshotSource : public SnapshotSource {
 public:
  // "<dest>.BIN" (or .bin) and the banks .BK0 to .BK4 beside it (the set's own when it
  // wrote them), whatever the bank name inside the program: the snapshot plays even
  // where the disc system would refuse that name.
  bool StateAtFirstPass(const OutputSet& files, CpcSnapshot& snapshot, std::string& error) override;
};

}  // namespace trameline
