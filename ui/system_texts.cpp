/*
 * Turns a failed system call into one Russian sentence: a verb for what was attempted, the path,
 * and the wording for the errno value. SysFailureText joins the three, taking the verb from the
 * switch in OpVerb and the wording from a scan of kTexts. The table is constant and the functions
 * keep no state between calls, so they may be called in any order.
 */
#include "ui/system_texts.h"

#include <errno.h>

namespace tarvel {

namespace {

struct TErrnoText {
  // An errno value as given by the macros of errno.h; the scan compares it for equality, so the
  // rows need no order.
  int Error;
  const char* Text;
};

// The system's answers a user meets with disks and folders, worded as a Russian desktop would;
// the rest keep their number, which is what a support question needs.
constexpr TErrnoText kTexts[] = {
    {EPERM, "операция не разрешена"},
    {ENOENT, "нет такого файла или директории"},
    {EIO, "ошибка ввода-вывода"},
    {ENXIO, "устройство недоступно"},
    {E2BIG, "слишком длинный список аргументов"},
    {EBADF, "неверный дескриптор файла"},
    {EAGAIN, "ресурс временно недоступен"},
    {ENOMEM, "недостаточно памяти"},
    {EACCES, "доступ запрещён"},
    {EFAULT, "неверный адрес"},
    {EBUSY, "устройство или ресурс занято"},
    {EEXIST, "файл уже существует"},
    {EXDEV, "перемещение между файловыми системами невозможно"},
    {ENODEV, "нет такого устройства"},
    {ENOTDIR, "это не директория"},
    {EISDIR, "это директория"},
    {EINVAL, "недопустимый аргумент"},
    {ENFILE, "в системе открыто слишком много файлов"},
    {EMFILE, "открыто слишком много файлов"},
    {ETXTBSY, "файл занят"},
    {EFBIG, "файл слишком велик"},
    {ENOSPC, "на устройстве не осталось места"},
    {ESPIPE, "недопустимое позиционирование"},
    {EROFS, "файловая система доступна только для чтения"},
    {EMLINK, "слишком много ссылок"},
    {ENAMETOOLONG, "слишком длинное имя файла"},
    {ENOTEMPTY, "директория не пуста"},
    {ELOOP, "слишком много уровней символических ссылок"},
    {EILSEQ, "недопустимые символы в имени"},
    {EOPNOTSUPP, "операция не поддерживается"},
    {ENOTCONN, "устройство отключено"},
    {ETIMEDOUT, "время ожидания истекло"},
    {ESTALE, "файл больше недоступен"},
    {EDQUOT, "превышена дисковая квота"},
    {ENOMEDIUM, "носитель не вставлен"},
    {EINTR, "операция прервана"},
    {ENOSYS, "функция не реализована"},
    {ECANCELED, "операция отменена"},
};

// What was being done, as the verb of "Не удалось ...".
const char* OpVerb(TSysOp op) {
  // There is no default label, so a compiler that checks switches over enums can point out an
  // operation added later without a verb.
  switch (op) {
    case TSysOp::kOpen:
      return "открыть";
    case TSysOp::kRead:
    case TSysOp::kListDir:
      return "прочитать";
    // A close shares the verb of a write because the system may report a delayed write error only
    // when the file is closed.
    case TSysOp::kWrite:
    case TSysOp::kClose:
      return "записать";
    case TSysOp::kFsync:
      return "сохранить на диске";
    case TSysOp::kRename:
    case TSysOp::kLink:
      return "поместить на место";
    case TSysOp::kUnlink:
      return "удалить";
    case TSysOp::kMkdir:
      return "создать";
    case TSysOp::kStat:
      return "получить сведения о";
    case TSysOp::kSetTime:
      return "установить время";
    case TSysOp::kLock:
      return "заблокировать";
    case TSysOp::kNone:
      break;
  }
  // Reached for kNone, so a failure that names no operation still makes a full sentence.
  return "обработать";
}

}  // namespace

QString SystemErrorText(int error) {
  // The first match wins, so a second row for the same number would never be used. On Linux
  // EWOULDBLOCK equals EAGAIN and needs no row of its own.
  for (const TErrnoText& t : kTexts) {
    if (t.Error == error) return QString::fromUtf8(t.Text);
  }
  // EPIPE, for example, has no row, and on Linux gives "системная ошибка 32".
  return QStringLiteral("системная ошибка %1").arg(error);
}

QString SystemErrorText(TSysError error) {
  return SystemErrorText(error.Errno());
}

QString SysFailureText(TSysError error, const std::string& path) {
  // All three strings go into a single arg call, which fills the places in one pass: a path that
  // itself contains "%3" is shown as it is, while chained calls would put the error text into it.
  return QStringLiteral("Не удалось %1 «%2»: %3")
      .arg(QString::fromUtf8(OpVerb(error.Op())), QString::fromStdString(path),
           SystemErrorText(error));
}

}  // namespace tarvel
