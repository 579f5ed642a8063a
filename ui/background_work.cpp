/*
 * Runs work on a second thread while a local event loop keeps the window painting. TInputBlock
 * filters the events of the whole application meanwhile and passes a wish to stop on through an
 * atomic flag, which the work has to look at itself.
 */
#include "ui/background_work.h"

#include <exception>
#include <thread>

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QWidget>

#include "platform/start_thread.h"

namespace tarvel {

TInputBlock::TInputBlock(QWidget& window, QWidget& controls, std::atomic<bool>& stop)
    : window_(window), stop_(stop), controlsOff_(controls) {
  qApp->installEventFilter(this);
  QApplication::setOverrideCursor(Qt::WaitCursor);
}

// The member controlsOff_ is destroyed after this body, so the controls come back on once the
// filter is gone.
TInputBlock::~TInputBlock() {
  QApplication::restoreOverrideCursor();
  qApp->removeEventFilter(this);
}

bool TInputBlock::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
      if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) stop_ = true;
      return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
      return true;
    case QEvent::Close:
      // A close event not delivered still counts as accepted; refuse it outright, and close
      // the window later, once the work has stopped.
      if (!watched->isWidgetType()) return false;
      // A close of any other widget is refused as well, but does not stop the work.
      if (watched == &window_) {
        closeRequested_ = true;
        stop_ = true;
      }
      event->ignore();
      return true;
    default:
      return false;
  }
}

TControlsOff::TControlsOff(QWidget& controls) : controls_(&controls) {
  if (!controls.isEnabled()) return;
  // Read before disabling, which clears it.
  QWidget* focus = controls.window()->focusWidget();
  if (focus != nullptr && controls.isAncestorOf(focus)) focus_ = focus;
  controls.setEnabled(false);
  disabled_ = true;
}

TControlsOff::~TControlsOff() {
  if (!disabled_ || controls_ == nullptr) return;
  controls_->setEnabled(true);
  // Disabling took the focus away from the control that had it.
  if (focus_ != nullptr && controls_->window()->focusWidget() == nullptr && focus_->isEnabled() &&
      focus_->isVisibleTo(controls_->window())) {
    focus_->setFocus(Qt::OtherFocusReason);
  }
}

void TBesideWindow::Run(const std::function<void()>& work) {
  std::exception_ptr error;
  const auto guarded = [&] {
    try {
      work();
    } catch (...) {
      error = std::current_exception();
    }
    // Queued, not called directly: a quit() that came before exec() would be lost, while a posted
    // one waits for the loop. It also comes after the calls the work has queued to loop_, so those
    // run first.
    QMetaObject::invokeMethod(&loop_, &QEventLoop::quit, Qt::QueuedConnection);
  };
  std::thread worker;
  if (!TryStartThread(worker, guarded)) {
    guarded();
    // Delivers the calls the work queued, and the posted quit, which would otherwise end the loop
    // of a later Run at once.
    QCoreApplication::processEvents();
  }
  if (worker.joinable()) {
    loop_.exec();
    worker.join();
  }
  // Without a race: the worker wrote `error` before it was joined.
  if (error) std::rethrow_exception(error);
}

}  // namespace tarvel
