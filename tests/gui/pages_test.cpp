// The page area, the keyboard, the status bar, the window's frame and the "About" page.
#include <gtest/gtest.h>

#include <string>

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QUrl>

#include "tests/gui/url_recorder.h"
#include "tests/support/gui_test.h"
#include "ui/tarvel_build_info.h"

namespace tarvel {
namespace {

class PagesTest : public test::GuiTest {
 protected:
  // A window past its start-up, with a current profile and no boxes to answer.
  void ShowQuietly(const test::SavedProfile& work = {"Work", {}, {}}) {
    test::WriteSettings({work}, "Work", false);
    Form().show();
    QApplication::setActiveWindow(&Form());
    ASSERT_TRUE(dialogs_.Log.empty());
  }
  QString Page() { return Form().CurrentPageName(); }
  void Key(Qt::Key key) {
    QWidget* target = QApplication::focusWidget();
    QTest::keyClick(target != nullptr ? target : &Form(), key);
  }
};

// Every way between the pages; nothing else leads anywhere.
TEST_F(PagesTest, PageTable) {
  ASSERT_NO_FATAL_FAILURE(ShowQuietly());
  EXPECT_EQ(Page(), QStringLiteral("Main"));

  Click("BOptionsShow");
  EXPECT_EQ(Page(), QStringLiteral("Options"));
  Click("BOptCancel");
  EXPECT_EQ(Page(), QStringLiteral("Main"));

  Click("BOptionsShow");
  Click("BOptOk");  // accepted: saves, then back
  EXPECT_EQ(Page(), QStringLiteral("Main"));
  EXPECT_TRUE(test::Exists(Path("Tarvel.ini")));

  Click("BAboutProg");
  EXPECT_EQ(Page(), QStringLiteral("About"));
  Click("BitBtn1");
  EXPECT_EQ(Page(), QStringLiteral("Main"));
  EXPECT_TRUE(dialogs_.Log.empty());
}

// "OK" with lists of different lengths shows the check's box and stays.
TEST_F(PagesTest, OptionsOkRefusedStaysOnOptions) {
  ASSERT_NO_FATAL_FAILURE(ShowQuietly({"Work", {"/a"}, {}}));
  Click("BOptionsShow");
  const std::string before = test::ReadFile(Path("Tarvel.ini"));
  Click("BOptOk");
  EXPECT_EQ(Page(), QStringLiteral("Options"));
  ASSERT_EQ(dialogs_.Log.size(), 1u);
  EXPECT_EQ(dialogs_.Log[0].What, test::ScriptedDialogs::Kind::kError);
  EXPECT_EQ(test::ReadFile(Path("Tarvel.ini")), before);
}

TEST_F(PagesTest, SelectPageByName) {
  ASSERT_NO_FATAL_FAILURE(ShowQuietly());
  Form().SelectPage(QStringLiteral("oPTIONS"));  // case does not matter
  EXPECT_EQ(Page(), QStringLiteral("Options"));
  Form().SelectPage(QStringLiteral("Nowhere"));
  EXPECT_EQ(Page(), QStringLiteral("Options"));
  Form().SelectPage(QStringLiteral("ABOUT"));
  EXPECT_EQ(Page(), QStringLiteral("About"));
}

// Focus in the page area moves to the new page's first control; elsewhere it stays.
TEST_F(PagesTest, FocusFollowsThePage) {
  ASSERT_NO_FATAL_FAILURE(ShowQuietly());
  auto* list = Child<QListWidget>("CLBChanged");
  list->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), list);

  Click("BAboutProg");
  EXPECT_EQ(QApplication::focusWidget(), Child<QPushButton>("BitBtn1"));
  Click("BitBtn1");
  EXPECT_EQ(QApplication::focusWidget(), list);
  Click("BOptionsShow");
  QWidget* focus = QApplication::focusWidget();
  QWidget* box = Child<QWidget>("CBCurProfile");
  EXPECT_TRUE(focus == box || box->isAncestorOf(focus));

  // With the focus outside the page area nothing moves it.
  Click("BOptCancel");
  if (QWidget* current = QApplication::focusWidget()) current->clearFocus();
  Form().SelectPage(QStringLiteral("About"));
  EXPECT_EQ(QApplication::focusWidget(), nullptr);
}

TEST_F(PagesTest, Keyboard) {
  ASSERT_NO_FATAL_FAILURE(ShowQuietly());
  auto* list = Child<QListWidget>("CLBChanged");
  list->setFocus();

  // On "Main" Enter presses only a focused button.
  Key(Qt::Key_Return);
  EXPECT_EQ(Page(), QStringLiteral("Main"));
  Key(Qt::Key_Escape);
  EXPECT_EQ(Page(), QStringLiteral("Main"));
  Child<QPushButton>("BAboutProg")->setFocus();
  Key(Qt::Key_Return);
  EXPECT_EQ(Page(), QStringLiteral("About"));

  // On "About" Enter presses its OK.
  Key(Qt::Key_Enter);
  EXPECT_EQ(Page(), QStringLiteral("Main"));

  // On "Options" Escape presses Cancel, Enter OK, wherever the focus is on the page.
  list->setFocus();
  Click("BOptionsShow");
  Key(Qt::Key_Escape);
  EXPECT_EQ(Page(), QStringLiteral("Main"));
  list->setFocus();
  Click("BOptionsShow");
  Child<QWidget>("LBHardDiskDirs")->setFocus();
  Key(Qt::Key_Return);
  EXPECT_EQ(Page(), QStringLiteral("Main"));
  EXPECT_TRUE(test::Exists(Path("Tarvel.ini")));
}

