#ifndef KVT_BENCH_ALLOCATIONCOUNT_H
#define KVT_BENCH_ALLOCATIONCOUNT_H

// Counts every allocation of the program, so that a benchmark can tell
// whether its loop allocated. Replaces the global operator new: include it
// from the one source file of a benchmark program.

#include <atomic>
#include <cstdlib>
#include <new>

namespace KvtBench {

inline std::atomic<unsigned long> allocations{0};

} // namespace KvtBench

// GCC takes the free below for a mismatch once it sees the replaced new
// inlined; both sides are malloc's.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void *operator new(std::size_t size) {
  KvtBench::allocations.fetch_add(1, std::memory_order_relaxed);
  if (void *p = std::malloc(size ? size : 1))
    return p;
  throw std::bad_alloc();
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

#endif
