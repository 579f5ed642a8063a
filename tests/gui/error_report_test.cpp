// The default error box for uncaught errors, the event boundary, and the real message boxes.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>

#include "platform/errors.h"
#include "tests/support/gui_test.h"
#include "ui/application.h"
#include "ui/error_report.h"
#include "ui/qt_user_dialogs.h"

namespace tarvel {
namespace {

using test::ScriptedDialogs;
using Kind = ScriptedDialogs::Kind;

TEST(ApplicationTitle, ProgramFileNameWithoutExtensionCapitalised) {
  struct Case {
    const char* path;
    const char* title;
  };
  // Only the last extension goes, so "my.prog.bin" keeps "my.prog". The first letter is then
  // raised and the rest lowered, as "TARVEL.EXE" and "ПРОГРАММА" show, Cyrillic included.
  for (const Case& c : {Case{"/usr/bin/tarvel", "Tarvel"}, Case{"/opt/TARVEL.EXE", "Tarvel"},
                        Case{"tarvel.exe", "Tarvel"}, Case{"/x/my.prog.bin", "My.prog"},
                        Case{"/x/ПРОГРАММА", "Программа"}, Case{"/x/прог", "Прог"},
                        Case{"/x/test_gui", "Test_gui"}}) {
    EXPECT_EQ(ApplicationTitle(QString::fromUtf8(c.path)).toStdString(), c.title) << c.path;
  }
  // Without an argument the title comes from the running program, so this line, like the captions
  // expected further down, depends on the test binary being named test_gui.
  EXPECT_EQ(ApplicationTitle(), QStringLiteral("Test_gui"));
}

TEST(WithFullStop, AddedOnlyAfterACharacterSortingAfterTheFullStop) {
  struct Case {
    const char* message;
    const char* shown;
  };
  // "a/" and "a-" mark the border: in ASCII "-" is 0x2D, "." is 0x2E and "/" is 0x2F, so only "a/"
  // gets a full stop. The closing bracket and "!" sort lower still, a Cyrillic letter far higher,
  // and an empty message stays empty.
  for (const Case& c :
       {Case{"Unable to write to /x/Tarvel.ini", "Unable to write to /x/Tarvel.ini."},
        Case{"List index out of bounds (3)", "List index out of bounds (3)"},
        Case{"Done.", "Done."}, Case{"Stop!", "Stop!"}, Case{"a/", "a/."}, Case{"a-", "a-"},
        Case{"Ошибка", "Ошибка."}, Case{"", ""}}) {
    EXPECT_EQ(WithFullStop(c.message), c.shown) << c.message;
  }
}

class EventBoundaryTest : public test::GuiTest {};

// Whatever a handler raises ends up in the default error box, caption the program's title.
TEST_F(EventBoundaryTest, EveryKindOfErrorIsShown) {
  RunGuarded(dialogs_, [] { throw EIniWriteError("/x/Tarvel.ini"); });
  RunGuarded(dialogs_, [] { throw EListIndexError(2); });
  RunGuarded(dialogs_, [] { throw std::bad_alloc(); });
  // The box is worded from the error code, ENOSPC; the text "write" given here must not appear in
  // it.
  RunGuarded(dialogs_, [] { throw std::system_error(ENOSPC, std::generic_category(), "write"); });
  // Both parts of the error reach the user: the failed operation chooses the sentence, the path is
  // quoted in it, and EIO gives the reason at the end.
  RunGuarded(dialogs_, [] { throw ESysError({TSysOp::kFsync, EIO}, "/media/usb/Work"); });
  RunGuarded(dialogs_, [] { throw std::logic_error("the chooser has not been made"); });
  // Not derived from std::exception, so it has no what() and gets the most general message.
  RunGuarded(dialogs_, [] { throw 42; });
  // A body that throws nothing must run and add no box: the list below has seven entries for the
  // seven throws before this.
  bool ran = false;
  RunGuarded(dialogs_, [&] { ran = true; });
  EXPECT_TRUE(ran);

  // The program's own two errors as they stand; everything else in Russian, never what().
  const std::vector<std::string> expected = {
      "Unable to write to /x/Tarvel.ini.",
      "List index out of bounds (2)",
      "Недостаточно памяти.",
      "Системная ошибка: на устройстве не осталось места.",
      "Не удалось сохранить на диске «/media/usb/Work»: ошибка ввода-вывода.",
      "Внутренняя ошибка программы.",
      "Неизвестная ошибка."};
  EXPECT_EQ(dialogs_.Texts(Kind::kDefaultError), expected);
  for (const auto& shown : dialogs_.Log) EXPECT_EQ(shown.Caption, QStringLiteral("Test_gui"));
}

// A handler of the window: the click's error is shown and the window goes on working.
TEST_F(EventBoundaryTest, ButtonHandlerErrorDoesNotLeaveTheHandler) {
  test::WriteSettings({{"Work", {"/a", "/b"}, {"/c"}}}, "Work", false);
  Form().show();
  // Drops whatever opening the window has logged, so that the checks below see the click alone.
  dialogs_.Log.clear();
  Child<QPushButton>("BReScan")->click();
  // Two boxes for each directory of the first pair, then the error of the second.
  ASSERT_EQ(dialogs_.Texts(Kind::kDefaultError),
            std::vector<std::string>{"List index out of bounds (1)"});
  EXPECT_EQ(Form().StatusText(), QString());
  // A second button still does its work, so the error has not left the window stuck in the failed
  // scan.
  Child<QPushButton>("BAboutProg")->click();
  EXPECT_EQ(Form().CurrentPageName(), QStringLiteral("About"));
}

// The last line: an error escaping any event handler stops at the application object.
class ThrowingObject final : public QObject {
  Q_OBJECT

