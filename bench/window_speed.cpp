// The window's own cost over a long run: converts the same clip once with the command
// line (`trameline convert CLIP DEST --no-auto-stop`) and once in the window ("Arrêt
// automatique" unticked, every picture shown, on the offscreen platform), and prints
// both times, their ratio (the target is at most 1.3) and the window's time for each
// thousand pictures, which should stay flat as the log grows.
//
//   build/bench/bench_window_speed [CLIP]
//
// Without CLIP: a 15,000-picture, 10-minute test pattern at 25 frames a second (made
// once into /tmp/trameline-window-speed.avi).
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/converter_dlg.h"

namespace {

constexpr int Pictures = 15000;
constexpr int Step = 1000;

std::string MakeClip() {
  const std::string path = "/tmp/trameline-window-speed.avi";
  if (std::filesystem::exists(path)) return path;
  const std::string command =
      "ffmpeg -y -nostdin -loglevel error -f lavfi -i testsrc=size=160x100:rate=25 -frames:v " +
      std::to_string(Pictures) + " -c:v mpeg4 -q:v 5 " + path;
  return std::system(command.c_str()) == 0 ? path : std::string();
}

double CommandLineSeconds(const std::string& clip, const std::string& dest) {
  const std::string command = std::string(TRAMELINE_PROGRAM) + " convert '" + clip + "' '" + dest +
                              "' --no-auto-stop > /dev/null 2>&1";
  QElapsedTimer clock;
  clock.start();
  if (std::system(command.c_str()) < 0) return -1;
  return clock.elapsed() / 1000.0;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const std::string clip = argc > 1 ? argv[1] : MakeClip();
  if (clip.empty()) {
    std::fprintf(stderr, "bench_window_speed: no clip (is the ffmpeg tool there?)\n");
    return 1;
  }
  QTemporaryDir dir;
  const double cli = CommandLineSeconds(clip, dir.filePath(QStringLiteral("cli")).toStdString());

  trameline::CConverterDlg window;
  window.show();
  app.processEvents();
  static_cast<QLineEdit*>(window.Control(trameline::IdSourceEdit))
      ->setText(QString::fromStdString(clip));
  static_cast<QLineEdit*>(window.Control(trameline::IdDestEdit))
      ->setText(dir.filePath(QStringLiteral("window")));
  auto* autoStop = static_cast<QAbstractButton*>(window.Control(trameline::IdAutoStopCheck));
  autoStop->setChecked(false);
  // The time of every thousandth picture.
  std::vector<qint64> marks;
  QElapsedTimer clock;
  auto* bar = static_cast<QProgressBar*>(window.Control(trameline::IdProgressBar));
  // The bar is shown at most 25 times a second: each thousand is marked when passed.
  QObject::connect(bar, &QProgressBar::valueChanged, [&](int value) {
    while (bar->maximum() > 1 && value >= Step * static_cast<int>(marks.size() + 1))
      marks.push_back(clock.elapsed());
  });
  clock.start();
  static_cast<QAbstractButton*>(window.Control(trameline::IdStartButton))->click();
  const double windowSeconds = clock.elapsed() / 1000.0;

  std::printf("command line: %.2f s\nwindow:       %.2f s (%d log lines)\nratio:        %.2f\n",
              cli, windowSeconds, window.LogList()->count(), windowSeconds / cli);
  std::printf("window, ms per %d pictures:", Step);
  qint64 before = 0;
  for (qint64 mark : marks) {
    std::printf(" %lld", static_cast<long long>(mark - before));
    before = mark;
  }
  std::printf("\n");
  return 0;
}
