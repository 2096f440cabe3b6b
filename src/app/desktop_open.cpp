#include "app/desktop_open.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace trameline {

bool DesktopHasApplicationFor(const QString& path, const QString& xdgMime, int waitMs) {
  const QString tool =
      xdgMime.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("xdg-mime")) : xdgMime;
  if (tool.isEmpty()) return true;
  const QString type = QMimeDatabase().mimeTypeForFile(path).name();
  // The type goes as one argument, with no shell between.
  QProcess query;
  query.start(tool, {QStringLiteral("query"), QStringLiteral("default"), type});
  if (!query.waitForFinished(waitMs)) {
    query.kill();
    query.waitForFinished(1000);
    return true;
  }
  // A tool that fails (xdg-utils says 3 when it lacks a program of its own) tells nothing.
  if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0) return true;
  return !query.readAllStandardOutput().trimmed().isEmpty();
}

bool OpenWithDesktop(const QUrl& url) {
  // A folder is asked about as a file is (its type is inode/directory): a desktop with
  // no file manager set would fail unseen too.
  const QFileInfo local(url.toLocalFile());
  if (url.isLocalFile() && (local.isFile() || local.isDir()) &&
      !DesktopHasApplicationFor(url.toLocalFile())) {
    return false;
  }
  return QDesktopServices::openUrl(url);
}

}  // namespace trameline
