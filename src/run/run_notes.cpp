/*
 * Turns the figures of a run into French remarks: RunNotes puts the speed remark from SpeedNote
 * first, then the unreadable pictures, then the banks the CPC does not load, and leaves out each
 * one that does not apply.
 */
#include "run/run_notes.h"

#include <cmath>

#include "cpc/cpc_file_sizes.h"
#include "run/run_status.h"
#include "run/source_details.h"

namespace trameline {

std::string SpeedNote(double sourceFrameRate, double recordRate) {
  // With a "Cadence" the records follow the source's time.
  if (recordRate > 0 || !(sourceFrameRate > 0) || !std::isfinite(sourceFrameRate)) return {};
  // Rates less than 0.01 away from 25 count as the CPC's own and give no note.
  if (std::fabs(sourceFrameRate - CpcRecordsPerSecond) < 0.01) return {};
  const double factor = sourceFrameRate / CpcRecordsPerSecond;
  const bool slower = factor > 1;
  // A factor below 1 is turned over before rounding to hundredths: 50 im/s gives 2 and "lente",
  // 12.5 gives 0.5, hence 2 and "rapide".
  const std::string times = FrameRateText(std::round((slower ? factor : 1 / factor) * 100) / 100);
  return "Source \u00e0 " + FrameRateText(sourceFrameRate) + " im/s, le CPC en montre 25" +
         (slower ? " au plus" : "") + " : l'animation sera " + times + " fois plus " +
         (slower ? "lente" : "rapide") + " (une \u00ab Cadence \u00bb garde sa vitesse).";
}

std::vector<std::string> RunNotes(const RunOutcome& outcome, double recordRate, bool autoStop) {
  std::vector<std::string> notes;
  if (outcome.framesConverted == 0) return notes;
  std::string speed = SpeedNote(outcome.sourceFrameRate, recordRate);
  if (!speed.empty()) notes.push_back(std::move(speed));
  // A run that ended early says nothing of its unreadable pictures in its sentence.
  const bool ended = !outcome.autoStopped && !outcome.lastBankReached && !outcome.stoppedByUser;
  if (outcome.framesUndecoded > 0 && !ended)
    notes.push_back(GroupedDecimal(outcome.framesUndecoded) +
                    " images de la source illisibles (l'image d'avant répétée).");
  if (!autoStop && outcome.lastBankNumber >= PlayerBankCount) {
    const int last =
        outcome.lastBankNumber > HighestBankNumber ? HighestBankNumber : outcome.lastBankNumber;
    // Last bank 5 is named alone, 7 gives "BK5 à BK7". The fixed names BK4 and BK5 hold only while
    // PlayerBankCount is 5.
    notes.push_back("Le CPC ne charge que BK0 à BK4 : BK5" +
                    (last > PlayerBankCount ? " à BK" + std::to_string(last) : std::string()) +
                    " ne seront pas jouées.");
  }
  return notes;
}

}  // namespace trameline
