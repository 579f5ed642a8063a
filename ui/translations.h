#pragma once

#include <QLocale>

class QCoreApplication;

namespace tarvel {

// Installs Qt's own translations for `locale` (the standard buttons' captions: Yes, No, OK,
// Cancel) as the system's boxes would show them. False when the locale has none installed; the
// captions then stay English.
bool InstallQtTranslations(QCoreApplication& app, const QLocale& locale);

}  // namespace tarvel
