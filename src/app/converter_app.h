#pragma once
// The application object: runs the main window modally and ends when it closes.
#include <QApplication>

namespace trameline {

class CConverterApp : public QApplication {
  Q_OBJECT

 public:
  CConverterApp(int& argc, char** argv);

  // Creates the main window with no parent, runs it modally, returns its result.
  int Run();
};

// The program without a command: the window.
int RunConverterApp(int argc, char** argv);

}  // namespace trameline