 public:
  // Throws for QEvent::User alone; other events take the normal path, so the object can be made
  // and destroyed as usual.
  bool event(QEvent* e) override {
    if (e->type() == QEvent::User) throw std::runtime_error("from an event handler");
    return QObject::event(e);
  }
};

TEST_F(EventBoundaryTest, ApplicationCatchesWhatEscapesAHandler) {
  // The test program has to run on a TTarvelApplication; with a plain QApplication the cast gives
  // nullptr and the test stops here.
  auto* app = dynamic_cast<TTarvelApplication*>(QCoreApplication::instance());
  ASSERT_NE(app, nullptr);
  app->SetDialogs(&dialogs_);
  ThrowingObject object;
  QEvent event(QEvent::User);
  // The exception does not reach this call. The event counts as not handled, hence false.
  EXPECT_FALSE(QCoreApplication::sendEvent(&object, &event));
  // The application object outlives this test while dialogs_ belongs to the fixture, so the
  // pointer is taken back before the fixture goes.
  app->SetDialogs(nullptr);
  EXPECT_EQ(dialogs_.Texts(Kind::kDefaultError),
            std::vector<std::string>{"Внутренняя ошибка программы."});
}

// The real boxes, closed from a timer.
class RealBoxTest : public test::GuiTest {
 protected:
  // What was seen of a box, copied out while it is open, so that the checks can run after the call
  // that showed it has returned.
  struct Seen {
    QString Title, Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QStringList Buttons;
    bool OwnedByWindow = false;
  };

