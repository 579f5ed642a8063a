#pragma once

#include <cstddef>

namespace tarvel::test {

// Counts what operator new hands out while an object of this class lives. The program that
// links counting_allocator.cpp replaces the global operator new/delete; only one count may
// run at a time.
class AllocationCount {
 public:
  AllocationCount();
  ~AllocationCount();
  AllocationCount(const AllocationCount&) = delete;
  AllocationCount& operator=(const AllocationCount&) = delete;

  // Bytes asked for so far: an upper bound of the peak.
  std::size_t Bytes() const;
  std::size_t Calls() const;
};

}  // namespace tarvel::test
