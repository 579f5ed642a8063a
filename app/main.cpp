// The program entry: the three windows, then the event loop until the main window closes.
#include <QIcon>
#include <QLocale>

#include "platform/date_time.h"
#include "ui/application.h"
#include "ui/browse_form.h"
#include "ui/error_report.h"
#include "ui/get_str_form.h"
#include "ui/main_form.h"
#include "ui/qt_user_dialogs.h"
#include "ui/tarvel_build_info.h"
#include "ui/translations.h"

int main(int argc, char** argv) {
  tarvel::TTarvelApplication app(argc, argv);
  tarvel::TQtUserDialogs dialogs;
  app.SetDialogs(&dialogs);
  try {
    QApplication::setApplicationVersion(QStringLiteral(TARVEL_VERSION));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/tarvel.png")));
    tarvel::InstallQtTranslations(app, QLocale());

    tarvel::TMainForm MainForm(dialogs, tarvel::TTimeEnv::FromUserLocale());
    dialogs.SetOwner(&MainForm);
    tarvel::TFBrowse FBrowse;
    tarvel::TFGetStr FGetStr;
    dialogs.SetForms(&FBrowse, &FGetStr);

    MainForm.show();
    return QApplication::exec();
  } catch (...) {
    // Only the making of the windows can get here; every event has its own guard.
    tarvel::ShowUncaughtError(dialogs, std::current_exception());
    return 1;
  }
}