  // Records the box that comes up and presses the button whose text is `press`.
  void PressWhenShown(Seen& seen, QWidget* owner, const QString& press) {
    // The action runs after this function has returned, so owner and press are captured by value.
    // seen is held by reference and must live until the box is closed.
    test::WhenModalShows([&seen, owner, press](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr);
      seen.Title = box->windowTitle();
      seen.Text = box->text();
      seen.Icon = box->icon();
      seen.OwnedByWindow = box->parentWidget() == owner;
      QAbstractButton* target = nullptr;
      // Goes through the whole list without stopping at a match, so that Buttons holds each label
      // in the box.
      for (QAbstractButton* b : box->buttons()) {
        seen.Buttons.push_back(b->text());
        if (b->text() == press) target = b;
      }
      // With no such label the first button is pressed instead: the box still closes, and the
      // checks on Buttons report the difference rather than the test hanging.
      if (target == nullptr) target = box->buttons().value(0);
      target->click();
    });
  }
};

TEST_F(RealBoxTest, ErrorBoxAndDefaultErrorBox) {
  TQtUserDialogs real;
  // Has to come before form_.get() is used, as the call is what makes the window.
  Form();  // the owner
  real.SetOwner(form_.get());

  Seen error;
  PressWhenShown(error, form_.get(), QStringLiteral("OK"));
  real.ShowError(QStringLiteral("Нет информации"));
  EXPECT_EQ(error.Title, QStringLiteral("Ошибка!"));
  EXPECT_EQ(error.Text, QStringLiteral("Нет информации"));
  EXPECT_EQ(error.Icon, QMessageBox::Critical);
  EXPECT_EQ(error.Buttons, QStringList{QStringLiteral("OK")});
  EXPECT_TRUE(error.OwnedByWindow);

  Seen uncaught;
  PressWhenShown(uncaught, form_.get(), QStringLiteral("OK"));
  // Hands the error over as a caught one would be, without a throw; the box adds the full stop and
  // takes the program's title, where ShowError has "Ошибка!".
  ShowUncaughtError(real, std::make_exception_ptr(EIniWriteError("/x/Tarvel.ini")));
  EXPECT_EQ(uncaught.Title, QStringLiteral("Test_gui"));
  EXPECT_EQ(uncaught.Text, QStringLiteral("Unable to write to /x/Tarvel.ini."));
  EXPECT_EQ(uncaught.Icon, QMessageBox::Critical);
  EXPECT_EQ(uncaught.Buttons.size(), 1);
}

// Yes and No in the user's language, no icon; only Yes goes ahead.
TEST_F(RealBoxTest, ConfirmationInRussian) {
  QTranslator russian;
  // Needs Qt's own Russian translation file in the library's translations directory; the test
  // fails here if it is not installed.
  ASSERT_TRUE(russian.load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"),
                           QStringLiteral("_"),
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
  // Installed before a box is made, because the button labels are translated at that time.
  QCoreApplication::installTranslator(&russian);
  TQtUserDialogs real;
  Form();
  real.SetOwner(form_.get());

  Seen no, yes;
  PressWhenShown(no, form_.get(), QStringLiteral("&Нет"));
  // Both answers are kept in variables, so that the translator is removed again before the first
  // check.
  const bool noAnswer =
      real.Confirm(QStringLiteral("Удаление профиля"),
                   QStringLiteral("Вы действительно хотите удалить профиль \"A\"?"));
  PressWhenShown(yes, form_.get(), QStringLiteral("&Да"));
  const bool yesAnswer = real.Confirm(QStringLiteral("Удаление профиля"), QStringLiteral("?"));
  QCoreApplication::removeTranslator(&russian);

  EXPECT_FALSE(noAnswer);
  EXPECT_TRUE(yesAnswer);
  EXPECT_EQ(no.Title, QStringLiteral("Удаление профиля"));
  EXPECT_EQ(no.Icon, QMessageBox::NoIcon);
  EXPECT_EQ(no.Buttons.size(), 2);
  // Looked up by label, not by position, since the order of the buttons depends on the platform's
  // style. The "&" is part of the text and marks the shortcut letter.
  EXPECT_TRUE(no.Buttons.contains(QStringLiteral("&Да")) &&
              no.Buttons.contains(QStringLiteral("&Нет")))
      << no.Buttons.join(QStringLiteral(",")).toStdString();
}

}  // namespace
}  // namespace tarvel

#include "error_report_test.moc"
