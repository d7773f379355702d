#include "tests/support/HeapCounter.h"

#include <atomic>
#include <cstddef>

#include "host/PluginLibrary.h"
#include "watch/HeapWatch.h"

namespace {

#if defined(_WIN32)
// The watch whose hooks count in the Windows build; the counters below stay at zero there.
HeapWatch* g_watch = nullptr;
#endif

std::atomic<bool> g_counting{false};
constinit HeapTally g_tally;

inline void CountAllocation() {
  if (g_counting.load(std::memory_order_relaxed))
    g_tally.allocations.fetch_add(1, std::memory_order_relaxed);
}
inline void CountReallocation() {
  if (g_counting.load(std::memory_order_relaxed))
    g_tally.reallocations.fetch_add(1, std::memory_order_relaxed);
}
inline void CountRelease(const void* address) {
  if (address != nullptr && g_counting.load(std::memory_order_relaxed))
    g_tally.releases.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

void heap_counter::Begin() {
#if defined(_WIN32)
  if (g_watch != nullptr) g_watch->Begin();
#endif
  g_tally.Reset();
  g_counting.store(true, std::memory_order_seq_cst);
}

HeapCalls heap_counter::End() {
  g_counting.store(false, std::memory_order_seq_cst);
  HeapCalls calls = g_tally.Read();
#if defined(_WIN32)
  if (g_watch != nullptr) calls += g_watch->End();
#endif
  return calls;
}

#if defined(__SANITIZE_ADDRESS__)

// The sanitizer replaces the allocator itself; a second replacement would take its place.
bool heap_counter::Watch(const PluginLibrary*, std::string* why) {
  if (why != nullptr)
    *why = "heap calls are not counted under AddressSanitizer, which owns malloc and free";
  return false;
}

#elif defined(_WIN32)

// The import entries of the library (or of the program) are pointed at the host's counting
// hooks; the counts are those hooks' own.
bool heap_counter::Watch(const PluginLibrary* library, std::string* why) {
  if (library != nullptr && library->nativeHandle() == nullptr) {
    if (why != nullptr) *why = "the plug-in library is not loaded";
    return false;
  }
  // The patches stay for the process's life, and so does the watch that made them.
  auto* watch = library != nullptr ? new HeapWatch(*library) : new HeapWatch();
  if (!watch->available() || watch->patchedEntries() == 0) {
    if (why != nullptr)
      *why = watch->available() ? "the image imports no heap function from the C runtime"
                                : watch->why();
    delete watch;
    return false;
  }
  g_watch = watch;
  return true;
}

#else  // native, glibc

// The C library's own allocator, which these replacements forward to.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* address, size_t size);
void __libc_free(void* address);
void* __libc_memalign(size_t alignment, size_t size);

void* malloc(size_t size) noexcept {
  CountAllocation();
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) noexcept {
  CountAllocation();
  return __libc_calloc(count, size);
}
void* realloc(void* address, size_t size) noexcept {
  CountReallocation();
  return __libc_realloc(address, size);
}
void free(void* address) noexcept {
  CountRelease(address);
  __libc_free(address);
}
void* memalign(size_t alignment, size_t size) noexcept {
  CountAllocation();
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) noexcept {
  CountAllocation();
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** result, size_t alignment, size_t size) noexcept {
  // The C library's own checks: a power of two that is a multiple of the pointer size.
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return 22;  // EINVAL
  CountAllocation();
  void* p = __libc_memalign(alignment, size);
  if (p == nullptr) return 12;  // ENOMEM
  *result = p;
  return 0;
}
}  // extern "C"

bool heap_counter::Watch(const PluginLibrary* library, std::string* why) {
  if (library != nullptr && library->nativeHandle() == nullptr) {
    if (why != nullptr) *why = "the plug-in library is not loaded";
    return false;
  }
  // A memory checker that runs the program (valgrind, say) replaces malloc itself and
  // the replacements above never run: make sure one call is seen before trusting zero.
  void* (*volatile allocate)(size_t) = &malloc;
  Begin();
  free(allocate(16));
  if (End().total() == 0) {
    if (why != nullptr) *why = "another allocator has replaced malloc and free in this process";
    return false;
  }
  return true;
}

#endif
