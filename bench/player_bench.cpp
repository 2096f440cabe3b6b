// CPC time the Z80 player takes per record, measured on the CPC machine model (memory
// timing: every instruction's T-states rounded up to a multiple of 4, 4 per microsecond).
// Each case reports its figure in the counter cpc_us; code_bytes is the player's code.
// The cases run in mode 0; O and D also in the other modes (_mode1, _mode2, _text), whose
// glyph tables make the player read more scan lines per cell.
//   O        an 'O' record of a scene cut: all 2000 cells change, barely packable data
//   O_learned_modeM  the same with a table learned from a clip, whose scan lines all
//            differ (as the text font's do): the player reads all 8 lines of every glyph
//   O_half   an 'O' record changing every other cell (1000 cells drawn, 1000 skipped)
//   D        per pair of 'D' records: the growth from a record of 100 pairs to one of 567
//            (the run list of the second, 600 changes asked for, holds 567 pairs: its cells
//            stop at 1999, and its first skip of 302 takes two pairs); fixed_us: the rest;
//            mean_us_per_pair: the larger record's time over its pairs
//   I        one 'I' record: the time from its start to the next record's start
//   N        an 'N' record of a 200-cell window, every cell changed (per_cell_us too)
//   Unpack   unpacking per output byte, on the 2049 bytes of the scene cut's 'O' record
#include <benchmark/benchmark.h>

#include <random>

#include "coding/lz_unpacker.h"
#include "support/player_harness.h"

