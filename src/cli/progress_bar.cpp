/*
 * Redraws one terminal line in place while a conversion runs. Update keeps the newest state and
 * passes it on to Draw, which builds the text with FormatLine and writes it without a newline.
 * Hide and Show make room for other output on that line, and Finish ends it. When the stream is
 * not a terminal, none of these calls writes anything.
 */
#include "cli/progress_bar.h"

#include <unistd.h>

namespace trameline {
namespace {

constexpr int BarWidth = 30;
constexpr auto RedrawInterval = std::chrono::milliseconds(100);

}  // namespace

ProgressBar::ProgressBar(std::FILE* out) : out_(out) {
  active_ = out_ && isatty(fileno(out_)) == 1;
}

void ProgressBar::FormatLine(const RunProgress& p, double elapsed, char* text, int size) {
  const long long span = static_cast<long long>(p.rangeEnd) - p.rangeStart;
  // frameNumber counts from 0 and is itself finished, hence the + 1. With a range of 100 to 200
  // and frame 124, done is 25 of 100: 7 of the 30 cells are filled, and after 10 s the time left
  // is 10 * 75 / 25, shown as 0:30.
  const long long done = static_cast<long long>(p.frameNumber) + 1 - p.rangeStart;
  const int memory = CpcMemoryPercent(p.totalPacked);
  int filled = span > 0 ? static_cast<int>(done * BarWidth / span) : BarWidth;
  if (filled > BarWidth) filled = BarWidth;
  if (filled < 0) filled = 0;
  char bar[BarWidth + 1];
  for (int k = 0; k < BarWidth; ++k) bar[k] = k < filled ? '#' : '.';
  bar[BarWidth] = 0;
  char left[24] = "--:--";
  if (done > 0 && span >= done) {
    const long long seconds = static_cast<long long>(elapsed * (span - done) / done + 0.5);
    std::snprintf(left, sizeof left, "%lld:%02lld", seconds / 60, seconds % 60);
  }
  std::snprintf(text, static_cast<std::size_t>(size),
                "[%s] %d images  m\u00e9m. CPC %d%%  reste %s", bar, p.framesConverted, memory,
                left);
}

void ProgressBar::Update(const RunProgress& progress) {
  if (!active_) return;
  const auto now = std::chrono::steady_clock::now();
  // A new range restarts the clock, so the time left rests on this range's pace alone.
  if (progress.rangeStart != rangeStart_ || !any_) {
    rangeStart_ = progress.rangeStart;
    rangeBegan_ = now;
  }
  last_ = progress;
  const bool lastFrame = progress.frameNumber + 1 >= progress.rangeEnd;
  // The last frame and a hidden bar are drawn without waiting for the interval.
  if (any_ && shown_ && !lastFrame && now - lastDraw_ < RedrawInterval) return;
  any_ = true;
  lastDraw_ = now;
  Draw();
}

void ProgressBar::Draw() {
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - rangeBegan_).count();
  char text[128];
  FormatLine(last_, elapsed, text, sizeof text);
  std::fprintf(out_, "\r\033[K%s", text);
  std::fflush(out_);
  shown_ = true;
}

void ProgressBar::Hide() {
  if (!active_ || !shown_) return;
  std::fputs("\r\033[K", out_);
  std::fflush(out_);
  shown_ = false;
}

void ProgressBar::Show() {
  if (active_ && any_ && !shown_) Draw();
}

void ProgressBar::Finish() {
  if (!active_ || !any_) return;
  if (!shown_) Draw();
  std::fputc('\n', out_);
  std::fflush(out_);
  shown_ = false;
  any_ = false;
}

}  // namespace trameline
