#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/dir_search.h"

namespace tarvel {

// Every entry of an open directory, or none for -1.
TDirListing ListSide(int dirFd);

// Lists one side of each directory of a tree on a thread of its own while the caller lists the
// other: examining the entries waits on the kernel alone, and a tree has thousands of mostly
// small directories, too many for a thread each. The listing it hands back has its lookup
// prepared.
class TListHelper {
 public:
  TListHelper() = default;
  ~TListHelper();
  TListHelper(const TListHelper&) = delete;
  TListHelper& operator=(const TListHelper&) = delete;

  // Starts listing `fd` (which must stay open until Take); false when no thread is to be had,
  // and the caller lists in turn.
  bool Start(int fd);
  // Waits for the listing Start began; rethrows what listing threw.
  TDirListing Take();

 private:
  void Run();
  // Polls `flag` for a short while before the caller sleeps on the condition: a directory's
  // listing takes about as long as waking a sleeping thread, and the walk hands one over per
  // directory.
  static void AwaitBriefly(const std::atomic<bool>& flag);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread thread_;
  bool noThread_ = false;
  int fd_ = -1;
  bool asked_ = false;
  bool done_ = false;
  // asked_ and done_ as seen without the lock, for AwaitBriefly only.
  std::atomic<bool> askedSeen_{false};
  std::atomic<bool> doneSeen_{false};
  bool stop_ = false;
  TDirListing result_;
  std::exception_ptr error_;
};

}  // namespace tarvel
