// Whether the desktop has an application for a file, asked of xdg-mime (here a stand-in
// script that answers as told and notes how it was asked).
#include "app/desktop_open.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace trameline {

class DesktopOpenTest : public QObject {
  Q_OBJECT

 private slots:
  void AsksForTheTypesDefaultApplication_data();
  void AsksForTheTypesDefaultApplication();
};

void DesktopOpenTest::AsksForTheTypesDefaultApplication_data() {
  QTest::addColumn<QString>("answer");  // the script's body after the line that notes its arguments
  QTest::addColumn<bool>("has");
  QTest::addColumn<int>("waitMs");  // the window's 3 s, shorter for the tool that hangs
  QTest::newRow("an emulator is set") << QStringLiteral("echo caprice32.desktop") << true << 3000;
  QTest::newRow("none is set") << QStringLiteral("exit 0") << false << 3000;
  QTest::newRow("only blanks") << QStringLiteral("echo '  '") << false << 3000;
  QTest::newRow("the tool fails: cannot tell") << QStringLiteral("exit 3") << true << 3000;
  QTest::newRow("the tool hangs: cannot tell") << QStringLiteral("exec sleep 30") << true << 500;
}

void DesktopOpenTest::AsksForTheTypesDefaultApplication() {
  QFETCH(QString, answer);
  QFETCH(bool, has);
  QFETCH(int, waitMs);
  QTemporaryDir dir;
  const QString disc = dir.filePath(QStringLiteral("film; rm -rf x.DSK"));
  QFile file(disc);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(QByteArray("EXTENDED CPC DSK File\r\nDisk-Info\r\n") + QByteArray(222, '\0'));
  file.close();
  const QString tool = dir.filePath(QStringLiteral("xdg-mime"));
  const QString noted = dir.filePath(QStringLiteral("args"));
  QFile script(tool);
  QVERIFY(script.open(QIODevice::WriteOnly));
  script.write(
      QStringLiteral("#!/bin/sh\nprintf '%s|' \"$@\" > '%1'\n%2\n").arg(noted, answer).toUtf8());
  script.close();
  script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

  QCOMPARE(DesktopHasApplicationFor(disc, tool, waitMs), has);
  QFile args(noted);
  QVERIFY(args.open(QIODevice::ReadOnly));
  // The file's type, as one argument; the file's name is never handed to the tool.
  QCOMPARE(QString::fromUtf8(args.readAll()),
           QStringLiteral("query|default|application/octet-stream|"));
  // Without the tool, the desktop is left to try.
  QVERIFY(DesktopHasApplicationFor(disc, dir.filePath(QStringLiteral("none"))));
}

}  // namespace trameline

QTEST_MAIN(trameline::DesktopOpenTest)
#include "desktop_open_test.moc"