// The "About" page's Enter reaches its OK even from the page itself.
TEST_F(PagesTest, EnterOnAboutReturnsToMain) {
  ASSERT_NO_FATAL_FAILURE(ShowQuietly());
  Form().SelectPage(QStringLiteral("About"));
  QTest::keyClick(Child<QWidget>("About"), Qt::Key_Return);
  EXPECT_EQ(Page(), QStringLiteral("Main"));
}

TEST_F(PagesTest, StatusBarSpansTheWindow) {
  ASSERT_NO_FATAL_FAILURE(ShowQuietly());
  const QString text =
      QStringLiteral("Обновление файлов... и ещё много текста, шире пятидесяти точек");
  Form().SetStatusText(text);
  EXPECT_EQ(Form().StatusText(), text);
  auto* panel = Child<QLabel>("SBPanel");
  auto* bar = Child<QStatusBar>("SB");
  EXPECT_GE(panel->width(), bar->width() - 30);
  EXPECT_GE(panel->width(), panel->sizeHint().width());
  Form().ClearStatusText();
  EXPECT_EQ(Form().StatusText(), QString());
}

// Fixed size at the designed place; a resize request changes nothing.
TEST_F(PagesTest, WindowFrame) {
  ASSERT_NO_FATAL_FAILURE(ShowQuietly());
  EXPECT_EQ(Form().windowTitle(), QStringLiteral("Tarvel"));
  EXPECT_EQ(Form().minimumSize(), Form().maximumSize());
  EXPECT_EQ(Form().pos(), QPoint(232, 158));
  const QSize size = Form().size();
  Form().resize(size + QSize(100, 100));
  EXPECT_EQ(Form().size(), size);
  EXPECT_EQ(Child<QWidget>("NPage")->geometry(), QRect(2, 0, 696, 425));
}

TEST_F(PagesTest, AboutPageTexts) {
  ASSERT_NO_FATAL_FAILURE(ShowQuietly());
  EXPECT_EQ(Child<QLabel>("Label3")->text(), QStringLiteral("О программе \"Tarvel"));
  EXPECT_EQ(Child<QLabel>("Label7")->text(), QStringLiteral("1.0.0.5"));
  EXPECT_EQ(Child<QLabel>("LSiteInfo")->text(), QStringLiteral(TARVEL_SITE_URL));
  EXPECT_EQ(Child<QLabel>("LMailInfo")->text(), QStringLiteral("mailto: " TARVEL_MAIL_ADDRESS));
  // Every label shows its whole text.
  for (QLabel* label : Form().findChildren<QLabel*>()) {
    if (label->wordWrap() || label->objectName() == QStringLiteral("SBPanel")) continue;
    EXPECT_GE(label->width(), label->sizeHint().width()) << label->objectName().toStdString();
  }
}

// A click on a link hands the label's whole caption to the desktop, blank after "mailto:"
// included.
TEST_F(PagesTest, LinksOpenTheirCaption) {
  ASSERT_NO_FATAL_FAILURE(ShowQuietly());
  Form().SelectPage(QStringLiteral("About"));
  test::UrlRecorder urls;
  for (const char* scheme : {"http", "https", "mailto"}) {
    QDesktopServices::setUrlHandler(QString::fromUtf8(scheme), &urls, "Open");
  }
  auto* site = Child<QLabel>("LSiteInfo");
  auto* mail = Child<QLabel>("LMailInfo");
  QTest::mouseClick(site, Qt::LeftButton);
  QTest::mouseClick(mail, Qt::LeftButton);
  QTest::mouseClick(mail, Qt::RightButton);  // not a click on the link
  for (const char* scheme : {"http", "https", "mailto"}) {
    QDesktopServices::unsetUrlHandler(QString::fromUtf8(scheme));
  }
  ASSERT_EQ(urls.Opened.size(), 2);
  EXPECT_EQ(urls.Opened[0], QUrl(site->text()));
  EXPECT_EQ(urls.Opened[1], QUrl(mail->text()));
  EXPECT_EQ(urls.Opened[1].scheme(), QStringLiteral("mailto"));
  EXPECT_EQ(urls.Opened[1].path(QUrl::FullyDecoded), QStringLiteral(" " TARVEL_MAIL_ADDRESS));
  EXPECT_TRUE(mail->text().startsWith(QStringLiteral("mailto: ")));
  EXPECT_TRUE(dialogs_.Log.empty());
}

}  // namespace
}  // namespace tarvel
