#pragma once
// What the window shows while a run, a replay or the ink choice goes: the same rules
// for the window, the command line and the tests.
#include "run/converter_state.h"
#include "run/host.h"

namespace trameline {

// While one goes, "Arrêter" is enabled and "Démarrer" and "Rejouer (aperçu)" are
// disabled; back the other way round at its end.
void SetRunButtons(Host& host, bool running);

// True when the preview draws the current screen: during a run while "Afficher les
// images durant la conversion" is ticked and no stop was asked for; during a replay
// always. After a stop the preview keeps what it shows until the next run or replay.
bool PreviewShows(const ConverterState& state, Host& host);

}  // namespace trameline
