#include "cli/cli_host.h"

#include <unistd.h>

#include <csignal>

namespace trameline {
namespace {

volatile std::sig_atomic_t interruptRequested = 0;

extern "C" void OnInterrupt(int) { interruptRequested = 1; }

struct sigaction previousAction;

}  // namespace

InterruptStop::InterruptStop() {
  interruptRequested = 0;
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // One-shot: the handler is reset to the default at its first delivery, so that a
  // second Ctrl-C ends the program when a long stretch has no pump point.
  action.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &action, &previousAction);
}

InterruptStop::~InterruptStop() { sigaction(SIGINT, &previousAction, nullptr); }

bool InterruptStop::Requested() { return interruptRequested != 0; }
void InterruptStop::Clear() { interruptRequested = 0; }
void InterruptStop::Request() { interruptRequested = 1; }

CliHost::CliHost(ConverterState& state) : state_(state) {
  logIsTerminal_ = isatty(fileno(stdout)) == 1;
}

std::string CliHost::ControlText(int id) {
  auto it = texts_.find(id);
  return it == texts_.end() ? std::string() : it->second;
}

void CliHost::SetControlText(int id, std::string_view text) { texts_[id].assign(text); }

int CliHost::IsTicked(int id) {
  auto it = ticks_.find(id);
  return it == ticks_.end() ? 0 : it->second;
}

void CliHost::AddLogLine(std::string_view line) {
  if (!logOut_) return;
  // The bar and the log share the terminal: take the bar off while the line is written.
  const bool shareTerminal = bar_ && logIsTerminal_ && logOut_ == stdout;
  if (shareTerminal) bar_->Hide();
  std::fwrite(line.data(), 1, line.size(), logOut_);
  std::fputc('\n', logOut_);
  std::fflush(logOut_);
  if (shareTerminal) bar_->Show();
}

void CliHost::PumpOneMessage() {
  if (InterruptStop::Requested()) state_.stopRequested = 1;
}

void CliHost::RenderPreview() {
  const bool showing = (state_.stopRequested == 0 && IsTicked(IdShowImagesCheck)) ||
                       state_.replayActive == 1;
  if (showing && preview_) preview_();
}

void CliHost::ReportProgress(const RunProgress& progress) {
  if (bar_) bar_->Update(progress);
}

}  // namespace trameline
