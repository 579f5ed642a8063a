// The folder chooser and the name prompt, driven as a user would.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "tests/support/gui_test.h"
#include "ui/browse_form.h"
#include "ui/get_str_form.h"
#include "ui/qt_user_dialogs.h"

namespace tarvel {
namespace {

namespace fs = std::filesystem;

// Sets $HOME for the life of the object.
class ScopedHome {
 public:
  // The old value is copied in the initialiser list, before the body overwrites the variable, so
  // the destructor has something to put back.
  explicit ScopedHome(const std::string& home) : old_(qgetenv("HOME")) {
    qputenv("HOME", QByteArray::fromStdString(home));
  }
  ~ScopedHome() { qputenv("HOME", old_); }

 private:
  QByteArray old_;
};

// Runs the chooser against a small home folder in the test's own directory, so that its tree holds
// known names. Tests move through the tree, read the path from the line edit, and close the
// chooser from an action that runs while it is open.
class BrowseTest : public test::GuiTest {
 protected:
  // HOME is changed in the initialiser list, so the chooser made in the body already sees the
  // test's home. The hidden folder and the plain file are there to be left out of the tree:
  // FoldersReadOnceAtFirstExpansion expects neither.
  BrowseTest() : home_(Path("home")) {
    fs::create_directories(Path("home/Документы/Отчёт"));
    fs::create_directories(Path("home/.hidden"));
    test::WriteFile(Path("home/file.txt"), "x");
    browse_ = std::make_unique<TFBrowse>();
    // Both widgets are found by object name and belong to the chooser, so the two pointers are
    // good only until TearDown resets browse_.
    tree_ = browse_->findChild<QTreeWidget*>(QStringLiteral("ShTV"));
    edit_ = browse_->findChild<QLineEdit*>(QStringLiteral("ECurDir"));
  }

  void TearDown() override {
    browse_.reset();
    test::GuiTest::TearDown();
  }

  QTreeWidgetItem* Computer() { return tree_->topLevelItem(0); }

  // The child of `parent` showing `text`.
  QTreeWidgetItem* ChildNamed(QTreeWidgetItem* parent, const QString& text) {
    for (int i = 0; i < parent->childCount(); ++i) {
      if (parent->child(i)->text(0) == text) return parent->child(i);
    }
    // ADD_FAILURE marks the test as failed but does not end it, so the caller goes on with
    // nullptr.
    ADD_FAILURE() << "no node " << text.toStdString();
    return nullptr;
  }

  QTreeWidgetItem* HomeNode() {
    // The label carries the full path, so the text searched for has to be built from this run's
    // directory; a fixed string would not match.
    return ChildNamed(
        Computer(),
        QStringLiteral("Домашняя папка (%1)").arg(QString::fromStdString(Path("home"))));
  }

  QStringList ChildTexts(QTreeWidgetItem* parent) {
    QStringList texts;
    for (int i = 0; i < parent->childCount(); ++i) texts.push_back(parent->child(i)->text(0));
    return texts;
  }

  // Shows the chooser; `action` runs once it is up and must close it.
  template <class Action>
  QString Choose(Action action) {
    // Armed first, because the chooser's own Choose() returns only once the window is closed, and
    // closing it is the action's job.
    test::WhenModalShows(action);
    return browse_->Choose();
  }

  QString ChooseWithOk() {
    return Choose([this](QWidget* modal) {
      EXPECT_EQ(modal, browse_.get());
      browse_->findChild<QPushButton*>(QStringLiteral("BitBtn1"))->click();
    });
  }

