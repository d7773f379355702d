// What a heap counter reports, and what the reference host asks of one it is given. The
// host itself never replaces the allocator: a counter is a test instrument that tests and
// benchmarks link explicitly and hand to the host.
#pragma once

#include <cstdint>

struct HeapCalls {
  int64_t allocations = 0;    // malloc, calloc and the aligned forms
  int64_t reallocations = 0;  // realloc
  int64_t releases = 0;       // free of a non-null address
  int64_t total() const { return allocations + reallocations + releases; }
  HeapCalls& operator+=(const HeapCalls& other) {
    allocations += other.allocations;
    reallocations += other.reallocations;
    releases += other.releases;
    return *this;
  }
};

// Counts the heap calls made between Begin and End, on one thread at a time.
class HeapCallCounter {
 public:
  virtual void Begin() = 0;
  virtual HeapCalls End() = 0;

 protected:
  ~HeapCallCounter() = default;
};
