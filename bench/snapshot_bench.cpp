// Wall time that <dest>.SNA adds to a run: the machine model runs the program image and
// its five banks to the player's first pass (the firmware's disc time is counted in CPC
// time, not run), and the 131,328-byte file is written. Five full banks of barely
// packable 'O' records (the longest load) and a short clip whose banks 1 to 4 hold only
// their end mark. Target: at most 0.1 s a run.
#include <benchmark/benchmark.h>

#include "model/snapshot_source.h"
#include "run/run_snapshot.h"
#include "support/player_harness.h"

namespace trameline {
namespace {

using namespace player_harness;

void MakeSnapshot(benchmark::State& state, int frames) {
  TempFolder folder("snapshot_bench");
  std::vector<CellFrame> cells;
  for (int k = 0; k < frames; ++k) cells.push_back(RandomFrame(4000 + k));
  const Animation a = ConvertFrames(folder.path(), "bench", 1, cells, false);
  state.counters["last_bank"] = a.banks.back();
  ModelSnapshotSource source;
  LogRecorder log;
  for (auto _ : state) {
    OutputSet outputs(a.destPath, false);
    if (!WriteRunSnapshot(outputs, source, log)) {
      state.SkipWithError(log.lines.back().c_str());
      break;
    }
  }
}

void BM_Snapshot_FiveFullBanks(benchmark::State& state) {
  MakeSnapshot(state, 44);
}
BENCHMARK(BM_Snapshot_FiveFullBanks)->Unit(benchmark::kMillisecond);

void BM_Snapshot_ShortClip(benchmark::State& state) {
  MakeSnapshot(state, 3);
}
BENCHMARK(BM_Snapshot_ShortClip)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace trameline

BENCHMARK_MAIN();