  ScopedHome home_;
  std::unique_ptr<TFBrowse> browse_;
  QTreeWidget* tree_ = nullptr;
  QLineEdit* edit_ = nullptr;
};

TEST_F(BrowseTest, FirstOkGivesTheComputersDisplayName) {
  EXPECT_EQ(browse_->windowTitle(), QStringLiteral("Выберите директорию"));
  ASSERT_EQ(tree_->topLevelItemCount(), 1);
  EXPECT_EQ(Computer()->text(0), TFBrowse::kComputerName);
  EXPECT_TRUE(Computer()->isExpanded());
  // No node was chosen here. The computer's node is current from the start, and its display name
  // is returned although it is no path.
  EXPECT_EQ(ChooseWithOk(), TFBrowse::kComputerName);
}

TEST_F(BrowseTest, RootKeepsItsSeparatorAFolderHasNone) {
  QTreeWidgetItem* root = ChildNamed(Computer(), QStringLiteral("Файловая система (/)"));
  ASSERT_NE(root, nullptr);
  // Making a node current is what fills the line edit: the label "Файловая система (/)" gives the
  // bare path "/".
  tree_->setCurrentItem(root);
  EXPECT_EQ(edit_->text(), QStringLiteral("/"));

  QTreeWidgetItem* home = HomeNode();
  ASSERT_NE(home, nullptr);
  // Must come before the lookup of "Документы": a folder's children have no nodes until its first
  // expansion.
  home->setExpanded(true);
  QTreeWidgetItem* docs = ChildNamed(home, QStringLiteral("Документы"));
  ASSERT_NE(docs, nullptr);
  tree_->setCurrentItem(docs);
  EXPECT_EQ(edit_->text().toStdString(), Path("home/Документы"));
  EXPECT_EQ(ChooseWithOk().toStdString(), Path("home/Документы"));

  tree_->clearSelection();
  EXPECT_EQ(edit_->text(), QString());
}

// Folders only, no hidden ones, read at the first expansion and never again.
TEST_F(BrowseTest, FoldersReadOnceAtFirstExpansion) {
  QTreeWidgetItem* home = HomeNode();
  ASSERT_NE(home, nullptr);
  // "Документы" is already on disk, so a count of zero shows that the folder has not been read
  // yet.
  EXPECT_EQ(home->childCount(), 0);
  fs::create_directories(Path("home/Архив"));  // made before the expansion: listed

  home->setExpanded(true);
  EXPECT_EQ(ChildTexts(home), (QStringList{QStringLiteral("Архив"), QStringLiteral("Документы")}));
  fs::create_directories(Path("home/Новая"));  // made afterwards: not listed this run
  // Collapsing and expanding again would be the chance for a second reading. The count stays at 2;
  // with "Новая" read in it would be 3.
  home->setExpanded(false);
  home->setExpanded(true);
  EXPECT_EQ(home->childCount(), 2);

  QTreeWidgetItem* docs = ChildNamed(home, QStringLiteral("Документы"));
  docs->setExpanded(true);
  EXPECT_EQ(ChildTexts(docs), QStringList{QStringLiteral("Отчёт")});
}

// A right-click offers a menu for the folder under the pointer and leaves the selection.
TEST_F(BrowseTest, RightClickLeavesTheSelection) {
  // The window has to be up so that the tree is laid out and the node's rectangle gives a point
  // that can be clicked.
  browse_->show();
  QTreeWidgetItem* home = HomeNode();
  ASSERT_NE(home, nullptr);
  const QPoint at = tree_->visualItemRect(home).center();
  QTest::mouseClick(tree_->viewport(), Qt::RightButton, Qt::NoModifier, at);
  // QTest::mouseClick sends only a press and a release to the widget, so the menu request is sent
  // as an event of its own, at the same point.
  QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, tree_->viewport()->mapToGlobal(at));
  QCoreApplication::sendEvent(tree_->viewport(), &menuEvent);

  EXPECT_EQ(tree_->currentItem(), Computer());
  EXPECT_EQ(edit_->text(), TFBrowse::kComputerName);
  // The menu is still open when sendEvent returns, so it can be looked up as the active popup and
  // used from here.
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->actions().size(), 2);
  EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Открыть"));
  menu->actions()[1]->trigger();  // "Копировать путь"
  menu->close();
  browse_->hide();
}

