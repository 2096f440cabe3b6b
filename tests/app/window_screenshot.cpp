// Converts a clip in the window, as a user would with "Démarrer", and saves a picture
// of the window afterwards: app_window_screenshot SOURCE DEST OUT.png
// (scripts/screenshot.sh runs it under Xvfb for docs/window.png).
#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <cstdio>

#include "app/converter_dlg.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s SOURCE DEST OUT.png\n", argv[0]);
    return 2;
  }
  QApplication app(argc, argv);
  trameline::CConverterDlg window;
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) {
    std::fprintf(stderr, "the window did not open\n");
    return 1;
  }
  // As the source chooser does: the source's details under it, the destination beside it.
  window.ApplySourceChoice(QString::fromLocal8Bit(argv[1]));
  // Its first picture in the preview before the run starts.
  if (!QTest::qWaitFor([&] { return !window.PreviewPending(); }, 10000))
    std::fprintf(stderr, "the preview did not come\n");
  static_cast<QLineEdit*>(window.Control(trameline::IdDestEdit))
      ->setText(QString::fromLocal8Bit(argv[2]));
  static_cast<QAbstractButton*>(window.Control(trameline::IdStartButton))->click();
  QTest::qWait(100);
  if (!window.grab().save(QString::fromLocal8Bit(argv[3]))) {
    std::fprintf(stderr, "cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
