// Renders the main window's three pages and both dialogs to PNG files for the README:
//   tarvel-screenshots <output directory>
// Runs in a scratch directory with two profiles and stamped directory pairs, so every page
// has something to show. scripts/screenshots.sh runs it on Qt's offscreen platform.
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "app/screenshots_work.h"
#include "platform/date_time.h"
#include "settings/settings_file.h"
#include "sync/stamp.h"
#include "ui/browse_form.h"
#include "ui/get_str_form.h"
#include "ui/main_form.h"
#include "ui/translations.h"

namespace {

using namespace tarvel;

// Nothing here should ask anything; whatever does is reported and answered at once.
class TPrintingDialogs : public IUserDialogs {
 public:
  void ShowError(const QString& text) override { Report("error box", text); }
  bool Confirm(const QString&, const QString& text) override {
    Report("confirmation", text);
    return false;
  }
  void ShowDefaultErrorBox(const QString&, const QString& text) override {
    Report("default error box", text);
  }
  QString ChooseFolder() override { return {}; }
  QString AskString(const QString&) override { return {}; }
  // Set by Report and never cleared. One unexpected box makes the exit status 1, even if every
  // picture was written.
  bool Failed = false;

 private:
  void Report(const char* what, const QString& text) {
    std::fprintf(stderr, "unexpected %s: %s\n", what, text.toUtf8().constData());
    Failed = true;
  }
};

// The clock is captured by value, so the returned environment stays usable after this call and
// gives the same moment each time.
TTimeEnv FixedEnv(TDateTime now) {
  TFormatSettings format;
  format.ShortDateFormat = "dd/MM/yyyy";
  format.DateSeparator = ".";
  return TTimeEnv{format, [now] { return now; }};
}

// A pair whose computer side was updated last.
void MakePair(const std::string& rd, const std::string& hd) {
  // Both directories have to exist before they are stamped.
  std::filesystem::create_directories(rd);
  std::filesystem::create_directories(hd);
  // The second directory of a TDirInfo is the side that gets the stamp. The disk is stamped at
  // 46000.5 and the computer at 46001.5, one day later, which makes the computer side the last
  // updated. Swapping the two times would turn the pair round.
  StampDirectory(TDirInfo(hd, rd), FixedEnv(46000.5));
  StampDirectory(TDirInfo(rd, hd), FixedEnv(46001.5));
}

bool Save(QWidget& widget, const QString& dir, const char* name) {
  const QString path = QDir(dir).filePath(QString::fromUtf8(name));
  if (!widget.grab().save(path)) {
    std::fprintf(stderr, "cannot write %s\n", path.toUtf8().constData());
    return false;
  }
  std::printf("%s\n", path.toUtf8().constData());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Made before argc is checked, because QApplication takes Qt's own options, such as -platform,
  // out of argc and argv.
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output directory>\n", argv[0]);
    return 2;
  }
  // Made absolute before the chdir below; a relative path would otherwise lead into the scratch
  // directory and be deleted with it.
  const QString out = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
  // A fixed locale keeps the pictures the same whatever the language of the machine.
  InstallQtTranslations(app, QLocale(QLocale::Russian, QLocale::Russia));

  QTemporaryDir scratch;
  if (!scratch.isValid() || !QDir().mkpath(out) ||
      chdir(QFile::encodeName(scratch.path()).constData()) != 0) {
    std::fprintf(stderr, "cannot prepare the scratch directory\n");
    return 1;
  }
  const std::string base = QFile::encodeName(scratch.path()).toStdString();
  const std::string disk = base + "/media/usb";
  const std::string home = base + "/home/user";
  TPrintingDialogs dialogs;
  {
    // The settings file the shown window loads.
    TMainForm setup(dialogs, FixedEnv(46002));
    for (const char* name : {"Работа", "Дом"}) {
      auto profile = std::make_unique<TProfile>(name);
      for (const char* dir : {"Проекты/Отчёт", "Проекты/Сайт", "Документы"}) {
        // RDDirs and HDDirs run in parallel: entries with the same index form a pair, so both are
        // appended together.
        profile->RDDirs.push_back(disk + "/" + name + "/" + dir);
        profile->HDDirs.push_back(home + "/" + name + "/" + dir);
        MakePair(profile->RDDirs.back(), profile->HDDirs.back());
      }
      setup.Profiles.Add(name, std::move(profile));
    }
    setup.CurrentProfile = setup.Profiles.Objects(0);
    // Saved with the settings, this makes the second window scan when it is shown, so its first
    // page has content.
    setup.SetOnRunScan(true);
    setup.SaveSettings();
  }

  TMainForm MainForm(dialogs, FixedEnv(46002));
  TFBrowse FBrowse;
  TFGetStr FGetStr;
  MainForm.show();
  // Save stands to the left of ok here and below, so a failed picture does not keep the later ones
  // from being tried.
  bool ok = Save(MainForm, out, "main.png");
  MainForm.SelectPage(QStringLiteral("Options"));
  ok = Save(MainForm, out, "options.png") && ok;
  MainForm.SelectPage(QStringLiteral("About"));
  ok = Save(MainForm, out, "about.png") && ok;

  auto* tree = FBrowse.findChild<QTreeWidget*>(QStringLiteral("ShTV"));
  QTreeWidgetItem* root = tree->topLevelItem(0)->child(0);
  root->setExpanded(true);
  tree->setCurrentItem(root);
  FBrowse.show();
  ok = Save(FBrowse, out, "browse.png") && ok;
  FBrowse.hide();

  FGetStr.setWindowTitle(QStringLiteral("Введите имя профиля"));
  FGetStr.findChild<QLineEdit*>(QStringLiteral("EStr"))->setText(QStringLiteral("Работа"));
  // show() does not block as exec() would, so the code goes straight on to the picture.
  FGetStr.show();
  ok = Save(FGetStr, out, "getstr.png") && ok;
  FGetStr.hide();

  ok = tarvel::SaveWorkScreenshots(out) && ok;

  // Leaves the scratch directory before the destructor of scratch removes it.
  chdir("/");
  return ok && !dialogs.Failed ? 0 : 1;
}
