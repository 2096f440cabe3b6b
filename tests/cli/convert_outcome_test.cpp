// How a conversion on the command line ends: signals stop it as "Arrêter" does, a log
// that cannot be written does not, and standard error and the exit status say what
// the log does not.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli_host.h"
#include "cli/command_line.h"

namespace trameline {
namespace {

namespace fs = std::filesystem;

// A file that is missing or cannot be opened reads as an empty string, so callers need no
// existence check. Binary mode keeps every byte, which the copy of the clip and the comparison of
// .BK0 files rely on.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(InterruptStopTest, SigintSigtermAndSighupAreSeenAtThePumpPointAsArreter) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    auto state = std::make_unique<ConverterState>();
    CliHost host(*state);
    // Must exist before the raise: with no handler in place, the default action of all three
    // signals would end the test process itself. Each pass has its own, along with a new state and
    // host, so one signal cannot satisfy the check for the next.
    InterruptStop interrupt;
    std::raise(signal);  // the handler only notes it
    EXPECT_FALSE(state->stopRequested) << signal;
    host.PumpOneMessage();
    EXPECT_TRUE(state->stopRequested) << signal;
    EXPECT_EQ(InterruptStop::Signal(), signal);
  }
}

// `trameline convert` in a child process, its standard output and error where the test
// says, so that a signal or a closed pipe reaches only the child.
class ConvertProcessTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string pattern = (fs::temp_directory_path() / "trameline-outcome-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    folder_ = new std::string(pattern);
    // Noise: records of over 1000 bytes, so that 100 frames fill the CPC's memory.
    const std::string command =
        "ffmpeg -y -nostdin -loglevel error -f lavfi -i "
        "'nullsrc=s=320x200:r=25,geq=random(1)*255:random(1)*255:random(1)*255' -t 4 "
        "-c:v mjpeg -q:v 3 '" +
        File("noise.avi") + "' </dev/null";
    // A clip cut short: its header promises 50 frames, about 25 are there.
    const std::string raw =
        "ffmpeg -y -nostdin -loglevel error -f lavfi -i testsrc=size=64x40:rate=25 -frames:v 50 "
        "-c:v rawvideo -pix_fmt bgr24 '" +
        File("whole.avi") + "' </dev/null";
    made_ = std::system(command.c_str()) == 0 && std::system(raw.c_str()) == 0;
    std::ofstream(File("cut.avi"), std::ios::binary) << Read(File("whole.avi")).substr(0, 200000);
    // The noise with every picture's bytes zeroed: no frame decodes.
    std::string pictures = Read(File("noise.avi"));
    const std::size_t index = pictures.find("idx1");
    for (std::size_t at = pictures.find("00dc"); at != std::string::npos && at < index;
         at = pictures.find("00dc", at + 8)) {
      const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(pictures[at + k]); };
      const std::size_t size = byte(4) | byte(5) << 8 | byte(6) << 16 | byte(7) << 24;
      for (std::size_t k = at + 8; k < at + 8 + size && k < pictures.size(); ++k) pictures[k] = 0;
    }
    std::ofstream(File("undecodable.avi"), std::ios::binary) << pictures;
  }
  static void TearDownTestSuite() {
    if (folder_) fs::remove_all(*folder_);
    delete folder_;
  }
  void SetUp() override { ASSERT_TRUE(made_); }
  static std::string File(const std::string& name) { return *folder_ + "/" + name; }

  struct Ended {
    int status = -1;     // exit status, or 128 + the signal
    std::string errors;  // standard error
  };
  // Runs convert (or `command`) with stdout on `out` (a descriptor the child takes),
  // stderr in a file.
  static pid_t Start(std::vector<std::string> args, int out, int parentsEnd = -1,
                     const char* command = "convert") {
    const pid_t child = fork();
    if (child != 0) return child;
    if (parentsEnd >= 0) close(parentsEnd);
    dup2(out, 1);
    const int err = open(File("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(err, 2);
    args.insert(args.begin(), {"trameline", command});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::fflush(nullptr);
    _exit(RunCommandLine(static_cast<int>(args.size()), argv.data()));
  }
  static Ended Wait(pid_t child) {
    int status = 0;
    waitpid(child, &status, 0);
    Ended ended;
    ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    ended.errors = Read(File("stderr"));
    return ended;
  }
  // Converts whole.avi into `dest`, its log on /dev/null.
  static void ConvertWhole(const std::string& dest) {
    const int quiet = open("/dev/null", O_WRONLY);
    ASSERT_GE(quiet, 0);
    const Ended converted = Wait(Start({File("whole.avi"), dest, "--no-sna"}, quiet));
    close(quiet);
    ASSERT_EQ(converted.status, 0) << converted.errors;
  }
  // A log that cannot be written, in `out`: a pipe whose reader has gone, or a full device.
  static void OpenLostLog(bool piped, int& out) {
    if (piped) {
      int log[2];
      ASSERT_EQ(pipe(log), 0);
      close(log[0]);
      out = log[1];
    } else {
      out = open("/dev/full", O_WRONLY);
      ASSERT_GE(out, 0);
    }
  }
  // What standard error says when `command`'s log is lost so.
  static std::string LostLogLine(const char* command, bool piped) {
    return std::string("trameline ") + command + ": the log could not be written (" +
           (piped ? "Broken pipe" : "No space left on device") + "): it is lost from that line on";
  }
  static int Temporaries() {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(*folder_))
      count += entry.path().filename().string().rfind(".trameline-", 0) == 0;
    return count;
  }

  static std::string* folder_;
  static bool made_;
};

