// What a screen reader hears: every control of the three forms by its accessible name, and the
// status bar's text while an update runs.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleInterface>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QStringList>
#include <QTimer>

#include "tests/support/gui_test.h"
#include "tests/support/stamped_pairs.h"
#include "tests/support/str_cat.h"
#include "ui/browse_form.h"
#include "ui/get_str_form.h"

namespace tarvel {
namespace {

QString AccessibleName(QWidget* w) {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
  return iface != nullptr ? iface->text(QAccessible::Name) : QStringLiteral("<no interface>");
}

// The caption a control shows of its own, or nothing.
QString OwnCaption(const QWidget* w) {
  QString caption;
  if (const auto* button = qobject_cast<const QAbstractButton*>(w)) caption = button->text();
  if (const auto* group = qobject_cast<const QGroupBox*>(w)) caption = group->title();
  if (const auto* label = qobject_cast<const QLabel*>(w)) caption = label->text();
  return caption.remove(QLatin1Char('&'));
}

// The caption of a label that names `w` (QLabel::setBuddy), or nothing.
std::string LabelledBy(QWidget* w) {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
  for (const auto& [other, relation] : iface->relations(QAccessible::Label)) {
    if (qobject_cast<QLabel*>(other->object()) != nullptr)
      return other->text(QAccessible::Name).toStdString();
  }
  return {};
}

// The page area and its pages only arrange the controls.
bool ArrangesOnly(const QWidget* w, const QWidget* form) {
  return qobject_cast<const QStackedWidget*>(w) != nullptr ||
         qobject_cast<const QStackedWidget*>(w->parentWidget()) != nullptr ||
         (w->parentWidget() == form && w->objectName() == QStringLiteral("centralwidget"));
}

// Every widget of the form's design (Qt's own inner widgets have no name, or one of "qt_") is
// announced by its own caption; one without a caption by a name given to it, which is not the
// title of a group around it (Qt's answer for a widget without a name). Returns the names of
// the widgets without a caption, by object name.
std::map<std::string, std::string> CheckNames(QWidget* form,
                                              const std::vector<std::string>& skipped = {}) {
  std::map<std::string, std::string> given;
  for (QWidget* w : form->findChildren<QWidget*>()) {
    const QString object = w->objectName();
    if (object.isEmpty() || object.startsWith(QStringLiteral("qt_")) || ArrangesOnly(w, form))
      continue;
    if (std::find(skipped.begin(), skipped.end(), object.toStdString()) != skipped.end()) continue;
    SCOPED_TRACE(object.toStdString());
    const std::string name = AccessibleName(w).toStdString();
    const std::string caption = OwnCaption(w).toStdString();
    if (!caption.empty()) {
      EXPECT_EQ(name, caption);
      continue;
    }
    // An editable box is named by its text, as Linux screen readers expect; its label comes
    // through the label relation.
    if (const std::string label = LabelledBy(w); !label.empty()) {
      given[object.toStdString()] = "label: " + label;
      continue;
    }
    EXPECT_FALSE(name.empty());
    EXPECT_EQ(name, w->accessibleName().toStdString());
    for (QWidget* up = w->parentWidget(); up != nullptr; up = up->parentWidget()) {
      if (const auto* group = qobject_cast<QGroupBox*>(up)) {
        EXPECT_NE(name, group->title().toStdString());
      }
    }
    given[object.toStdString()] = name;
  }
  return given;
}

class AccessibilityTest : public test::GuiTest {};

TEST_F(AccessibilityTest, MainWindowControlsAnnounceTheirOwnNames) {
  test::WriteSettings({{"Work", {"/r"}, {"/h"}}}, "Work", false);
  Form().show();
  // The status panel's name is its text, empty between actions; it is checked below.
  const auto given = CheckNames(&Form(), {"SBPanel"});
  const std::map<std::string, std::string> expected = {
      {"CLBChanged", "Изменённые файлы и директории"},
      {"CBCurProfile", "label: Текущий"},
      {"LBRemovableDiskDirs", "Директории на съёмном носителе"},
      {"LBHardDiskDirs", "Директории на компьютере"},
      {"Panel1", "Перемещение директорий на съёмном носителе"},
      {"Panel2", "Перемещение директорий на компьютере"},
      {"SB", "Строка состояния"},
  };
  EXPECT_EQ(given, expected);
  // The nested groups of the Options page are the usual victims: Qt would give them the title
  // of the group around them.
  for (const char* group : {"GroupBox3", "GroupBox5", "GroupBox6"}) {
    EXPECT_EQ(AccessibleName(Child<QWidget>(group)), Child<QGroupBox>(group)->title()) << group;
  }
  EXPECT_EQ(AccessibleName(Child<QWidget>("BMoveRDDirUp")).toStdString(), "/\\");
}

TEST_F(AccessibilityTest, DialogControlsAnnounceTheirOwnNames) {
  TFBrowse browse;
  EXPECT_EQ(CheckNames(&browse), (std::map<std::string, std::string>{
                                     {"ShTV", "Дерево папок"},
                                     {"ECurDir", "Выбранная директория"},
                                 }));
  TFGetStr getStr;
  EXPECT_EQ(CheckNames(&getStr), (std::map<std::string, std::string>{
                                     {"GroupBox1", "Поле ввода"},
                                     {"EStr", "Текст"},
                                 }));
}

// A screen reader hears the status text as the accessible name of the panel inside the status
// bar; it is that panel's name of its own, since setting one is what raises the name-change
// event (Qt's offscreen platform has no accessibility bus to watch the events on).
TEST_F(AccessibilityTest, StatusTextReachesTheBusWhileAnUpdateRuns) {
  const test::PairDirs pair = test::MakeStampedPair(Dir(), "p", true);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(test::PutFile(pair.RD + "/f" + std::to_string(i), "data", test::kNewerFile));
  }
  test::WriteSettings({{"Work", {pair.RD}, {pair.HD}}}, "Work", false);
  Form().show();
  Click("BReScan");
  ASSERT_EQ(ListTexts().size(), 1u);

  QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(Child<QWidget>("SB"));
  ASSERT_NE(bar, nullptr);
  const auto heard = [bar] {
    QStringList names;
    for (int i = 0; i < bar->childCount(); ++i) {
      QAccessibleInterface* child = bar->child(i);
      if (child != nullptr && child->object()->objectName() == QStringLiteral("SBPanel"))
        names << child->text(QAccessible::Name) + QLatin1Char('|') +
                     qobject_cast<QWidget*>(child->object())->accessibleName();
    }
    return names.join(QLatin1Char(';'));
  };
  // The update lets the window repaint as it goes: a zero timer samples it meanwhile.
  std::vector<std::pair<std::string, std::string>> samples;
  QTimer sampler;
  QObject::connect(&sampler, &QTimer::timeout, &sampler, [&] {
    const QString status = Form().StatusText();
    if (samples.empty() || samples.back().first != status.toStdString())
      samples.emplace_back(status.toStdString(), heard().toStdString());
  });
  sampler.start(0);
  Click("BRefreshAll");
  sampler.stop();

  ASSERT_FALSE(samples.empty());
  int progress = 0;
  for (const auto& [status, name] : samples) {
    EXPECT_EQ(name, test::StrCat({status, "|", status}));
    if (status.starts_with("Обновление файлов...")) ++progress;
  }
  EXPECT_GE(progress, 1);
  // At the end, what the update did, heard as the rest was.
  const QString done = Form().StatusText();
  EXPECT_TRUE(done.startsWith(QStringLiteral("Обновление завершено: "))) << done.toStdString();
  EXPECT_EQ(heard(), done + QLatin1Char('|') + done);
}

}  // namespace
}  // namespace tarvel
