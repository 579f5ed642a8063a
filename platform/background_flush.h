#pragma once

#include <atomic>
#include <thread>

namespace tarvel {

// One flush of a whole file system at a time, on a thread of its own, so that the caller goes on
// writing while the disk takes in what it wrote before. Its result is not kept: only a flush the
// caller makes itself at the end can say that the data got to the disk.
class TBackgroundFlush {
 public:
  TBackgroundFlush() = default;
  // Waits for the flush under way.
  ~TBackgroundFlush();
  TBackgroundFlush(const TBackgroundFlush&) = delete;
  TBackgroundFlush& operator=(const TBackgroundFlush&) = delete;

  // Flushes the file system `fd` lies on (syncfs) through a duplicate of `fd`, which the caller
  // may close at once. A flush still under way is waited for first. Where no duplicate or no
  // thread can be had, the flush is made on the calling thread before the call returns.
  void Start(int fd);
  // True once the flush last started has ended, or when none was.
  bool Done() const { return done_.load(std::memory_order_acquire); }
  // Returns once the flush last started has ended.
  void Wait();

 private:
  std::thread thread_;
  std::atomic<bool> done_{true};
};

}  // namespace tarvel
