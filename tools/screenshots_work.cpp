#include "tools/screenshots_work.h"

#include <cstdio>
#include <memory>
#include <string>

#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>

#include "tools/screenshots_common.h"
#include "ui/main_form.h"

namespace tarvel {

using namespace shot;

namespace {

// After the pairs' stamps (December 2025): an edit made on both sides.
constexpr time_t kEdited = 1766000000;
constexpr time_t kEditedLater = 1766100000;
// Enough files that copying them takes several of the window's progress steps.
constexpr int kManyFiles = 2000;

// The settings file the shown window loads: a profile of three pairs with files to copy, some
// changed on both sides, some the computer holds read-only; false when a file could not be made.
bool WriteWorkSettings(IUserDialogs& dialogs, const std::string& base) {
  bool ok = true;
  TMainForm setup(dialogs, FixedEnv(46002));
  TProfileList profiles;
  auto profile = std::make_unique<TProfile>("Работа");
  for (const char* dir : {"Отчёт", "Сайт", "Документы"}) {
    profile->RDDirs.push_back(base + "/media/FLASH/" + dir);
    profile->HDDirs.push_back(base + "/home/user/" + dir);
    MakePair(profile->RDDirs.back(), profile->HDDirs.back());
  }
  // A few files, then enough of them that the update is seen under way, then files the
  // computer side holds read-only, so they cannot be replaced.
  for (int i = 0; i < 5; ++i) {
    ok = Put(profile->RDDirs[0] + "/глава" + std::to_string(i + 1) + ".odt", 20000, kNewer) && ok;
  }
  // Of those, one the computer holds as it was, one changed on both sides; and one the
  // computer changed later than the disk.
  ok = Put(profile->HDDirs[0] + "/глава1.odt", 18000, kOlder) && ok;
  ok = Put(profile->RDDirs[0] + "/глава2.odt", 21000, kEditedLater) && ok;
  ok = Put(profile->HDDirs[0] + "/глава2.odt", 19500, kEdited) && ok;
  ok = Put(profile->RDDirs[0] + "/план.txt", 900, kOlder) && ok;
  ok = Put(profile->HDDirs[0] + "/план.txt", 1200, kEdited) && ok;
  for (int i = 0; i < kManyFiles; ++i) {
    ok = Put(profile->RDDirs[1] + "/img" + std::to_string(10000 + i) + ".png", 16384, kNewer) && ok;
  }
  for (int i = 0; i < 6; ++i) {
    const std::string name = "/смета-" + std::to_string(i + 1) + ".ods";
    ok = Put(profile->RDDirs[2] + name, 3000, kNewer) && ok;
    ok = Put(profile->HDDirs[2] + name, 2000, kOlder, 0444) && ok;
  }
  profiles.Add("Работа", std::move(profile));
  profiles.Add("Дом", std::make_unique<TProfile>("Дом"));
  setup.SetProfiles(std::move(profiles), 0);
  setup.SetScanOnStart(true);
  setup.SaveSettings();
  return ok;
}

// Clicks "Обновить всё" and catches the window on the second pair while the update lets it
// repaint: best with part of its files done, else with all done (the flush), else with the
// pair just planned.
QPixmap CatchProgress(TMainForm& form) {
  QPixmap progress;
  int caught = 0;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, &watch, [&] {
    const QString status = form.StatusText();
    if (!status.contains(QStringLiteral("Директория 2 из 3: "))) return;
    const int rank = status.contains(QStringLiteral("файлов 0 из"))                       ? 1
                     : status.contains(QStringLiteral("файлов %1 из %1").arg(kManyFiles)) ? 2
                                                                                          : 3;
    if (rank > caught) {
      caught = rank;
      progress = form.grab();
    }
  });
  watch.start(0);
  form.findChild<QPushButton*>(QStringLiteral("BRefreshAll"))->click();
  watch.stop();
  return progress;
}

}  // namespace

bool SaveWorkScreenshots(const QString& out) {
  TScratch scratch;
  if (scratch.Path().empty()) return false;
  TDialogs dialogs(out, "update-report.png", "update-preview.png");
  bool ok = WriteWorkSettings(dialogs, scratch.Path());

  TMainForm MainForm(dialogs, FixedEnv(46002));
  dialogs.SetOwner(&MainForm);
  MainForm.show();  // loads the settings and scans
  auto* list = MainForm.findChild<QListWidget*>(QStringLiteral("CLBChanged"));
  if (list->count() > 1) list->item(1)->setCheckState(Qt::Checked);
  ok = Save(MainForm.grab(), out, "main-pending.png") && ok;

  // What the first pair's update would do, before it runs.
  MainForm.ShowPendingFiles(0);
  if (!dialogs.PreviewSaved) {
    std::fprintf(stderr, "the preview did not come up\n");
    ok = false;
  }

  ok = Save(CatchProgress(MainForm), out, "update-progress.png") && ok;
  if (!dialogs.ReportSaved) {
    std::fprintf(stderr, "the report did not come up\n");
    ok = false;
  }
  // The status bar says what the update did once its report is closed.
  ok = Save(MainForm.grab(), out, "update-done.png") && ok;

  MainForm.SelectPage(QStringLiteral("Options"));
  ok = Save(MainForm.grab(), out, "options-profile.png") && ok;
  MainForm.hide();

  ok = scratch.Leave() && ok;
  return ok && !dialogs.Failed;
}

}  // namespace tarvel
