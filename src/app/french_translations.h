#pragma once
// Qt's own French texts (the file choosers, the message boxes, the context menus of the
// edits), from the translations Qt installs (Debian: qt6-translations-l10n).
class QCoreApplication;

namespace trameline {

// Installs them into the application; false when they are not installed.
bool InstallFrenchTranslations(QCoreApplication& app);

}  // namespace trameline
