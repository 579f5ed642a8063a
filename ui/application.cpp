/*
 * Cuts the command line down before Qt reads it, and turns an exception escaping an event handler
 * into a report and a false result.
 */
#include "ui/application.h"

#include "ui/error_report.h"

namespace tarvel {

namespace {
// Only the program's name goes to Qt.
int& ProgramNameOnly(int& argc) {
  // argc is a reference, so the caller's own count drops too.
  if (argc > 1) argc = 1;
  return argc;
}
}  // namespace

TTarvelApplication::TTarvelApplication(int& argc, char** argv)
    : QApplication(ProgramNameOnly(argc), argv) {}

bool TTarvelApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    if (dialogs_ != nullptr) ShowUncaughtError(*dialogs_, std::current_exception());
    return false;
  }
}

}  // namespace tarvel
