// The window while work runs beside it: which input the filter drops, what Escape and a close
// request do, and the controls turned off and on again.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWidget>

#include "ui/background_work.h"

namespace tarvel {
namespace {

// Counts the events of each type that reach it.
class EventCounter final : public QPushButton {
  Q_OBJECT

 public:
  using QPushButton::QPushButton;
  std::map<QEvent::Type, int> Seen;

 protected:
  bool event(QEvent* e) override {
    ++Seen[e->type()];
    return QPushButton::event(e);
  }
};

class BackgroundWorkTest : public ::testing::Test {
 protected:
  BackgroundWorkTest() {
    auto* layout = new QVBoxLayout(&window_);
    layout->addWidget(controls_ = new QWidget(&window_));
    auto* inner = new QVBoxLayout(controls_);
    inner->addWidget(edit_ = new QLineEdit(controls_));
    inner->addWidget(target_ = new EventCounter(QStringLiteral("Кнопка"), controls_));
    window_.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window_));
  }

  QWidget window_;
  QWidget* controls_ = nullptr;
  QLineEdit* edit_ = nullptr;
  EventCounter* target_ = nullptr;
  std::atomic<bool> stop_{false};
};

// Every kind of user input that arrives while the work runs is dropped before any widget sees
// it, double-clicks included; none of it stops the work.
TEST_F(BackgroundWorkTest, InputIsDroppedWhileTheWorkRuns) {
  const QPointF at(5, 5);
  const QPointF global = target_->mapToGlobal(at);
  const std::vector<std::function<QEvent*()>> inputs = {
      [&] {
        return new QMouseEvent(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                               {});
      },
      [&] {
        return new QMouseEvent(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                               {});
      },
      [&] {
        return new QMouseEvent(QEvent::MouseButtonDblClick, at, global, Qt::LeftButton,
                               Qt::LeftButton, {});
      },
      [&] {
        return new QWheelEvent(at, global, {}, {0, 120}, Qt::NoButton, {}, Qt::NoScrollPhase,
                               false);
      },
      [] { return new QKeyEvent(QEvent::KeyPress, Qt::Key_Space, {}, QStringLiteral(" ")); },
      [] { return new QKeyEvent(QEvent::KeyRelease, Qt::Key_Space, {}, QStringLiteral(" ")); },
      [] { return new QKeyEvent(QEvent::ShortcutOverride, Qt::Key_A, Qt::AltModifier); },
      [&] {
        return new QContextMenuEvent(QContextMenuEvent::Mouse, at.toPoint(), global.toPoint());
      },
  };
  {
    const TInputBlock block(window_, *controls_, stop_);
    for (const auto& make : inputs) {
      const std::unique_ptr<QEvent> e(make());
      const QEvent::Type type = e->type();
      QApplication::sendEvent(target_, e.get());
      EXPECT_EQ(target_->Seen[type], 0) << "event type " << type;
    }
  }
  EXPECT_FALSE(stop_);
  // Afterwards input reaches the controls again.
  QMouseEvent again(QEvent::MouseButtonDblClick, QPointF(5, 5), target_->mapToGlobal(QPointF(5, 5)),
                    Qt::LeftButton, Qt::LeftButton, {});
  QApplication::sendEvent(target_, &again);
  EXPECT_EQ(target_->Seen[QEvent::MouseButtonDblClick], 1);
}

// Escape stops the work; a close request of the window stops it too and is kept for the
// caller, the window still open.
TEST_F(BackgroundWorkTest, EscapeAndACloseRequestStop) {
  {
    const TInputBlock block(window_, *controls_, stop_);
    QTest::keyClick(target_, Qt::Key_Escape);
    EXPECT_TRUE(stop_);
    EXPECT_FALSE(block.CloseRequested());
  }
  stop_ = false;
  {
    const TInputBlock block(window_, *controls_, stop_);
    EXPECT_FALSE(window_.close());
    EXPECT_TRUE(stop_);
    EXPECT_TRUE(block.CloseRequested());
  }
  EXPECT_TRUE(window_.isVisible());
}

// The controls are off while the work runs and while a box is up, greyed but there; the focus
// goes back where it was, and nested blocks leave them to the outermost.
TEST_F(BackgroundWorkTest, ControlsAreOffMeanwhileAndTheFocusComesBack) {
  QApplication::setActiveWindow(&window_);
  edit_->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), edit_);
  {
    const TInputBlock block(window_, *controls_, stop_);
    EXPECT_FALSE(target_->isEnabled());
    EXPECT_FALSE(edit_->isEnabled());
    EXPECT_TRUE(target_->isVisible());
    {
      const TControlsOff nested(*controls_);
      EXPECT_FALSE(target_->isEnabled());
    }
    EXPECT_FALSE(target_->isEnabled());
  }
  EXPECT_TRUE(target_->isEnabled());
  EXPECT_EQ(QApplication::focusWidget(), edit_);

  // Controls that were off before stay off.
  target_->setEnabled(false);
  { const TControlsOff off(*target_); }
  EXPECT_FALSE(target_->isEnabled());
}

}  // namespace
}  // namespace tarvel

#include "background_work_test.moc"