// The close box acts as "OK"; Escape does nothing; the text stays between uses.
TEST_F(BrowseTest, CloseBoxEscapeAndKeptText) {
  // A path that does not exist, to show that typed text comes back as it stands, without a check
  // against the disk.
  const QString typed = QString::fromStdString(Path("нет/такой"));
  bool stillOpenAfterEscape = false;
  EXPECT_EQ(Choose([&](QWidget* modal) {
              QTest::keyClick(modal, Qt::Key_Escape);
              // Read at once, inside the action, since the close below would hide the window in
              // any case.
              stillOpenAfterEscape = modal->isVisible();
              edit_->setText(typed);
              modal->close();
            }),
            typed);
  EXPECT_TRUE(stillOpenAfterEscape);
  EXPECT_EQ(ChooseWithOk(), typed);  // opened again, nothing chosen
  EXPECT_EQ(Choose([](QWidget* modal) { modal->close(); }), typed);
}

class GetStrTest : public test::GuiTest {
 protected:
  // Runs AskString; `action` runs once the prompt is up and must close it.
  template <class Action>
  QString Ask(Action action) {
    test::WhenModalShows(action);
    return prompt_->AskString(QStringLiteral("Введите имя профиля"));
  }
  // Looked up anew at each call, so it may be used only while prompt_ is set, that is, before
  // TearDown.
  QLineEdit* Edit() { return prompt_->findChild<QLineEdit*>(QStringLiteral("EStr")); }

  void TearDown() override {
    prompt_.reset();
    test::GuiTest::TearDown();
  }

  std::unique_ptr<TFGetStr> prompt_ = std::make_unique<TFGetStr>();
};

TEST_F(GetStrTest, EnterCloseBoxAndKeptText) {
  QString caption;
  EXPECT_EQ(Ask([&](QWidget* modal) {
              caption = modal->windowTitle();
              Edit()->insert(QStringLiteral("Работа"));  // typed
              // The result proves this: the text put in before Escape is still there when Return
              // closes the prompt.
              QTest::keyClick(Edit(), Qt::Key_Escape);   // does nothing
              QTest::keyClick(Edit(), Qt::Key_Return);   // closes, as "OK" does
            }),
            QStringLiteral("Работа"));
  EXPECT_EQ(caption, QStringLiteral("Введите имя профиля"));

  // Opens with the previous text; "OK" returns it again.
  QString shown;
  EXPECT_EQ(Ask([&](QWidget* modal) {
              shown = Edit()->text();
              modal->findChild<QPushButton*>(QStringLiteral("BitBtn1"))->click();
            }),
            QStringLiteral("Работа"));
  EXPECT_EQ(shown, QStringLiteral("Работа"));

  EXPECT_EQ(Ask([&](QWidget* modal) {
              // An emptied field is an answer like any other: the earlier "Работа" does not come
              // back in its place.
              Edit()->setText(QString());
              modal->close();
            }),
            QString());
}

// The program's dialogs reach both windows.
TEST_F(GetStrTest, QtDialogsUseTheWindows) {
  TQtUserDialogs dialogs;
  // Set before the chooser is made, and restored after it is destroyed, since locals go in reverse
  // order.
  ScopedHome home(Dir());
  TFBrowse browse;
  dialogs.SetForms(&browse, prompt_.get());
  test::WhenModalShows([](QWidget* modal) { modal->close(); });
  EXPECT_EQ(dialogs.ChooseFolder(), TFBrowse::kComputerName);
  test::WhenModalShows([this](QWidget* modal) {
    // Comparing the pointers shows that the dialogs open the very prompt given to SetForms and not
    // one of their own.
    EXPECT_EQ(modal, prompt_.get());
    Edit()->setText(QStringLiteral("x"));
    modal->close();
  });
  EXPECT_EQ(dialogs.AskString(QStringLiteral("p")), QStringLiteral("x"));
}

}  // namespace
}  // namespace tarvel
