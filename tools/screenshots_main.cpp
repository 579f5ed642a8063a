// Renders the main window's three pages and both dialogs to PNG files for the README:
//   tarvel-screenshots <output directory>
// Runs in a scratch directory holding a settings file with two profiles, so every page has
// something to show. scripts/screenshots.sh runs it on Qt's offscreen platform.
#include <unistd.h>

#include <cstdio>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "platform/date_time.h"
#include "settings/settings_file.h"
#include "tools/screenshots_common.h"
#include "tools/screenshots_subdirs.h"
#include "tools/screenshots_work.h"
#include "ui/browse_form.h"
#include "ui/get_str_form.h"
#include "ui/main_form.h"
#include "ui/printing_dialogs.h"
#include "ui/translations.h"

using namespace tarvel;
using shot::FixedEnv;
using shot::Save;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output directory>\n", argv[0]);
    return 2;
  }
  const QString out = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
  InstallQtTranslations(app, QLocale(QLocale::Russian, QLocale::Russia));

  QTemporaryDir scratch;
  if (!scratch.isValid() || !QDir().mkpath(out) ||
      chdir(QFile::encodeName(scratch.path()).constData()) != 0) {
    std::fprintf(stderr, "cannot prepare the scratch directory\n");
    return 1;
  }
  // Paths as a user would have them; nothing reads them, since the window does not scan.
  const std::string disk = "/media/user/FLASH";
  const std::string home = "/home/user";
  TPrintingDialogs dialogs;
  {
    // The settings file the shown window loads.
    TMainForm setup(dialogs, FixedEnv(46002));
    TProfileList profiles;
    for (const char* name : {"Работа", "Дом"}) {
      auto profile = std::make_unique<TProfile>(name);
      for (const char* dir : {"Проекты/Отчёт", "Проекты/Сайт", "Документы"}) {
        profile->RDDirs.push_back(disk + "/" + name + "/" + dir);
        profile->HDDirs.push_back(home + "/" + name + "/" + dir);
      }
      profiles.Add(name, std::move(profile));
    }
    setup.SetProfiles(std::move(profiles), 0);
    setup.SetScanOnStart(false);
    setup.SaveSettings();
  }

  TMainForm MainForm(dialogs, FixedEnv(46002));
  TFBrowse FBrowse;
  TFGetStr FGetStr;
  MainForm.show();
  // What a scan would list: the newer side of each pair.
  TPendingList pending;
  const TProfile& work = *MainForm.GetProfiles().Objects(0);
  for (size_t i = 0; i < work.RDDirs.size(); ++i) {
    const bool fromDisk = i != 1;
    const std::string& from = fromDisk ? work.RDDirs[i] : work.HDDirs[i];
    const std::string& to = fromDisk ? work.HDDirs[i] : work.RDDirs[i];
    pending.Add(from, std::make_unique<TDirInfo>(from, to));
  }
  MainForm.ReplacePendingList(std::move(pending));
  MainForm.SetScanOnStart(true);
  bool ok = Save(MainForm.grab(), out, "main.png");
  MainForm.SelectPage(QStringLiteral("Options"));
  ok = Save(MainForm.grab(), out, "options.png") && ok;
  MainForm.SelectPage(QStringLiteral("About"));
  ok = Save(MainForm.grab(), out, "about.png") && ok;

  auto* tree = FBrowse.findChild<QTreeWidget*>(QStringLiteral("ShTV"));
  QTreeWidgetItem* root = tree->topLevelItem(0)->child(0);
  root->setExpanded(true);
  tree->setCurrentItem(root);
  FBrowse.show();
  ok = Save(FBrowse.grab(), out, "browse.png") && ok;
  FBrowse.hide();

  FGetStr.setWindowTitle(QStringLiteral("Введите имя профиля"));
  FGetStr.findChild<QLineEdit*>(QStringLiteral("EStr"))->setText(QStringLiteral("Работа"));
  FGetStr.show();
  ok = Save(FGetStr.grab(), out, "getstr.png") && ok;
  FGetStr.hide();

  // A first start: no settings file, the built-in profile without pairs.
  {
    QTemporaryDir fresh;
    ok = fresh.isValid() && chdir(QFile::encodeName(fresh.path()).constData()) == 0 && ok;
    TMainForm first(dialogs, FixedEnv(46002));
    first.show();
    ok = Save(first.grab(), out, "first-run.png") && ok;
    first.SelectPage(QStringLiteral("Options"));
    ok = Save(first.grab(), out, "first-run-options.png") && ok;
    first.hide();
    ok = chdir(QFile::encodeName(scratch.path()).constData()) == 0 && ok;
  }
  ok = tarvel::SaveWorkScreenshots(out) && ok;
  ok = tarvel::SaveSubDirScreenshots(out) && ok;

  // Leave the scratch directory so that it can be removed.
  ok = chdir("/") == 0 && ok;
  return ok && dialogs.Shown == 0 ? 0 : 1;
}
