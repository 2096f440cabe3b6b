#pragma once
// Helpers shared by the window's tests.
#include <QAbstractButton>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <memory>

#include "app/converter_dlg.h"

namespace trameline {

// The window as it opens: shown (which runs its set-up) and exposed.
inline std::unique_ptr<CConverterDlg> OpenWindow() {
  auto window = std::make_unique<CConverterDlg>();
  window->show();
  if (!QTest::qWaitForWindowExposed(window.get())) return nullptr;
  return window;
}

inline QAbstractButton* Button(CConverterDlg& window, int id) {
  return qobject_cast<QAbstractButton*>(window.Control(id));
}

inline QLineEdit* EditOf(CConverterDlg& window, int id) {
  return qobject_cast<QLineEdit*>(window.Control(id));
}

inline QStringList LogLines(CConverterDlg& window) {
  QStringList lines;
  for (int i = 0; i < window.LogList()->count(); ++i) lines << window.LogList()->item(i)->text();
  return lines;
}

// Colour 0x00RRGGBB of picture pixel (x, y) of the preview as the window shows it,
// y counted in the 400 lines on screen.
inline std::uint32_t ShownPixel(const QImage& grab, int x, int y) {
  return grab.pixel(4 + x, 10 + y) & 0xFFFFFFu;
}

}  // namespace trameline
