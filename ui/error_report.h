#pragma once

#include <exception>
#include <string>

#include <QString>

#include "ui/user_dialogs.h"

namespace tarvel {

// The application's title: the program file's name without its extension, the first letter in
// upper case and every later one in lower case ("/usr/bin/tarvel" gives "Tarvel").
QString ApplicationTitle(const QString& programFilePath);

// The title of the running program.
QString ApplicationTitle();

// The message with a full stop appended when its last character sorts after ".".
std::string WithFullStop(std::string message);

// The message an error shows: the program's own two errors as they stand, a system failure
// worded in Russian (SysFailureText), and a Russian word for anything else: an exception's
// what() is for logs, not for the user.
std::string ErrorMessage(const std::exception_ptr& error);

// Shows `error` in the application's default error box. Never throws.
void ShowUncaughtError(IUserDialogs& dialogs, const std::exception_ptr& error) noexcept;

// Runs `body`; an error it raises ends it and is shown by the default error box, so that
// nothing escapes into Qt's event loop.
template <class Body>
void RunGuarded(IUserDialogs& dialogs, Body&& body) noexcept {
  try {
    body();
  } catch (...) {
    ShowUncaughtError(dialogs, std::current_exception());
  }
}

}  // namespace tarvel
