/*
 * Puts a run's outcome into one French sentence and supplies number formatting to other code.
 * RunStatusSentence tests the outcome's fields in turn and returns at the first match, so the
 * order of the tests decides which cause is named when several hold. A run that passes them all
 * gets the plain "Terminé" form, with the plan's figures added when it was fitted.
 */
#include "run/run_status.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "cpc/cpc_file_sizes.h"

namespace trameline {
namespace {

// French counts 0 and 1 in the singular.
std::string Count(long long n, const char* singular, const char* plural) {
  return GroupedDecimal(n) + " " + (n > 1 || n < -1 ? plural : singular);
}

std::string Images(int n) {
  return Count(n, "image", "images");
}

}  // namespace

std::string FrenchDecimal(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  // snprintf follows the C locale, so the text may already hold a comma; only a point needs
  // replacing.
  for (char* c = text; *c; ++c) {
    if (*c == '.') *c = ',';
  }
  return text;
}

std::string GroupedDecimal(long long n) {
  const bool negative = n < 0;
  // Through unsigned arithmetic, so that the lowest value has a magnitude too.
  unsigned long long magnitude =
      negative ? 0ull - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
  std::string digits = std::to_string(magnitude);
  std::string text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A space goes in where the digits still to come are a multiple of three: 106861 has three
    // left at i = 3 and becomes "106 861".
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ' ';
    text += digits[i];
  }
  return negative ? "-" + text : text;
}

std::string TenthsText(double value) {
  // Rounding to whole tenths first lets the carry reach the units: 19.96 becomes 200, hence
  // "20,0". The sign is taken from the rounded number, so -0.04 gives "0,0" and -0.5 keeps its
  // minus although its whole part is 0.
  const long long tenths = std::llround(value * 10);
  const long long size = tenths < 0 ? -tenths : tenths;
  char text[32];
  std::snprintf(text, sizeof text, "%s%lld,%lld", tenths < 0 ? "-" : "", size / 10, size % 10);
  return text;
}

std::string RunStatusSentence(const RunOutcome& outcome) {
  // A failure outweighs how the frames ended: the files are not all there.
  if (!outcome.failure.empty()) return "Échec : " + outcome.failure;
  if (outcome.refused) return "Échec : conversion refusée";
  if (!outcome.sourceOpened) return "Échec : la source ne s'ouvre pas comme une vidéo";
  if (outcome.writeFailed) return "Échec : un fichier n'a pas pu être écrit (voir le journal)";
  // Tested before autoStopped, so a run with both set names the bank it stopped at.
  if (outcome.lastBankReached) {
    return "Arrêté à la banque " + std::to_string(HighestBankNumber) + " après " +
           Images(outcome.framesConverted) + " sur " + GroupedDecimal(outcome.framesInRange);
  }
  if (outcome.autoStopped) {
    return "Mémoire du CPC pleine après " + Images(outcome.framesConverted) + " sur " +
           GroupedDecimal(outcome.framesInRange) + " : « Tout le film dans le CPC » le fait tenir";
  }
  if (outcome.stoppedByUser) {
    return "Arrêté par l'utilisateur après " + Images(outcome.framesConverted);
  }
  // Pictures that did not decode were replaced by the one before: the count says how
  // many of the source's own were converted.
  if (outcome.framesUndecoded > 0 && outcome.framesInRange > 0) {
    // 500 pictures in range with 3 undecoded give "497 sur 500 images"; the clamp below keeps a
    // larger undecoded count from showing a negative number.
    const int read = outcome.framesInRange - outcome.framesUndecoded;
    return "Terminé : " + GroupedDecimal(read < 0 ? 0 : read) + " sur " +
           Images(outcome.framesInRange) + " lues (" + GroupedDecimal(outcome.framesUndecoded) +
           " illisibles, l'image d'avant répétée), " +
           Count(outcome.totalPacked, "octet", "octets");
  }
  std::string done = "Terminé : " + Images(outcome.framesConverted) + ", " +
                     Count(outcome.totalPacked, "octet", "octets");
  // The return for undecoded pictures comes earlier, so that sentence carries no plan figures.
  if (outcome.fitted) {
    done += std::string(outcome.fitWhole ? " ; le CPC joue tout le film, " : " ; le CPC joue ") +
            TenthsText(outcome.fitSeconds) + " s, erreur moyenne attendue " +
            TenthsText(outcome.fitExpectedDeltaE);
  }
  return done;
}

}  // namespace trameline
