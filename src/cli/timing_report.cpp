/*
 * Turns one measured pass of the player into a short text: how many records of each kind it held,
 * how long they took, and how far the clip falls behind its source. The slots are tallied first,
 * then the pass is split where its records end. The source's length comes from the run's summary
 * when it gives one, else from 25 records a second, and the last line sets it against the clip.
 */
#include "cli/timing_report.h"

#include <algorithm>
#include <string>

namespace trameline {
namespace {

constexpr std::uint64_t RecordPeriodUs = 40000;
constexpr char Kinds[] = {'O', 'D', 'I', 'N'};

double Seconds(std::uint64_t us) {
  return static_cast<double>(us) / 1e6;
}

}  // namespace

void PrintTimingReport(std::FILE* out, const std::string& dest, const PlayerPass& pass,
                       const RunSummary* summary, const std::string& summaryProblem) {
  const int records = pass.records();
  std::fprintf(out, "Timing of %s on the CPC model, one pass from its record loop:\n",
               dest.c_str());
  if (records == 0) {
    std::fprintf(out, "  the banks hold no record\n");
    return;
  }
  // Both arrays are indexed by the place of a kind in Kinds, so 'D' is 1; the line of counts below
  // prints them in that order.
  int count[4] = {0, 0, 0, 0};
  std::uint64_t longest[4] = {0, 0, 0, 0};
  int other = 0, late = 0;
  for (const PlayerSlot& s : pass.slots) {
    // A slot of kind 0 counts neither under a kind nor as late.
    if (s.kind == 0) continue;
    const char* k = std::find(std::begin(Kinds), std::end(Kinds), s.kind);
    if (k == std::end(Kinds)) {
      ++other;
    } else {
      const auto i = static_cast<std::size_t>(k - Kinds);
      ++count[i];
      longest[i] = std::max(longest[i], s.lengthUs);
    }
    // Strictly longer: a record of exactly 40000 us is not late. Kinds outside the four count here
    // too.
    if (s.lengthUs > RecordPeriodUs) ++late;
  }
  std::fprintf(out, "  records: %d (O %d, D %d, I %d, N %d", records, count[0], count[1], count[2],
               count[3]);
  if (other) std::fprintf(out, ", other %d", other);
  std::fprintf(out, ") in %d bank%s\n", pass.banks(), pass.banks() == 1 ? "" : "s");
  const double clip = Seconds(pass.clipEndUs - pass.startUs);
  const double whole = Seconds(pass.endUs - pass.startUs);
  std::fprintf(out,
               "  pass: %.3f s of CPC time (%.3f s of records, %.3f s of bank ends and the "
               "restart)\n",
               whole, clip, whole - clip);
  std::fprintf(out, "  records shown per second: %.2f\n", records / clip);
  std::fprintf(out, "  records that took more than one 40 ms period: %d", late);
  bool any = false;
  for (int i = 0; i < 4; ++i) {
    if (count[i] == 0) continue;
    std::fprintf(out, "%s%c %.1f ms", any ? ", " : "; longest: ", Kinds[i],
                 static_cast<double>(longest[i]) / 1000.0);
    any = true;
  }
  std::fprintf(out, "\n");

  double source = 0;
  if (summary && summary->sourceSeconds > 0) {
    source = summary->sourceSeconds;
    if (summary->recordRate > 0) {
      std::fprintf(out, "  source: %.3f s sampled at %.3g records a second%s", source,
                   summary->recordRate, summary->keepTime ? ", keeping time" : "");
    } else {
      std::fprintf(out, "  source: %d frames", summary->pictures);
      if (summary->sourceFrameRate > 0)
        std::fprintf(out, " at %.3f frames a second", summary->sourceFrameRate);
      std::fprintf(out, ", %.3f s", source);
    }
    // With a record rate the line so far gives only that rate, so the source's own is added; the
    // other branch has already printed it.
    if (summary->sourceFrameRate > 0 && summary->recordRate > 0)
      std::fprintf(out, " (a %.3f frames a second source)", summary->sourceFrameRate);
    std::fprintf(out, "\n");
    // Compared with clip, not whole, as both cover the records alone: 10.5 s predicted against 10
    // s gives +5.0 %.
    if (summary->keepTime && summary->predictedSeconds > 0)
      std::fprintf(out,
                   "  predicted by the converter: %.3f s of records (%+.1f %% against the "
                   "model)\n",
                   summary->predictedSeconds, 100.0 * (summary->predictedSeconds - clip) / clip);
  } else if (!summaryProblem.empty()) {
    source = records / 25.0;
    std::fprintf(out, "  source: %s: taken as %d frames at 25 a second, %.3f s\n",
                 summaryProblem.c_str(), records, source);
  } else {
    // Divided as a real number: 30 records give 1.2 s, not 1.
    source = records / 25.0;
    std::fprintf(out,
                 "  source: no %s.INF beside the banks: taken as %d frames at 25 a second, "
                 "%.3f s\n",
                 dest.c_str(), records, source);
  }
  // A planned run's source starts when its first picture is drawn.
  const double lead = summary ? summary->firstPictureSeconds : 0;
  if (lead > 0)
    std::fprintf(out, "  the source starts when the first picture is drawn, after %.3f s\n", lead);
  // With clip 12 s, lead 2 s and source 8 s this prints 10.0 s against 8.0 s, then a lag of 2.0 s
  // and 1.25 times; a clip shorter than its source gives a negative lag.
  std::fprintf(out, "  the CPC shows this clip in %.1f s; the source lasts %.1f s", clip - lead,
               source);
  if (source > 0)
    std::fprintf(out, " (lag at the end %.1f s, %.2f times the source's length)",
                 clip - lead - source, (clip - lead) / source);
  std::fprintf(out, "\n");
}

}  // namespace trameline
