/*
 * Lists directories one at a time on a single thread that outlives each request: Start launches it
 * when first called and the destructor joins it. Start stores the descriptor and raises asked_,
 * Run lists it with the mutex released and raises done_, and Take lowers done_ and moves the
 * result out. There is one slot in each direction, so a Start that returned true needs its Take
 * before the next Start.
 */
#include "sync/list_helper.h"

#include <chrono>
#include <utility>

#include "platform/start_thread.h"

namespace tarvel {

TDirListing ListSide(int dirFd) {
  TDirListing l;
  if (dirFd >= 0) l = ListDirectoryAt(dirFd, "*.*");
  return l;
}

TListHelper::~TListHelper() {
  if (!thread_.joinable()) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

bool TListHelper::Start(int fd) {
  if (!thread_.joinable() && !noThread_) {
    // A failed attempt is remembered: later calls return false at once instead of trying for a
    // thread again.
    noThread_ = !TryStartThread(thread_, [this] { Run(); });
  }
  if (noThread_) return false;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    fd_ = fd;
    asked_ = true;
    askedSeen_.store(true, std::memory_order_release);
  }
  wake_.notify_all();
  return true;
}

void TListHelper::AwaitBriefly(const std::atomic<bool>& flag) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point until = Clock::now() + std::chrono::microseconds(50);
  while (!flag.load(std::memory_order_acquire) && Clock::now() < until) {
  }
}

TDirListing TListHelper::Take() {
  AwaitBriefly(doneSeen_);
  std::unique_lock<std::mutex> lock(mutex_);
  wake_.wait(lock, [this] { return done_; });
  done_ = false;
  doneSeen_.store(false, std::memory_order_relaxed);
  if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
  return std::move(result_);
}

void TListHelper::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // Polling goes on with the mutex released, or Start could not get in to raise the flag being
    // polled.
    if (!asked_ && !stop_) {
      lock.unlock();
      AwaitBriefly(askedSeen_);
      lock.lock();
    }
    wake_.wait(lock, [this] { return asked_ || stop_; });
    if (stop_) return;
    asked_ = false;
    askedSeen_.store(false, std::memory_order_relaxed);
    const int fd = fd_;
    lock.unlock();
    TDirListing listing;
    std::exception_ptr error;
    try {
      listing = ListSide(fd);
      // Done inside the try, so that what it throws reaches the caller through Take as well.
      listing.PrepareLookup();
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    result_ = std::move(listing);
    error_ = error;
    done_ = true;
    doneSeen_.store(true, std::memory_order_release);
    wake_.notify_all();
  }
}

}  // namespace tarvel
