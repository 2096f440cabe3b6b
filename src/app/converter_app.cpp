#include "app/converter_app.h"

#include <QSettings>
#include <memory>

#include "app/converter_dlg.h"
#include "app/french_translations.h"

namespace trameline {

CConverterApp::CConverterApp(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QStringLiteral("Trameline"));
  setApplicationVersion(QStringLiteral("1.01"));
  // Lets the desktop match the window with trameline.desktop and its icon.
  setDesktopFileName(QStringLiteral("trameline"));
  setOrganizationName(QStringLiteral("Trameline"));
  // Without the translations the standard dialogs speak English; the window still works.
  InstallFrenchTranslations(*this);
}

int CConverterApp::Run() {
  // exec() cannot return while a run started from the window is still on the stack
  // (it runs inside a handler of the window's own event loop), so the window outlives
  // every run.
  auto window = std::make_unique<CConverterDlg>();
  // ~/.config/Trameline/Trameline.conf: the settings kept from one start to the next.
  QSettings settings;
  window->KeepSettingsIn(&settings);
  return window->exec();
}

int RunConverterApp(int argc, char** argv) {
  CConverterApp app(argc, argv);
  return app.Run();
}

}  // namespace trameline
