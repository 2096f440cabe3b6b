#include "run/time_sampler.h"

#include <cmath>

namespace trameline {
namespace {

// Time stamps are counted in ticks of the container's clock; a picture whose time is
// within this of a sample time is shown at that time (1/30 s in 90 kHz ticks lands a
// hair away from 0.2 s).
constexpr double TimeSlack = 1e-4;

}  // namespace

TimeSampler::TimeSampler(double rate) : rate_(rate) {}

void TimeSampler::PictureAt(double seconds) {
  if (!started_) {
    started_ = true;
    origin_ = seconds;
  }
  const double t = seconds - origin_;
  if (t > latest_) latest_ = t;
}

std::int64_t TimeSampler::NextSample() const {
  return static_cast<std::int64_t>(std::floor(static_cast<double>(clockUs_) * rate_ / 1e6 + 1e-9));
}

bool TimeSampler::RecordDue() const {
  if (!started_) return false;
  return static_cast<double>(NextSample()) / rate_ < latest_ - TimeSlack;
}

void TimeSampler::RecordDone(std::int64_t cpcUs) {
  lastSample_ = NextSample();
  clockUs_ += cpcUs;
}

double TimeSampler::CoveredSeconds() const {
  return lastSample_ < 0 ? 0.0 : static_cast<double>(lastSample_ + 1) / rate_;
}

}  // namespace trameline
