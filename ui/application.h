#pragma once

#include <QApplication>

#include "ui/user_dialogs.h"

namespace tarvel {

// The application object. Every handler of ours catches its own errors; this is the last line
// behind them, so that no exception ever crosses Qt's event loop.
class TTarvelApplication final : public QApplication {
  Q_OBJECT

 public:
  // Qt's own command-line options are not read: the program takes no command line.
  TTarvelApplication(int& argc, char** argv);

  // Where errors caught here are shown; none: they are dropped.
  void SetDialogs(IUserDialogs* dialogs) { dialogs_ = dialogs; }

  bool notify(QObject* receiver, QEvent* event) override;

 private:
  IUserDialogs* dialogs_ = nullptr;
};

}  // namespace tarvel
