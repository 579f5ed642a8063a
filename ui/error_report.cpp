/*
 * Turns a caught exception into text for the user and shows it. ErrorMessage sorts the exception
 * by type and words it, WithFullStop ends the sentence, and ShowUncaughtError passes the result to
 * the dialogs under the title taken from the program's file name.
 */
#include "ui/error_report.h"

#include <new>
#include <system_error>

#include <QCoreApplication>
#include <QFileInfo>

#include "platform/errors.h"
#include "ui/system_texts.h"

namespace tarvel {

QString ApplicationTitle(const QString& programFilePath) {
  // Cuts at the last dot only: "/opt/my.app.bin" gives "my.app", then "My.app".
  QString name = QFileInfo(programFilePath).completeBaseName();
  if (name.isEmpty()) return name;
  return name.left(1).toUpper() + name.mid(1).toLower();
}

QString ApplicationTitle() {
  return ApplicationTitle(QCoreApplication::applicationFilePath());
}

std::string WithFullStop(std::string message) {
  // Bytes of a multi-byte UTF-8 character all sort after ".", as the character does.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') message += '.';
  return message;
}

std::string ErrorMessage(const std::exception_ptr& error) {
  try {
    // Rethrown so that the handlers below can tell its type; `error` must hold an exception.
    // bad_alloc and system_error derive from std::exception, so their handlers have to stand
    // before that one.
    std::rethrow_exception(error);
  } catch (const ESysError& e) {
    return SysFailureText(e.Error(), e.Path()).toStdString();
  } catch (const ETarvelError& e) {
    return e.what();
  } catch (const std::bad_alloc&) {
    return "Недостаточно памяти";
  } catch (const std::system_error& e) {
    const std::error_category& c = e.code().category();
    // A code's number has a meaning only within its category: a value from std::future_category
    // looked up as a system error would give an unrelated text.
    if (c != std::generic_category() && c != std::system_category()) {
      return "Внутренняя ошибка программы";
    }
    return "Системная ошибка: " + SystemErrorText(e.code().value()).toStdString();
  } catch (const std::exception&) {
    return "Внутренняя ошибка программы";
  } catch (...) {
    return "Неизвестная ошибка";
  }
}

void ShowUncaughtError(IUserDialogs& dialogs, const std::exception_ptr& error) noexcept {
  try {
    dialogs.ShowDefaultErrorBox(ApplicationTitle(),
                                QString::fromStdString(WithFullStop(ErrorMessage(error))));
  } catch (...) {
    // Nothing is left to tell the user with; the event still ends here.
  }
}

}  // namespace tarvel
