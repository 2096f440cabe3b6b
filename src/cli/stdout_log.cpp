/*
 * Prints log lines one by one, flushing each, until a write fails; from then on lost_ makes both
 * writing methods return at once, and error_ keeps the cause for LossText.
 */
#include "cli/stdout_log.h"

#include <cerrno>
#include <csignal>
#include <cstring>

namespace trameline {

StdoutLog::StdoutLog() {
  // std::signal returns the handler it replaces, kept for the destructor; after SIG_ERR nothing
  // was changed, so nothing is put back.
  previous_ = std::signal(SIGPIPE, SIG_IGN);
  restore_ = previous_ != SIG_ERR;
}

StdoutLog::~StdoutLog() {
  if (restore_) std::signal(SIGPIPE, previous_);
}

void StdoutLog::AddLogLine(std::string_view line) {
  if (lost_) return;
  // Cleared first, so that error_ cannot take a value left by an earlier call.
  errno = 0;
  const bool written = std::fwrite(line.data(), 1, line.size(), stdout) == line.size() &&
                       std::fputc('\n', stdout) != EOF && std::fflush(stdout) == 0;
  if (!written) {
    lost_ = true;
    error_ = errno;
  }
}

void StdoutLog::FlushStdout() {
  if (lost_) return;
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  if (!flushed || std::ferror(stdout)) {
    lost_ = true;
    // A write that failed earlier emptied the buffer; its cause is no longer known.
    error_ = errno != 0 ? errno : EIO;
  }
}

std::string StdoutLog::LossText(const char* who) const {
  if (!lost_) return {};
  return std::string(who) + ": the log could not be written (" + std::strerror(error_) +
         "): it is lost from that line on; the command went on to its end";
}

}  // namespace trameline
