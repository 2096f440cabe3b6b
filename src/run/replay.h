#pragma once
// Plays the bank files of the destination back into currentFrame ("Rejouer (apperçu)"),
// at most 20 images a second, through the host's preview.
#include "run/converter_state.h"
#include "run/host.h"

namespace trameline {

// Returns the number of images shown.
int ReplayBanks(ConverterState& state, Host& host);

}  // namespace trameline
