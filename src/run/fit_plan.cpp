#include "run/fit_plan.h"

#include <algorithm>
#include <cmath>

#include "cpc/bank_writer.h"

namespace trameline {
namespace {

// The search's range of thresholds (summed delta E of a cell's 64 pixels): above the
// highest, no change is worth a byte.
constexpr float LowestThreshold = 1.0f;
constexpr float HighestThreshold = 16384.0f;
constexpr int MostSearchSteps = 16;
constexpr float ThresholdPrecision = 1.003f;  // the search stops within this ratio
// A cell that repeats the byte sent just before it costs about this share of a cell's
// bytes (its pair lengthens the match of the pairs before it) and of its drawing time
// (a match unpacks quicker than literals).
constexpr float RepeatByteShare = 0.1f;
constexpr float RepeatTimeShare = 0.6f;
// How strongly the price of bytes follows the banks' schedule: a clip a tenth of the
// room ahead of its time pays about 1.4 times the price.
constexpr double ScheduleGain = 5.0;
constexpr double ShownLeadUs = 20000;
// With sound: how late a record may end against its slot's (the queued frames last 320
// ms beyond it), and the raises of the time price that bring it back.
constexpr double SoundLateUs = 200000;
constexpr int LatePriceSteps = 6;

}  // namespace

FitPlanner::FitPlanner() = default;

int FitPlanner::ChooseCells(const CellFrame& target, const CellDistances& distances,
                            float bytePrice, float timePrice) {
  // Cell by cell in the order the 'D' list goes: keep what the screen shows, send the
  // target's byte, or repeat the byte just sent before it, which the packer turns into
  // a longer match for a small part of a cell's bytes; each choice costs the change it
  // leaves against the target plus the price of what it sends.
  const float sendPrice = bytePrice + timePrice;
  const float repeatPrice = RepeatByteShare * bytePrice + RepeatTimeShare * timePrice;
  int sent = 0;
  bool previousSent = false;
  std::uint8_t previous = 0;
  for (int c = 0; c < CellCount; ++c) {
    const std::uint8_t shown = screen_[c];
    const std::uint8_t wanted = target[c];
    std::uint8_t value = shown;
    float best = shown == wanted ? 0.0f : distances.Between(shown, wanted);
    if (best > 0 && sendPrice < best) {
      value = wanted;
      best = sendPrice;
    }
    if (previousSent && previous != shown) {
      const float repeat = distances.Between(previous, wanted) + repeatPrice;
      if (repeat < best) value = previous;
    }
    next_[c] = value;
    previousSent = value != shown;
    if (previousSent) {
      ++sent;
      previous = value;
    }
  }
  return sent;
}

double FitPlanner::FirstRecordUs(const CellFrame& target, const CellDistances& distances,
                                 const FitSettings& s) {
  screen_.fill(0);
  ChooseCells(target, distances, 0, s.timePrice);
  const std::uint16_t runLength =
      DiffFrames(next_.data(), screen_.data(), runList_, nBuffer_, false, s.useN);
  const RecordChoice choice =
      chooser_.ChooseRecord(runLength, s.useN, next_.data(), runList_, nBuffer_);
  PlayerCostFeatures features;
  const double work =
      RecordCostFeatures(chooser_.packedRecord(), choice.length, features, costScratch_)
          ? PredictWorkUs(s.costRow, features)
          : 0;
  return (work + s.extraWorkUs) * (s.sound ? 1 + SoundWorkShare : 1);
}

FitPlanner::Trial FitPlanner::Code(const std::vector<CellFrame>& targets,
                                   const CellDistances& distances, const FitSettings& s,
                                   float threshold, FitPlan* plan) {
  Trial trial;
  screen_.fill(0);
  PlayerClock clock(CalibratedPlayerCost());
  const PlayerCostRow& row = s.costRow;
  const FitSound* sound = s.sound;
  const auto samples = static_cast<std::int64_t>(targets.size());
  // The banks' room for records, and the share of it the clip has used at each sample
  // if it spends evenly over its time.
  double room = 0;
  for (int b = 0; b < s.banks; ++b) room += BankWriter::Limit(b) - 1 - BankEndMarkSize;
  const FitScenes* scenes = s.scenes;
  int bank = 0;
  int bankLength = (sound ? sound->headBytes : 0) + s.bank0Bytes;
  double used = bankLength;
  // With scenes: the scene whose inks the CPC shows, and the first sample of each.
  int shownScene = 0;
  std::vector<std::int64_t> sceneStart;
  if (scenes) {
    for (std::size_t t = 0; t < scenes->sceneOf.size(); ++t)
      while (static_cast<int>(sceneStart.size()) <= scenes->sceneOf[t])
        sceneStart.push_back(static_cast<std::int64_t>(t));
  }
  const auto sceneOf = [&](std::int64_t sample) {
    return scenes ? scenes->sceneOf[static_cast<std::size_t>(sample)] : 0;
  };
  double shortfall = 0;
  if (plan) {
    plan->records.clear();
    plan->packed.clear();
    plan->screens.clear();
    plan->palettes = 0;
    plan->paletteBytes = 0;
  }
  // A record that does not fit the bank opens the next one, whose end mark takes a
  // period of its own without sound and only its work with it (the player with sound
  // keeps to its schedule).
  const double bankEndUs = PredictWorkUs(row, BankEndFeatures());
  double soundNowUs = 0;
  const auto nextBank = [&] {
    ++bank;
    bankLength = 0;
    if (bank >= s.banks) return false;
    if (sound)
      soundNowUs += bankEndUs;
    else
      clock.Slot(bankEndUs);
    return true;
  };
  // The source starts when the first picture is whole on the screen, as the viewer
  // sees it; the first record shows sample 0. A later record's picture is whole once it
  // is drawn and stays until the next one is: it shows the sample due halfway through
  // that, its drawing taken as long as the record before it and the next one as a
  // period. With sound the source starts at its fixed place on the sound's clock.
  double originUs = sound ? sound->originUs : 0;
  double lastWorkUs = 0;
  int soundFor = -1;  // the picture record whose 'S' records are in the banks
  std::int64_t lastSample = 0;
  for (;;) {
    const int k = trial.records;
    if (sound && soundFor != k) {
      soundFor = k;
      bool full = false;
      if (k + 1 < static_cast<int>(sound->firstBefore.size())) {
        for (int i = sound->firstBefore[static_cast<std::size_t>(k)];
             i < sound->firstBefore[static_cast<std::size_t>(k) + 1]; ++i) {
          const int length = sound->lengths[static_cast<std::size_t>(i)];
          if (bankLength > 0 && bankLength + length + BankEndMarkSize >= BankWriter::Limit(bank) &&
              !nextBank()) {
            full = true;
            break;
          }
          bankLength += length;
          used += length;
          soundNowUs += sound->workUs[static_cast<std::size_t>(i)];
        }
      }
      if (full) break;
    }
    // With sound a picture record waits for its slot, unless it is late.
    const double startUs =
        sound ? std::max(soundNowUs, static_cast<double>(k) * SoundSlotUs) : clock.nowUs();
    const double sinceUs = sound ? startUs - originUs : (k == 0 ? 0 : startUs - originUs);
    if (std::floor(sinceUs * s.sampleRate / 1e6 + 1e-9) >= static_cast<double>(samples)) {
      trial.whole = true;
      break;
    }
    const auto dueAt = [&](double drawUs) {
      const double due = std::floor(
          (!sound && k == 0 ? 0 : sinceUs + drawUs + ShownLeadUs) * s.sampleRate / 1e6 + 1e-9);
      return static_cast<std::int64_t>(std::clamp(due, 0.0, static_cast<double>(samples - 1)));
    };
    std::int64_t sample = dueAt(lastWorkUs);
    // Once the inks have changed, the samples of the scenes before are not shown.
    const auto inShownScene = [&] {
      if (sceneOf(sample) < shownScene) sample = sceneStart[static_cast<std::size_t>(shownScene)];
    };
    inShownScene();
    RecordChoice choice{};
    double workUs = 0;
    int count = 0;
    // Codes the record for `sample` at a price of drawing time.
    const auto code = [&](float timePrice) {
      const CellFrame& target = targets[static_cast<std::size_t>(sample)];
      const CellDistances& d =
          scenes ? *scenes->distances[static_cast<std::size_t>(sceneOf(sample))] : distances;
      // The clip's price of a cell's bytes, raised while the banks fill ahead of the
      // clip's time and lowered while they lag behind it, so that a price near the right
      // one fills them; and the price of its drawing time.
      const double ahead = used / room - static_cast<double>(sample) / static_cast<double>(samples);
      const auto bytePrice = static_cast<float>(threshold * std::exp2(ScheduleGain * ahead));
      count = ChooseCells(target, d, bytePrice, timePrice);
      const std::uint16_t runLength =
          DiffFrames(next_.data(), screen_.data(), runList_, nBuffer_, false, s.useN);
      choice = chooser_.ChooseRecord(runLength, s.useN, next_.data(), runList_, nBuffer_);
      PlayerCostFeatures features;
      workUs = RecordCostFeatures(chooser_.packedRecord(), choice.length, features, costScratch_)
                   ? PredictWorkUs(row, features)
                   : 0;
      workUs += s.extraWorkUs;
      if (sound) workUs *= 1 + SoundWorkShare;
    };
    // A record that draws much longer or shorter than the one before it is coded again
    // for the sample its own drawing makes due.
    for (int attempt = 0; attempt < 2; ++attempt) {
      code(s.timePrice);
      const std::int64_t due = dueAt(workUs);
      if (due == sample) break;
      sample = due;
      inShownScene();
    }
    // With sound the frames are queued by the records' places in the pass: a record must
    // end while the frames queued before it still play, so a late one draws less (down
    // to nothing) and the records after it catch up.
    if (sound) {
      const double endLimitUs = static_cast<double>(k + 1) * SoundSlotUs + SoundLateUs;
      float timePrice = s.timePrice;
      bool cut = false;
      for (int attempt = 0; attempt < LatePriceSteps && startUs + workUs > endLimitUs && count > 0;
           ++attempt) {
        timePrice *= 4;
        cut = true;
        code(attempt + 1 < LatePriceSteps ? timePrice : HighestThreshold * 64);
      }
      // A record that changes nothing still shows the picture before it.
      if (cut && count == 0 && k > 0) sample = lastSample;
    }
    // A sample of a later scene: its palette record goes first, into the banks as the
    // writer puts it; the player sets the inks and goes straight on. The record is coded
    // again, the screen now seen in the scene's inks.
    if (sceneOf(sample) > shownScene) {
      shownScene = sceneOf(sample);
      const auto scene = static_cast<std::size_t>(shownScene);
      const int length = scenes->paletteBytes[scene];
      if (bankLength > 0 && bankLength + length + BankEndMarkSize >= BankWriter::Limit(bank) &&
          !nextBank())
        break;
      bankLength += length;
      used += length;
      if (sound)
        soundNowUs += scenes->paletteWorkUs[scene];
      else
        clock.Pass(scenes->paletteWorkUs[scene]);
      if (plan) {
        FitRecord r;
        r.length = static_cast<std::uint16_t>(length);
        r.kind = 'P';
        r.target = static_cast<int>(sample);
        r.scene = shownScene;
        r.bank = bank;
        r.startUs = sound ? soundNowUs : clock.nowUs();
        r.workUs = scenes->paletteWorkUs[scene];
        plan->records.push_back(r);
        ++plan->palettes;
        plan->paletteBytes += length;
      }
      continue;
    }
    const CellFrame& target = targets[static_cast<std::size_t>(sample)];
    // A record that does not fit the bank opens the next one: the record is then coded
    // for the sample due after it.
    const int length = choice.length + s.extraBytes;
    if (bankLength > 0 && bankLength + length + BankEndMarkSize >= BankWriter::Limit(bank)) {
      if (!nextBank()) break;
      continue;
    }
    bankLength += length;
    used += length;
    ++trial.records;
    trial.totalPacked += choice.length;
    if (plan) {
      FitRecord r;
      r.offset = static_cast<std::uint32_t>(plan->packed.size());
      r.length = choice.length;
      r.kind = choice.kind;
      r.target = static_cast<int>(sample);
      r.cellsSent = count;
      r.bank = bank;
      r.startUs = startUs;
      r.workUs = workUs;
      r.scene = shownScene;
      plan->records.push_back(r);
      plan->packed.insert(plan->packed.end(), chooser_.packedRecord(),
                          chooser_.packedRecord() + choice.length);
      if (s.keepScreens) plan->screens.push_back(next_);
      const CellDistances& d =
          scenes ? *scenes->distances[static_cast<std::size_t>(shownScene)] : distances;
      double left = 0;
      for (int c = 0; c < CellCount; ++c) left += d.Between(next_[c], target[c]);
      shortfall += left / (static_cast<double>(CellCount) * CellDistances::CellPixels);
    }
    if (sound)
      soundNowUs = startUs + workUs;
    else
      clock.Slot(workUs);
    lastWorkUs = workUs;
    lastSample = sample;
    if (!sound && trial.records == 1) originUs = clock.nowUs();
    screen_ = next_;
  }
  // A palette record at the end would show the last picture in the next scene's inks.
  if (plan && !plan->records.empty() && plan->records.back().kind == 'P') {
    plan->paletteBytes -= plan->records.back().length;
    --plan->palettes;
    plan->records.pop_back();
  }
  if (plan) {
    plan->whole = trial.whole;
    plan->threshold = threshold;
    plan->totalPacked = trial.totalPacked;
    plan->clipUs = sound ? soundNowUs : clock.nowUs();
    plan->firstPictureUs = originUs;
    plan->meanShortfall = trial.records > 0 ? shortfall / trial.records : 0;
    // The sound the run writes: the head and the 'S' records before the planned records.
    plan->soundBytes = 0;
    if (sound) {
      plan->soundBytes = sound->headBytes;
      const auto k =
          std::min(static_cast<std::size_t>(trial.records), sound->firstBefore.size() - 1);
      for (int i = 0; i < sound->firstBefore[k]; ++i)
        plan->soundBytes += sound->lengths[static_cast<std::size_t>(i)];
    }
  }
  return trial;
}

FitPlan FitPlanner::Plan(const std::vector<CellFrame>& targets, const CellDistances& distances,
                         const FitSettings& settings) {
  FitPlan plan;
  if (targets.empty()) return plan;
  // Every change that the time allows, when the banks hold it.
  float threshold = 0;
  int steps = 1;
  if (!Code(targets, distances, settings, 0, nullptr).whole) {
    float low = LowestThreshold, high = HighestThreshold;
    ++steps;
    if (!Code(targets, distances, settings, high, nullptr).whole) {
      // Even records that hold the picture do not fit: the banks take what they can.
      threshold = high;
    } else {
      ++steps;
      if (Code(targets, distances, settings, low, nullptr).whole) high = low;
      while (high / low > ThresholdPrecision && steps < MostSearchSteps) {
        const float middle = std::sqrt(low * high);
        ++steps;
        if (Code(targets, distances, settings, middle, nullptr).whole)
          high = middle;
        else
          low = middle;
      }
      threshold = high;
    }
  }
  Code(targets, distances, settings, threshold, &plan);
  plan.searchSteps = steps + 1;
  return plan;
}

}  // namespace trameline
