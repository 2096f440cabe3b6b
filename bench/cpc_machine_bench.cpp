// Host speed of the CPC machine model: how much CPC time it runs per host second
// (counter cpc_speed, CPC seconds per host second), on a copy loop and on a loop that
// calls a subroutine, with interrupts served by a small handler.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "model/cpc_machine.h"

namespace trameline {
namespace {

// di; ld hl,handler; ld (0x0039),hl; ei; then the loop body at 0x8009.
std::vector<std::uint8_t> Program(const std::vector<std::uint8_t>& loop) {
  const std::uint8_t start[] = {0xF3, 0x21, 0x00, 0x81, 0x22, 0x39, 0x00, 0xFB, 0x00};
  // 0x8100: inc a's counter in memory; ei; ret
  const std::uint8_t handler[] = {0xF5, 0x3A, 0x00, 0x82, 0x3C, 0x32, 0x00, 0x82, 0xF1, 0xFB, 0xC9};
  std::vector<std::uint8_t> code(0x100 + sizeof handler, 0);
  std::copy(std::begin(start), std::end(start), code.begin());
  std::copy(loop.begin(), loop.end(), code.begin() + sizeof start);
  std::copy(std::begin(handler), std::end(handler), code.begin() + 0x100);
  return code;
}

void RunModel(benchmark::State& state, const std::vector<std::uint8_t>& loop) {
  CpcMachineSettings settings;
  settings.memoryMap.push_back({0x8000, 0x81FF, CpcExecute});
  CpcMachine machine(settings, nullptr);
  if (!machine.LoadBinary(0x8000, Program(loop), 0x8000))
    state.SkipWithError(machine.error().c_str());
  for (auto _ : state) {
    if (!machine.Run(1000000)) {
      state.SkipWithError(machine.error().c_str());
      break;
    }
  }
  state.counters["cpc_speed"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_CpcMachine_Ldir(benchmark::State& state) {
  // lp: ld hl,0xc000; ld de,0x4000; ld bc,0x3fff; ldir; jr lp
  RunModel(state, {0x21, 0x00, 0xC0, 0x11, 0x00, 0x40, 0x01, 0xFF, 0x3F, 0xED, 0xB0, 0x18, 0xF2});
}
BENCHMARK(BM_CpcMachine_Ldir)->Unit(benchmark::kMillisecond);

void BM_CpcMachine_Calls(benchmark::State& state) {
  // ld ix,0xc000; ld hl,0xc000; lp: call f; jr lp; nop x3
  // f: ld a,(ix+0); add a,(hl); ld (0x4000),a; ret
  RunModel(state, {0xDD, 0x21, 0x00, 0xC0, 0x21, 0x00, 0xC0, 0xCD, 0x15, 0x80, 0x18, 0xFB,
                   0x00, 0x00, 0x00, 0xDD, 0x7E, 0x00, 0x86, 0x32, 0x00, 0x40, 0xC9});
}
BENCHMARK(BM_CpcMachine_Calls)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace trameline

BENCHMARK_MAIN();
