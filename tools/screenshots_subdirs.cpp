/*
 * Makes two real directory trees in a scratch directory, saves a profile for them through one
 * short-lived window, then drives a second window by clicking its own buttons and saves pictures
 * on the way. The boxes that come up are pictured through the TDialogs object, whose flags are
 * checked after each step that should have raised one. The profile has to be saved before the
 * second window is shown.
 */
#include "tools/screenshots_subdirs.h"

#include <cstdio>
#include <memory>
#include <string>

#include <QCheckBox>
#include <QPushButton>

#include "sync/exclusions.h"
#include "tools/screenshots_common.h"
#include "ui/main_form.h"

namespace tarvel {

using namespace shot;

bool SaveSubDirScreenshots(const QString& out) {
  TScratch scratch;
  if (scratch.Path().empty()) return false;
  const std::string rd = scratch.Path() + "/media/FLASH/Книга";
  const std::string hd = scratch.Path() + "/home/user/Книга";
  bool ok = true;
  MakePair(rd, hd);
  // The tree on the disk is newer; the computer holds a few of its files read-only.
  for (const char* name :
       {"Глава 1/текст.odt", "Глава 1/Рисунки/схема.png", "Глава 1/Рисунки/фото.jpg",
        "Глава 2/текст.odt", "Приложения/таблица.ods", "Приложения/Данные/2024/март.csv",
        "обложка.png", "Глава 1/~$текст.odt", "build/книга.pdf", "черновик.tmp"}) {
    // The call stands before `&& ok`, so a file is still made after an earlier one failed and the
    // failure is kept.
    ok = Put(rd + "/" + name, 1000, kNewer) && ok;
  }
  for (const char* name : {"Глава 1/Рисунки/фото.jpg", "Приложения/Данные/2024/март.csv"}) {
    ok = Put(hd + "/" + name, 1000, kOlder, 0444) && ok;
  }

  // Changed on the computer since: kept, and named so in the preview and the report.
  ok = Put(hd + "/Приложения/таблица.ods", 1200, kNewer + 86400) && ok;

  // Declared before both windows, which are given a reference to it, so it is destroyed after
  // them.
  TDialogs dialogs(out, "update-subdirs.png", "preview-subdirs.png");
  {
    TMainForm setup(dialogs, FixedEnv(46002));
    auto profile = std::make_unique<TProfile>("Книги");
    profile->RDDirs.push_back(rd);
    profile->HDDirs.push_back(hd);
    profile->Exclusions = DefaultExclusions();
    profile->Exclusions.insert(profile->Exclusions.end(),
                               {"# сборка и черновики", "build/", "*.tmp"});
    TProfileList profiles;
    profiles.Add("Книги", std::move(profile));
    setup.SetProfiles(std::move(profiles), 0);
    setup.SetScanOnStart(false);
    setup.SaveSettings();
  }

  TMainForm MainForm(dialogs, FixedEnv(46002));
  dialogs.SetOwner(&MainForm);
  MainForm.show();
  MainForm.findChild<QPushButton*>(QStringLiteral("BOptionsShow"))->click();
  // click() flips the box rather than setting it: it ends up ticked only if the profile starts
  // with the option off.
  MainForm.findChild<QCheckBox*>(QStringLiteral("CBSubDirs"))->click();
  ok = Save(MainForm.grab(), out, "options-subdirs.png") && ok;
  MainForm.findChild<QPushButton*>(QStringLiteral("BExclusions"))->click();
  // Read straight after click(), which returns only when the button's handlers have run.
  if (!dialogs.ExclusionsSaved) {
    std::fprintf(stderr, "the exclusions dialog did not come up\n");
    ok = false;
  }
  MainForm.findChild<QPushButton*>(QStringLiteral("BOptOk"))->click();
  MainForm.findChild<QPushButton*>(QStringLiteral("BReScan"))->click();
  MainForm.ShowPendingFiles(0);
  if (!dialogs.PreviewSaved) {
    std::fprintf(stderr, "the preview did not come up\n");
    ok = false;
  }
  MainForm.findChild<QPushButton*>(QStringLiteral("BRefreshAll"))->click();
  if (!dialogs.ReportSaved) {
    std::fprintf(stderr, "the update's box did not come up\n");
    ok = false;
  }
  MainForm.hide();

  // Leave() runs even when a picture has failed, because it stands before `&& ok`.
  ok = scratch.Leave() && ok;
  return ok && !dialogs.Failed;
}

}  // namespace tarvel
