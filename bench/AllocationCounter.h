#pragma once

// Replaces the global allocation functions of the benchmark program that
// includes this header (in one source file only) with ones that count every
// heap allocation of the process, the library's included: in all and on each
// thread. Each block comes from malloc or aligned_alloc, which free releases;
// GCC cannot tell that through replaced operators.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace benchalloc {

inline std::atomic<uint64_t> g_total{0};
inline thread_local uint64_t t_onThisThread = 0;

// Allocations so far, on every thread and on the calling thread.
inline uint64_t total() {
  return g_total.load(std::memory_order_relaxed);
}
inline uint64_t onThisThread() {
  return t_onThisThread;
}

inline void count() {
  g_total.fetch_add(1, std::memory_order_relaxed);
  ++t_onThisThread;
}
inline void* allocate(std::size_t size) {
  count();
  return std::malloc(size ? size : 1);
}
inline void* allocateAligned(std::size_t size, std::align_val_t align) {
  count();
  const std::size_t a = std::max(std::size_t(align), sizeof(void*));
  return std::aligned_alloc(a, (size + a - 1) / a * a);
}

}  // namespace benchalloc

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  if (void* p = benchalloc::allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = benchalloc::allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return benchalloc::allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return benchalloc::allocate(size);
}
void* operator new(std::size_t size, std::align_val_t align) {
  if (void* p = benchalloc::allocateAligned(size, align)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align) {
  if (void* p = benchalloc::allocateAligned(size, align)) return p;
  throw std::bad_alloc();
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
void operator delete(void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
#pragma GCC diagnostic pop
