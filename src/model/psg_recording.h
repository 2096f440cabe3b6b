#pragma once
// What the sound chip played on the machine model: its register writes, each at its CPC
// time, rendered by the chip emulation.
#include <cstdint>
#include <vector>

#include "model/cpc_machine.h"

namespace trameline {

// The samples from `fromUs` to `toUs` of CPC time at sampleRate; writes before fromUs set
// the chip's state at the start.
std::vector<std::int16_t> RenderPsgWrites(const std::vector<CpcPsgWrite>& writes,
                                          std::uint64_t fromUs, std::uint64_t toUs, int sampleRate);

}  // namespace trameline
