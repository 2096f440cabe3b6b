#pragma once
// Opening a file or folder with the desktop's default application. On freedesktop
// desktops the opener (xdg-open) starts even when no application is set for the file's
// type, and then fails unseen: the type's default application is asked for first.
#include <QString>

class QUrl;

namespace trameline {

// True when the desktop names a default application for the file's type, or when that
// cannot be asked (no xdg-mime, or no answer within waitMs): then the desktop is left to
// try. xdgMime: the tool's path, empty to look for it on PATH.
bool DesktopHasApplicationFor(const QString& path, const QString& xdgMime = QString(),
                              int waitMs = 3000);

// Opens the URL; false when it is a local file or folder that no application is set for, or when
// the desktop could not open it.
bool OpenWithDesktop(const QUrl& url);

}  // namespace trameline