namespace trameline {
namespace {

using namespace player_harness;

struct RecordTimes {
  double start = 0, unpacked = 0, done = 0;  // CPC microseconds
};

// Plays `a` once through its first `records` records; the times of each.
std::vector<RecordTimes> TimeRecords(const Animation& a, int records) {
  auto machine = StartPlayer(a.destPath);
  std::vector<RecordTimes> times;
  RecordTimes current;
  machine->SetBreakpoint(PlayerLabel::recordStart, [&] {
    current.start = static_cast<double>(machine->timeUs());
    return true;
  });
  machine->SetBreakpoint(PlayerLabel::recordUnpacked, [&] {
    current.unpacked = static_cast<double>(machine->timeUs());
    return true;
  });
  machine->SetBreakpoint(PlayerLabel::recordDone, [&] {
    current.done = static_cast<double>(machine->timeUs());
    times.push_back(current);
    return static_cast<int>(times.size()) < records;
  });
  machine->Run(200'000'000);
  if (!machine->error().empty() || static_cast<int>(times.size()) < records) times.clear();
  return times;
}

// The pairs of the 'D' record packed in `packed`: half its run-list length.
int DPairs(const std::vector<std::uint8_t>& packed) {
  std::vector<std::uint8_t> record(4096);
  Unpack(packed.data(), record.data());
  return (record[1] | record[2] << 8) / 2;
}

CellFrame XorCells(CellFrame f, int first, int count, int step, std::uint32_t seed) {
  std::mt19937 random(seed);
  for (int k = 0; k < count; ++k)
    f[first + k * step] ^= static_cast<std::uint8_t>(1 + random() % 255);
  return f;
}

Animation Convert(const TempFolder& folder, const std::vector<CellFrame>& frames, bool useN = false,
                  int mode = 0) {
  return ConvertFrames(folder.path(), "bench", mode, frames, useN);
}

void Report(benchmark::State& state, double cpcUs) {
  state.counters["cpc_us"] = cpcUs;
  state.counters["code_bytes"] = PlayerCodeSize;
}

void BM_Player_O(benchmark::State& state, int mode) {
  TempFolder folder("bench_o");
  const Animation a = Convert(folder, {RandomFrame(1), RandomFrame(2)}, false, mode);
  for (auto _ : state) {
    const auto t = TimeRecords(a, 2);
    if (t.empty() || a.kinds[1] != 'O') return state.SkipWithError("no 'O' record played");
    Report(state, t[1].done - t[1].start);
  }
}
BENCHMARK_CAPTURE(BM_Player_O, mode0, 0)->Name("BM_Player/O")->Iterations(1);
BENCHMARK_CAPTURE(BM_Player_O, mode1, 1)->Name("BM_Player/O_mode1")->Iterations(1);
BENCHMARK_CAPTURE(BM_Player_O, mode2, 2)->Name("BM_Player/O_mode2")->Iterations(1);
BENCHMARK_CAPTURE(BM_Player_O, text, 3)->Name("BM_Player/O_text")->Iterations(1);

void BM_Player_OLearned(benchmark::State& state, int mode) {
  TempFolder folder("bench_o_learned");
  std::uint8_t table[GlyphTableSize] = {};  // glyph 0 blank, as every learned table
  std::mt19937 random(16);
  for (int i = 8; i < GlyphTableSize; ++i) table[i] = static_cast<std::uint8_t>(random());
  const Animation a = ConvertFrames(folder.path(), "bench", mode, {RandomFrame(1), RandomFrame(2)},
                                    false, Pens(), table);
  for (auto _ : state) {
    const auto t = TimeRecords(a, 2);
    if (t.empty() || a.kinds[1] != 'O') return state.SkipWithError("no 'O' record played");
    Report(state, t[1].done - t[1].start);
  }
}
BENCHMARK_CAPTURE(BM_Player_OLearned, mode0, 0)->Name("BM_Player/O_learned_mode0")->Iterations(1);
BENCHMARK_CAPTURE(BM_Player_OLearned, mode1, 1)->Name("BM_Player/O_learned_mode1")->Iterations(1);
BENCHMARK_CAPTURE(BM_Player_OLearned, mode2, 2)->Name("BM_Player/O_learned_mode2")->Iterations(1);

void BM_Player_OHalf(benchmark::State& state) {
  TempFolder folder("bench_o_half");
  const CellFrame f = RandomFrame(1);
  const Animation a = Convert(folder, {f, XorCells(f, 0, 1000, 2, 3)});
  for (auto _ : state) {
    const auto t = TimeRecords(a, 2);
    if (t.empty() || a.kinds[1] != 'O') return state.SkipWithError("no 'O' record played");
    Report(state, t[1].done - t[1].start);
  }
}
BENCHMARK(BM_Player_OHalf)->Name("BM_Player/O_half")->Iterations(1);

void BM_Player_D(benchmark::State& state, int mode) {
  TempFolder folder("bench_d");
  const CellFrame f0 = RandomFrame(4);
  const CellFrame f1 = XorCells(f0, 2, 100, 3, 5);  // 100 pairs, skips of 2
  const CellFrame f2 = XorCells(f1, 2, 600, 3, 6);  // 600 pairs, skips of 2
  const Animation a = Convert(folder, {f0, f1, f2}, false, mode);
  for (auto _ : state) {
    const auto t = TimeRecords(a, 3);
    if (t.empty() || a.kinds[1] != 'D' || a.kinds[2] != 'D')
      return state.SkipWithError("no 'D' records played");
    const int small = DPairs(a.packed[1]), large = DPairs(a.packed[2]);
    const double tSmall = t[1].done - t[1].start, tLarge = t[2].done - t[2].start;
    const double perPair = (tLarge - tSmall) / (large - small);
    Report(state, perPair);
    state.counters["fixed_us"] = tSmall - small * perPair;
    state.counters["mean_us_per_pair"] = tLarge / large;
    state.counters["unpack_us_per_pair"] =
        ((t[2].unpacked - t[2].start) - (t[1].unpacked - t[1].start)) / (large - small);
    state.counters["pairs"] = large;
  }
}
BENCHMARK_CAPTURE(BM_Player_D, mode0, 0)->Name("BM_Player/D")->Iterations(1);
BENCHMARK_CAPTURE(BM_Player_D, mode1, 1)->Name("BM_Player/D_mode1")->Iterations(1);
BENCHMARK_CAPTURE(BM_Player_D, mode2, 2)->Name("BM_Player/D_mode2")->Iterations(1);
BENCHMARK_CAPTURE(BM_Player_D, text, 3)->Name("BM_Player/D_text")->Iterations(1);

void BM_Player_I(benchmark::State& state) {
  TempFolder folder("bench_i");
  const CellFrame f = RandomFrame(7);
  const Animation a = Convert(folder, {f, f, f, f, f});
  for (auto _ : state) {
    const auto t = TimeRecords(a, 5);
    if (t.empty() || a.kinds[3] != 'I') return state.SkipWithError("no 'I' records played");
    Report(state, t[4].start - t[3].start);
  }
}
BENCHMARK(BM_Player_I)->Name("BM_Player/I")->Iterations(1);

void BM_Player_N(benchmark::State& state) {
  TempFolder folder("bench_n");
  const CellFrame f = RandomFrame(8);
  const Animation a = Convert(folder, {f, XorCells(f, 900, 200, 1, 9)}, true);
  for (auto _ : state) {
    const auto t = TimeRecords(a, 2);
    if (t.empty() || a.kinds[1] != 'N') return state.SkipWithError("no 'N' record played");
    Report(state, t[1].done - t[1].start);
    state.counters["per_cell_us"] = (t[1].done - t[1].start) / 200;
  }
}
BENCHMARK(BM_Player_N)->Name("BM_Player/N")->Iterations(1);

void BM_Player_Unpack(benchmark::State& state) {
  TempFolder folder("bench_unpack");
  const Animation a = Convert(folder, {RandomFrame(1), RandomFrame(2)});
  for (auto _ : state) {
    const auto t = TimeRecords(a, 2);
    if (t.empty()) return state.SkipWithError("no record played");
    Report(state, (t[1].unpacked - t[1].start) / (1 + CellFrameSize));
    state.counters["packed_bytes"] = static_cast<double>(a.packed[1].size());
  }
}
BENCHMARK(BM_Player_Unpack)->Name("BM_Player/Unpack")->Iterations(1);

}  // namespace
}  // namespace trameline

BENCHMARK_MAIN();
