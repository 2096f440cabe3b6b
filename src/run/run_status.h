#pragma once
// The one sentence that says how a conversion ended, for the window's status line and
// the command line's last line: "Terminé : 449 images, 106 861 octets", "Arrêté par
// l'utilisateur après 120 images", "Mémoire du CPC pleine après 449 images sur 500 :
// « Tout le film dans le CPC » le fait tenir", "Échec : <reason>"; a planned run (--fit)
// also says how long the CPC plays and the viewer's error the plan expects.
#include <string>

#include "run/conversion_driver.h"

namespace trameline {

std::string RunStatusSentence(const RunOutcome& outcome);

// n in decimal with a space between groups of three digits, as French writes numbers.
std::string GroupedDecimal(long long n);
// "79,71": value with that many decimals and the French decimal comma, whatever the
// locale.
std::string FrenchDecimal(double value, int decimals);

// value with one decimal after a comma, as French writes it ("20,4"), whatever the locale.
std::string TenthsText(double value);

}  // namespace trameline