std::string* ConvertProcessTest::folder_ = nullptr;
bool ConvertProcessTest::made_ = false;

TEST_F(ConvertProcessTest, SigtermAndSighupStopTheRunWithItsFilesPutInPlace) {
  for (const int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    const std::string dest = File("stopped" + std::to_string(signal));
    int log[2];
    ASSERT_EQ(pipe(log), 0);
    const pid_t child =
        Start({File("noise.avi"), dest, "--no-sna", "--no-auto-stop"}, log[1], log[0]);
    // While the parent holds a write end, read would never report the end of the log, and the
    // draining loop below would hang.
    close(log[1]);
    // The signal comes once frame 3 is logged.
    std::string text;
    char buffer[512];
    // Text is gathered across reads because the marker may be split between two of them. Its
    // trailing space keeps frame 3 from matching frame 30. If the child ends early, read returns 0
    // and the loop stops.
    for (ssize_t n; text.find("Image n\u00b03 ") == std::string::npos &&
                    (n = read(log[0], buffer, sizeof buffer)) > 0;)
      text.append(buffer, n);
    kill(child, signal);
    // Keeps emptying the pipe until the child closes it, so that the child neither blocks on a
    // full pipe nor loses its reader while finishing.
    while (read(log[0], buffer, sizeof buffer) > 0) {
    }
    close(log[0]);
    const Ended ended = Wait(child);
    EXPECT_EQ(ended.status, 0) << ended.errors;
    EXPECT_NE(ended.errors.find(std::string("stopped by ") +
                                (signal == SIGTERM ? "SIGTERM" : "SIGHUP") + " after "),
              std::string::npos)
        << ended.errors;
    for (const char* ext : {".BIN", ".BK0", ".BK4", ".DSK"})
      EXPECT_TRUE(fs::exists(dest + ext)) << ext;
    EXPECT_EQ(Temporaries(), 0);
  }
}

