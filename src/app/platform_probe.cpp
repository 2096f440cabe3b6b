/*
 * Starts the toolkit in a forked child and turns the way that child ends into an empty string or a
 * reason. The parent checks on it every 10 ms, and kills and reaps it once the time is up.
 */
#include "app/platform_probe.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <cstdlib>
#include <ctime>

namespace trameline {
namespace {

std::string Setting(const char* name) {
  const char* value = std::getenv(name);
  // A variable that is set but empty also reads as not set.
  return std::string(name) + (value && value[0] ? std::string("=") + value : " not set");
}

std::string Settings() {
  return Setting("QT_QPA_PLATFORM") + ", " + Setting("WAYLAND_DISPLAY") + ", " + Setting("DISPLAY");
}

void SleepMs(int ms) {
  // The whole pause goes in the nanoseconds field, which must stay below one second, so ms must be
  // under 1000.
  const timespec pause{0, ms * 1000000L};
  nanosleep(&pause, nullptr);
}

}  // namespace

std::string PlatformProbeFailure(int argc, char** argv, int timeoutMs) {
  const pid_t child = ::fork();
  if (child < 0) return "";  // no probe: the window is tried as before
  if (child == 0) {
    // The toolkit's own complaints would only repeat ours.
    const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (quiet >= 0) {
      ::dup2(quiet, 1);
      ::dup2(quiet, 2);
    }
    int childArgc = argc;
    QGuiApplication probe(childArgc, argv);
    ::_exit(0);
  }
  int status = 0;
  for (int waited = 0;; waited += 10) {
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (done < 0) return "";
    if (waited >= timeoutMs) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return "no display answered within " + std::to_string(timeoutMs / 1000) + " s (" +
             Settings() + ")";
    }
    SleepMs(10);
  }
  // A toolkit that aborts ends the child by a signal, so WIFEXITED is false and the reason is
  // returned.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  return "the display toolkit could not start (" + Settings() + ")";
}

}  // namespace trameline
