/*
 * Puts an event of the scan into the user's words. ScanText picks the sentence by the event's kind
 * and fills in its directories in quotes. Only the stamp in the future also needs the copy time,
 * written in the caller's date format.
 */
#include "ui/scan_texts.h"

#include "ui/file_texts.h"

namespace tarvel {

namespace {

QString Quoted(const std::string& dir) {
  return QLatin1Char('"') + FromStd(dir) + QLatin1Char('"');
}

// The event's first directory; an event made without one names the empty path rather than
// reading past its list.
QString FirstDir(const TScanEvent& event) {
  return Quoted(event.Dirs.empty() ? std::string() : event.Dirs.front());
}

QString NotFullText(const TScanEvent& event) {
  // One directory or none takes the singular. With two or more the plural names the first two, and
  // a third would not be mentioned.
  if (event.Dirs.size() < 2) {
    return QStringLiteral("Путь к директории должен быть полным: ") + FirstDir(event);
  }
  return QStringLiteral("Пути к директориям должны быть полными: ") + Quoted(event.Dirs[0]) +
         QStringLiteral(", ") + Quoted(event.Dirs[1]);
}

}  // namespace

// The directory is optional for the kinds that use FirstDir: an event without one shows "" in its
// place.
QString ScanText(const TScanEvent& event, const TFormatSettings& format) {
  switch (event.Kind) {
    case TScanEventKind::kNoCopyedFrom:
      return QStringLiteral("Нет информации о том, откуда копирована директория ") +
             FirstDir(event) + QStringLiteral("!!!");
    case TScanEventKind::kNoCopyTime:
      return QStringLiteral("Нет информации о том, когда была скопирована директория ") +
             FirstDir(event) + QStringLiteral("!!!");
    case TScanEventKind::kNotFullPath:
      return NotFullText(event);
    case TScanEventKind::kStampInFuture:
      return QStringLiteral("Время копирования директории ") + FirstDir(event) +
             QStringLiteral(" (") + FromStd(DateTimeToText(event.CopyTime, format)) +
             QStringLiteral(
                 ") позже текущего. Часы одного из компьютеров, видимо, идут неверно; пока это "
                 "так, файлы, заменяемые обновлением из этой директории, сохраняются в корзине.");
    // This sentence names no directory, and the quotation marks inside it are part of what the
    // user sees.
    case TScanEventKind::kDirCountsDiffer:
      return QStringLiteral(
          "\"Количество директорий на съёмном и жестком носителе не равно друг другу\"!!!");
  }
  // Reached only by a value outside the listed kinds, which gives an empty text.
  return {};
}

}  // namespace tarvel
