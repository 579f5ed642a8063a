#include "platform/background_flush.h"

#include <fcntl.h>
#include <unistd.h>

#include <memory>

#include "platform/start_thread.h"
#include "platform/sys_calls.h"
#include "platform/unique_fd.h"

namespace tarvel {

TBackgroundFlush::~TBackgroundFlush() {
  Wait();
}

void TBackgroundFlush::Start(int fd) {
  Wait();
  // A descriptor of its own: the caller's may be closed meanwhile. It shares the caller's open
  // file, not the one the caller's final flush goes through, so an error this flush meets is
  // still there for that one to report.
  auto own = std::make_shared<TUniqueFd>(sys::Calls().Dup(fd));
  if (!*own) {
    sys::Calls().Syncfs(fd);
    return;
  }
  const auto flush = [this, own] {
    sys::Calls().Syncfs(own->Get());
    own->Reset();
    done_.store(true, std::memory_order_release);
  };
  done_.store(false, std::memory_order_relaxed);
  if (!TryStartThread(thread_, flush)) flush();
}

void TBackgroundFlush::Wait() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace tarvel