TEST_F(ConvertProcessTest, ALogThatCannotBeWrittenDoesNotStopTheRun) {
  // The reason is both the system's error text expected in the message and the switch for the
  // set-up: a first letter B means the pipe, anything else /dev/full.
  struct Case {
    const char* why;
    const char* reason;
  };
  const Case cases[] = {{"a pipe whose reader has gone (as after `| head -1`)", "Broken pipe"},
                        {"a full device", "No space left on device"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string dest = File(c.reason[0] == 'B' ? "piped" : "full");
    int out = -1;
    int log[2] = {-1, -1};
    if (c.reason[0] == 'B') {
      ASSERT_EQ(pipe(log), 0);
      out = log[1];
    } else {
      out = open("/dev/full", O_WRONLY);
      ASSERT_GE(out, 0);
    }
    // Closed before the fork, so neither process has a reader and the child's first write to the
    // log already fails.
    if (log[0] >= 0) close(log[0]);
    const pid_t child = Start({File("noise.avi"), dest, "--no-sna"}, out);
    close(out);
    const Ended ended = Wait(child);
    // A child killed by SIGPIPE would give 128 + 13 = 141. The 3 reports the lost log even though
    // the output files are complete.
    EXPECT_EQ(ended.status, 3) << ended.errors;
    EXPECT_NE(
        ended.errors.find(std::string("the log could not be written (") + c.reason +
                          "): it is lost from that line on; the conversion went on to its end"),
        std::string::npos)
        << ended.errors;
    // The run went on to its end: the CPC's memory is full, the files are in place.
    EXPECT_NE(ended.errors.find("the CPC's memory is full after "), std::string::npos)
        << ended.errors;
    for (const char* ext : {".BIN", ".BK0", ".BK4", ".DSK"})
      EXPECT_TRUE(fs::exists(dest + ext)) << ext;
  }
}

// sna and dsk as convert: a log that cannot be written does not kill them (SIGPIPE), the
// file is made, the lock released, and standard error and the status say it.
TEST_F(ConvertProcessTest, SnaAndDskWithALogThatCannotBeWrittenStillMakeTheirFile) {
  const std::string dest = File("onefile");
  ASSERT_NO_FATAL_FAILURE(ConvertWhole(dest));
  for (const char* command : {"sna", "dsk"}) {
    for (const bool piped : {true, false}) {
      SCOPED_TRACE(std::string(command) + (piped ? ", a pipe whose reader has gone" : ", full"));
      const std::string made = dest + (command[0] == 's' ? ".SNA" : ".DSK");
      fs::remove(made);
      int out = -1;
      ASSERT_NO_FATAL_FAILURE(OpenLostLog(piped, out));
      const Ended ended = Wait(Start({dest}, out, -1, command));
      close(out);
      EXPECT_EQ(ended.status, 3) << ended.errors;
      EXPECT_NE(ended.errors.find(LostLogLine(command, piped)), std::string::npos) << ended.errors;
      EXPECT_GT(fs::file_size(made), 100000u);
      EXPECT_FALSE(fs::exists(dest + ".lock"));
      EXPECT_EQ(Temporaries(), 0);
    }
  }
}

// replay and play print their lines at their end: a standard output that cannot take
// them does not kill them (SIGPIPE) as the program ends; what they made stays, and
// standard error and the status say the lines were lost.
TEST_F(ConvertProcessTest, ReplayAndPlayWithALogThatCannotBeWrittenSayItAndExit3) {
  const std::string dest = File("printed");
  ASSERT_NO_FATAL_FAILURE(ConvertWhole(dest));
  struct Case {
    const char* command;
    std::vector<std::string> args;
    std::string made;  // a file the command writes, empty if none
  };
  const Case cases[] = {
      {"replay", {dest, "--gif", File("printed.gif")}, File("printed.gif")},
      {"play", {dest, "--report"}, ""},
  };
  for (const Case& c : cases) {
    for (const bool piped : {true, false}) {
      SCOPED_TRACE(std::string(c.command) + (piped ? ", a pipe whose reader has gone" : ", full"));
      if (!c.made.empty()) fs::remove(c.made);
      int out = -1;
      ASSERT_NO_FATAL_FAILURE(OpenLostLog(piped, out));
      const Ended ended = Wait(Start(c.args, out, -1, c.command));
      close(out);
      EXPECT_EQ(ended.status, 3) << ended.errors;
      EXPECT_NE(ended.errors.find(LostLogLine(c.command, piped)), std::string::npos)
          << ended.errors;
      if (!c.made.empty()) {
        EXPECT_GT(fs::file_size(c.made), 1000u);
      }
    }
  }
}

TEST_F(ConvertProcessTest, StandardErrorAndTheExitStatusSayWhatTheLogDoesNot) {
  const std::string dest = File("said");
  const int quiet = open("/dev/null", O_WRONLY);
  ASSERT_GE(quiet, 0);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string said;
  };
  const Case cases[] = {
      {{File("noise.avi"), dest, "--no-sna"},
       0,
       "trameline convert: the CPC's memory is full after 79 of 100 frames (--fit plans the "
       "whole range into it)\n"},
      {{File("noise.avi"), dest, "--no-sna", "--fit"},
       0,
       "trameline convert: --fit: the CPC plays the whole range, "},
      {{File("noise.avi"), dest, "--first", "1000"},
       1,
       "trameline convert: no frame was converted: the earlier files are kept\n"},
      {{File("noise.avi"), dest, "--last", "9", "--no-sna"}, 0, ""},
      {{File("undecodable.avi"), dest, "--no-sna"},
       1,
       "trameline convert: not one of the 100 frames could be decoded: the earlier files are "
       "kept\n"},
      {{File("cut.avi"), dest, "--no-sna"},
       0,
       "trameline convert: the source promised 50 frames but 25 of them could not be read (the "
       "picture before each was converted again)\n"},
  };
  for (const Case& c : cases) {
    const std::string before = Read(dest + ".BK0");
    const Ended ended = Wait(Start(c.args, quiet));
    EXPECT_EQ(ended.status, c.status) << ended.errors;
    if (!c.said.empty()) {
      EXPECT_NE(ended.errors.find(c.said), std::string::npos) << ended.errors;
    } else {
      EXPECT_EQ(ended.errors.find("trameline convert:"), std::string::npos) << ended.errors;
    }
    if (c.status == 1) {
      EXPECT_EQ(Read(dest + ".BK0"), before);
    }
  }

  // A read-only earlier file: refused, then replaced with --force.
  chmod((dest + ".BK2").c_str(), 0444);
  const Ended refused = Wait(Start({File("noise.avi"), dest, "--no-sna"}, quiet));
  EXPECT_EQ(refused.status, 3);
  EXPECT_NE(
      refused.errors.find("Échec : " + dest +
                          ".BK2 : en lecture seule, rien n'est remplacé (--force pour remplacer)."),
      std::string::npos)
      << refused.errors;
  EXPECT_EQ(Wait(Start({File("noise.avi"), dest, "--no-sna", "--force"}, quiet)).status, 0);
  close(quiet);
  EXPECT_EQ(Temporaries(), 0);
}

}  // namespace
}  // namespace trameline
