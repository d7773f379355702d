/*
 * Bounds each request before passing it through the heap's function pointers; the default heap
 * forwards to calloc and free.
 */
#include "engine/Heap.h"

#include <cstddef>
#include <cstdlib>

namespace {

void* CAllocateZeroed(void*, int64_t bytes) { return std::calloc(static_cast<size_t>(bytes), 1); }

void CRelease(void*, void* block) { std::free(block); }

const BufferHeap kSystemHeap = {&CAllocateZeroed, &CRelease, nullptr};

}  // namespace

const BufferHeap& SystemHeap() { return kSystemHeap; }

void* AllocateZeroed(const BufferHeap& heap, int64_t count, int64_t elementSize) {
  // Refusing an element size of 0 also keeps the division below defined.
  if (count < 0 || elementSize <= 0) return nullptr;
  if (count == 0) count = 1;
  // Divides so that the product cannot overflow first: of 8-byte elements, 268435455 pass and
  // 268435456 are refused.
  if (count > MAX_BUFFER_BYTES / elementSize) return nullptr;
  return heap.allocateZeroed(heap.context, count * elementSize);
}
