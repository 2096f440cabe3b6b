#include "cli/cli_host.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "run/run_controls.h"

namespace trameline {
namespace {

volatile std::sig_atomic_t interruptRequested = 0;

extern "C" void OnInterrupt(int signal) {
  interruptRequested = signal;
}

constexpr int StopSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previousActions[3];
struct sigaction previousPipeAction;

}  // namespace

InterruptStop::InterruptStop() {
  interruptRequested = 0;
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // One-shot: the handler is reset to the default at its first delivery, so that a
  // second Ctrl-C ends the program when a long stretch has no pump point.
  action.sa_flags = SA_RESETHAND;
  for (int i = 0; i < 3; ++i) sigaction(StopSignals[i], &action, &previousActions[i]);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &previousPipeAction);
}

InterruptStop::~InterruptStop() {
  for (int i = 0; i < 3; ++i) sigaction(StopSignals[i], &previousActions[i], nullptr);
  sigaction(SIGPIPE, &previousPipeAction, nullptr);
}

bool InterruptStop::Requested() {
  return interruptRequested != 0;
}
int InterruptStop::Signal() {
  return interruptRequested;
}
void InterruptStop::Clear() {
  interruptRequested = 0;
}
void InterruptStop::Request() {
  interruptRequested = SIGINT;
}

CliHost::CliHost(ConverterState& state) : state_(state) {
  logIsTerminal_ = isatty(fileno(stdout)) == 1;
}

std::string CliHost::ControlText(int id) {
  auto it = texts_.find(id);
  return it == texts_.end() ? std::string() : it->second;
}

void CliHost::SetControlText(int id, std::string_view text) {
  texts_[id].assign(text);
}

bool CliHost::IsTicked(int id) {
  auto it = ticks_.find(id);
  return it != ticks_.end() && it->second;
}

void CliHost::AddLogLine(std::string_view line) {
  if (!logOut_) return;
  // The bar and the log share the terminal: take the bar off while the line is written.
  const bool shareTerminal = bar_ && logIsTerminal_ && logOut_ == stdout;
  if (shareTerminal) bar_->Hide();
  // A log that cannot be written (a closed pipe, a full disc) does not stop the run:
  // the loss is noted once, reported at its end, and no more lines are tried.
  if (!logLost_) {
    errno = 0;
    const bool written = std::fwrite(line.data(), 1, line.size(), logOut_) == line.size() &&
                         std::fputc('\n', logOut_) != EOF && std::fflush(logOut_) == 0;
    if (!written) {
      logLost_ = true;
      logError_ = errno;
    }
  }
  if (shareTerminal) bar_->Show();
}

void CliHost::PumpOneMessage() {
  if (InterruptStop::Requested()) state_.stopRequested = true;
}

void CliHost::RenderPreview() {
  if (preview_ && PreviewShows(state_, *this)) preview_();
}

void CliHost::ReportProgress(const RunProgress& progress) {
  if (bar_) bar_->Update(progress);
}

}  // namespace trameline
