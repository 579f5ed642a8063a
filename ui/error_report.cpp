#include "ui/error_report.h"

#include <new>

#include <QCoreApplication>
#include <QFileInfo>

namespace tarvel {

QString ApplicationTitle(const QString& programFilePath) {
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
    std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    return "Out of memory";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown error";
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
