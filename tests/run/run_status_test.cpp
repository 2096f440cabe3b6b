/*
 * Checks the French sentence that sums up how a run ended, and the grouping of digits by threes.
 * Each outcome is built by hand, so no video or file is involved. The sentences are compared
 * whole, so spaces, accents and decimal commas count.
 */
#include "run/run_status.h"

#include <gtest/gtest.h>

namespace trameline {
namespace {

// Sets only what a run with an opened source reports; the stop, failure and fit fields keep their
// defaults until a case changes them.
RunOutcome Opened(int frames, int inRange, int packed) {
  RunOutcome outcome;
  outcome.sourceOpened = true;
  outcome.framesConverted = frames;
  outcome.framesInRange = inRange;
  outcome.totalPacked = packed;
  return outcome;
}

TEST(RunStatus, OneSentenceForEachWayARunEnds) {
  RunOutcome done = Opened(449, 449, 106861);
  RunOutcome one = Opened(1, 1, 1);
  RunOutcome user = Opened(120, 500, 30000);
  user.stoppedByUser = true;
  RunOutcome full = Opened(449, 500, 107000);
  full.autoStopped = true;
  RunOutcome lastBank = Opened(2419, 3200, 3222202);
  lastBank.lastBankReached = true;
  RunOutcome write = Opened(3, 500, 5000);
  write.writeFailed = true;
  // The copy keeps writeFailed set, so this case shows that a given reason replaces the general
  // write sentence.
  RunOutcome reason = write;
  reason.failure = "Erreur écriture film.BK0 : disque plein";
  RunOutcome refused;
  refused.refused = true;
  refused.failure = "le dossier /nulle/part n'existe pas";
  RunOutcome unopened;
  // Left at its defaults: with sourceOpened unset, the outcome reads as a failure to open, even
  // when the stop flag is set as below.
  RunOutcome stoppedBeforeOpening;
  stoppedBeforeOpening.stoppedByUser = true;
  RunOutcome huge = Opened(2000000, 2000000, 1234567890);
  RunOutcome fitted = Opened(497, 500, 106703);
  fitted.fitted = fitted.fitWhole = true;
  fitted.fitSeconds = 20;
  // Rounded to one decimal: 34.96 gives "35,0", as 20 seconds gives "20,0".
  fitted.fitExpectedDeltaE = 34.96;
  RunOutcome fittedPart = fitted;
  fittedPart.fitWhole = false;
  // 1430.44 gives "1430,4": unlike the image and byte counts, seconds take no space between
  // thousands.
  fittedPart.fitSeconds = 1430.44;
  // A cut source: the frames that did not decode repeat the picture before them.
  RunOutcome truncated = Opened(250, 250, 20000);
  // The sentence counts the images really read: 250 - 222 = 28.
  truncated.framesUndecoded = 222;
  const struct {
    const char* why;
    const RunOutcome& outcome;
    const char* sentence;
  } cases[] = {
      {"done", done, "Terminé : 449 images, 106 861 octets"},
      {"singular", one, "Terminé : 1 image, 1 octet"},
      {"big numbers", huge, "Terminé : 2 000 000 images, 1 234 567 890 octets"},
      {"unreadable frames", truncated,
       "Terminé : 28 sur 250 images lues (222 illisibles, l'image d'avant répétée), 20 000 "
       "octets"},
      {"user stop", user, "Arrêté par l'utilisateur après 120 images"},
      {"memory full", full,
       "Mémoire du CPC pleine après 449 images sur 500 : « Tout le film dans le CPC » le fait "
       "tenir"},
      {"planned", fitted,
       "Terminé : 497 images, 106 703 octets ; le CPC joue tout le film, 20,0 s, erreur moyenne "
       "attendue 35,0"},
      {"planned, too long for the memory", fittedPart,
       "Terminé : 497 images, 106 703 octets ; le CPC joue 1430,4 s, erreur moyenne attendue "
       "35,0"},
      {"the last bank the replay reads", lastBank,
       "Arrêté à la banque 199 après 2 419 images sur 3 200"},
      {"write failure without a reason", write,
       "Échec : un fichier n'a pas pu être écrit (voir le journal)"},
      {"the reason wins", reason, "Échec : Erreur écriture film.BK0 : disque plein"},
      {"refused", refused, "Échec : le dossier /nulle/part n'existe pas"},
      {"source not opened", unopened, "Échec : la source ne s'ouvre pas comme une vidéo"},
      {"stop flag without a source", stoppedBeforeOpening,
       "Échec : la source ne s'ouvre pas comme une vidéo"},
  };
  for (const auto& c : cases) EXPECT_EQ(RunStatusSentence(c.outcome), c.sentence) << c.why;
}

// The cases sit on the edges: 999 and 1000 around the first space, a minus sign that takes no
// place in a group, and the lowest long long, whose positive counterpart does not fit the type.
TEST(RunStatus, GroupsOfThreeDigits) {
  const struct {
    long long n;
    const char* text;
  } cases[] = {{0, "0"},          {999, "999"},
               {1000, "1 000"},   {106861, "106 861"},
               {-1234, "-1 234"}, {-9223372036854775807LL - 1, "-9 223 372 036 854 775 808"}};
  for (const auto& c : cases) EXPECT_EQ(GroupedDecimal(c.n), c.text) << c.n;
}

}  // namespace
}  // namespace trameline
