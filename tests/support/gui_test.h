#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "settings/settings_file.h"
#include "tests/support/option_view.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_dir.h"
#include "tests/support/time_env.h"
#include "ui/main_form.h"

namespace tarvel::test {

// A GUI test runs in a fresh current directory (where the settings file lives), with fixed
// date formats, a clock it sets, and scripted dialogs; it must leave no top-level window.
class GuiTest : public ::testing::Test {
 protected:
  GuiTest() : chdir_(dir_.Path()) {}

  void TearDown() override {
    dialogs_.ExpectAllUsed();
    form_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QWidgetList left = QApplication::topLevelWidgets();
    for (const QWidget* w : left) {
      ADD_FAILURE() << "top-level window left open: " << w->metaObject()->className() << " "
                    << w->objectName().toStdString();
    }
    qDeleteAll(left);
  }

  // The main window under test, owned by the fixture.
  TMainForm& Form() {
    if (!form_) {
      form_ = std::make_unique<TMainForm>(dialogs_, MakeTimeEnv(clock_));
      dialogs_.Watch = form_.get();
    }
    return *form_;
  }

  // The status bar's text without the time an update took ("…, за 0,1 с"), which no test
  // can know.
  std::string StatusUntimed() {
    std::string text = Form().StatusText().toStdString();
    if (const size_t at = text.rfind(", за "); at != std::string::npos) text.resize(at);
    return text;
  }

  // A click of the button from code, as the other controls' handlers and start-up click.
  void Click(const char* button) { Child<QPushButton>(button)->click(); }
  // A real left click on the button, as the user makes it.
  void MouseClick(const char* button) {
    QTest::mouseClick(Child<QPushButton>(button), Qt::LeftButton);
  }

  // A real double-click on entry `row` of CLBChanged, as the window system delivers it: press,
  // release, double-click, release.
  void DoubleClickEntry(int row) {
    auto* list = Child<QListWidget>("CLBChanged");
    const QPoint at = list->visualItemRect(list->item(row)).center();
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
  }

  template <class T>
  T* Child(const char* name) {
    T* child = Form().findChild<T*>(QString::fromUtf8(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
  }

  // The texts of CLBChanged's entries, each of which must be unticked (as a scan leaves them).
  std::vector<std::string> ListTexts() {
    std::vector<std::string> texts;
    auto* list = Child<QListWidget>("CLBChanged");
    for (int i = 0; i < list->count(); ++i) {
      texts.push_back(list->item(i)->text().toStdString());
      EXPECT_EQ(list->item(i)->checkState(), Qt::Unchecked) << i;
    }
    return texts;
  }

  // CLBChanged as the user sees it: "[x] " before a ticked entry's text, "[ ] " before others.
  std::vector<std::string> Marks() {
    std::vector<std::string> out;
    auto* list = Child<QListWidget>("CLBChanged");
    for (int row = 0; row < list->count(); ++row) {
      const QListWidgetItem* item = list->item(row);
      out.push_back((item->checkState() == Qt::Checked ? "[x] " : "[ ] ") +
                    item->text().toStdString());
    }
    return out;
  }

  const std::string& Dir() const { return dir_.Path(); }
  std::string Path(std::string_view name) const { return dir_ / name; }

  TempDir dir_;
  ScopedChdir chdir_;
  // The present of the window's world: later than every stamp a test writes, as on a computer
  // whose clock is right.
  ManualClock clock_ = [] {
    ManualClock clock;
    clock.Set(At(2030, 1, 1));
    return clock;
  }();
  ScriptedDialogs dialogs_;
  std::unique_ptr<TMainForm> form_;
};

using Texts = std::vector<std::string>;

// The error boxes a scan shows for a directory whose stamp says neither where from nor when.
inline Texts NoStamp(const std::string& dir) {
  return {"Нет информации о том, откуда копирована директория \"" + dir + "\"!!!",
          "Нет информации о том, когда была скопирована директория \"" + dir + "\"!!!"};
}

inline Texts Concat(std::initializer_list<Texts> parts) {
  Texts all;
  for (const Texts& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

struct SavedProfile {
  std::string Name;
  std::vector<std::string> RDDirs;
  std::vector<std::string> HDDirs;
  bool SubDirs = false;
};

// Writes the settings file of the current directory.
inline void WriteSettings(const std::vector<SavedProfile>& saved, const std::string& current,
                          bool onRunScan) {
  TProfileList profiles;
  TProfile* cur = nullptr;
  for (const SavedProfile& wanted : saved) {
    auto p = std::make_unique<TProfile>(wanted.Name);
    p->RDDirs = wanted.RDDirs;
    p->HDDirs = wanted.HDDirs;
    p->SubDirs = wanted.SubDirs;
    if (wanted.Name == current) cur = p.get();
    profiles.Add(wanted.Name, std::move(p));
  }
  const OptionView view(onRunScan);
  SaveSettings(profiles, cur, view);
}

// Runs `action` once the event loop of the next modal window is running: `action` gets that
// window. Fails the test when no modal window comes up within half a minute.
template <class Action>
void WhenModalShows(Action action) {
  auto* timer = new QTimer(qApp);
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, tries, action]() mutable {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      timer->deleteLater();
      timer->stop();
      action(modal);
    } else if (++*tries > 3000) {
      timer->stop();
      timer->deleteLater();
      ADD_FAILURE() << "no modal window came up";
    }
  });
  timer->start(10);
}

}  // namespace tarvel::test
