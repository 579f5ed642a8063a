#pragma once

#include <atomic>
#include <functional>

#include <QEventLoop>
#include <QObject>
#include <QPointer>

class QWidget;

namespace tarvel {

// Disables `controls` for its life: a screen reader's actions, the clicks a button still owes
// (Qt presses it for such an action from a timer) and calls posted to a control all pass a
// filter of input events and an open modal box, but no disabled control acts on them. They go
// on painting, greyed. The keyboard focus goes back where it was; the outermost of nested ones
// enables them again.
class TControlsOff {
 public:
  explicit TControlsOff(QWidget& controls);
  ~TControlsOff();
  TControlsOff(const TControlsOff&) = delete;
  TControlsOff& operator=(const TControlsOff&) = delete;

 private:
  QPointer<QWidget> controls_;
  QPointer<QWidget> focus_;
  bool disabled_ = false;  // by this one
};

// While work runs beside the window, the window repaints and answers, but takes no input:
// clicks, keys and close requests that arrive meanwhile are dropped rather than kept for later,
// and `controls` are off (TControlsOff) for what comes in other ways. Only Escape and a close
// request of the window act: both set `stop`, and the close request is for the caller to carry
// out once the work has stopped. Shows the busy cursor for its life.
class TInputBlock final : public QObject {
  Q_OBJECT

 public:
  TInputBlock(QWidget& window, QWidget& controls, std::atomic<bool>& stop);
  ~TInputBlock() override;
  TInputBlock(const TInputBlock&) = delete;
  TInputBlock& operator=(const TInputBlock&) = delete;

  bool CloseRequested() const { return closeRequested_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget& window_;
  std::atomic<bool>& stop_;
  TControlsOff controlsOff_;
  bool closeRequested_ = false;
};

// Runs work on a thread of its own while this thread goes on serving the window: reading or
// copying on a slow disk can block for seconds, during which a window on the same thread would
// neither paint nor answer. The work touches nothing of the window; it reaches this thread only
// through calls queued to Receiver().
class TBesideWindow {
 public:
  // Calls queued to it run on this thread while Run waits, and are dropped once it is gone.
  QObject* Receiver() { return &loop_; }
  // Returns once `work` has ended; what it raised is raised here. With no thread to be had the
  // work runs here, and the window waits.
  void Run(const std::function<void()>& work);

 private:
  QEventLoop loop_;
};

}  // namespace tarvel
