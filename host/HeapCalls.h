// What a heap counter reports, and what the reference host asks of one it is given. The
// host itself never replaces the allocator: a counter is a test instrument that tests and
// benchmarks link explicitly and hand to the host.
#pragma once

#include <atomic>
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

// What a counter's hooks add to, one counter per kind of call, from any thread. Constant
// initialized (declare it constinit), so that a hook called before the program's own
// initialisers runs finds it ready.
struct HeapTally {
  std::atomic<int64_t> allocations{0};
  std::atomic<int64_t> reallocations{0};
  std::atomic<int64_t> releases{0};

  void Reset() {
    allocations.store(0, std::memory_order_relaxed);
    reallocations.store(0, std::memory_order_relaxed);
    releases.store(0, std::memory_order_relaxed);
  }
  HeapCalls Read() const {
    HeapCalls calls;
    calls.allocations = allocations.load(std::memory_order_relaxed);
    calls.reallocations = reallocations.load(std::memory_order_relaxed);
    calls.releases = releases.load(std::memory_order_relaxed);
    return calls;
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
