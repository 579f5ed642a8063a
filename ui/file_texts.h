#pragma once

#include <cstdint>
#include <string_view>

#include <QString>

#include "sync/pair_update.h"

namespace tarvel {

// Names and other UTF-8 text of the core.
QString FromStd(std::string_view s);

// A line the user typed, in «», cut to its first 40 characters: one line of a hand-edited file
// can be 100,000 characters long.
QString QuotedLine(std::string_view line);

// "1 файл", "2 файла", "5 файлов": Russian needs three forms after a number. `grouped` writes
// the number with the Russian thousands separator.
QString FilesText(int64_t n, bool grouped = false);

// Sizes as the preview shows them: bytes with a thin grouping under 10 КБ, else КБ, МБ, ГБ
// with one decimal.
QString SizeText(int64_t bytes);

// "+3 ч", "-1 ч", "+5 ч 30 мин", "-45 мин": a shift of the disk's times.
QString ShiftText(int64_t seconds);

// What a shift found in the disk's times changed: "Время файлов на носителе сдвинуто на +3 ч"
// and the files it concerned, of an update to come (`done` false, the preview) or made (the
// report). Empty when no shift was found.
QString TimeShiftText(const TTimeShiftNote& note, bool done);

// Why a file is not brought up to date, in the user's words ("файл только для чтения"); the
// system's answer for kSystem. The one place where reasons become text.
QString ReasonText(TUpdateReason reason, TSysError error);

}  // namespace tarvel
