/*
 * Replaces the plain, array, sized and nothrow forms of the global operator new and delete with
 * malloc and free, and adds up the requests made while an AllocationCount lives. Its constructor
 * and destructor switch the counting that Allocate does on and off. The totals are shared by the
 * whole program, so requests from other threads count too.
 */
#include "tests/support/counting_allocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> g_counting{false};
std::atomic<std::size_t> g_bytes{0};
std::atomic<std::size_t> g_calls{0};

void* Allocate(std::size_t size) {
  if (g_counting.load(std::memory_order_relaxed)) {
    // Counted before malloc runs, so a request that fails is included; no delete subtracts.
    g_bytes.fetch_add(size, std::memory_order_relaxed);
    g_calls.fetch_add(1, std::memory_order_relaxed);
  }
  // malloc(0) may return null, which the throwing forms would report as bad_alloc.
  return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

void* operator new(std::size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}

namespace tarvel::test {

AllocationCount::AllocationCount() {
  g_bytes = 0;
  g_calls = 0;
  g_counting = true;
}

AllocationCount::~AllocationCount() {
  g_counting = false;
}

std::size_t AllocationCount::Bytes() const {
  return g_bytes.load();
}

std::size_t AllocationCount::Calls() const {
  return g_calls.load();
}

}  // namespace tarvel::test
