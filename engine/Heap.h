// Where the engine's buffers come from.
//
// The plug-in takes them from the C heap; a test hands in a heap that refuses on demand, to
// show that every failed allocation leaves nothing behind. Every size is checked here, in
// 64 bits, before the heap is asked: a negative size, or one beyond a 32-bit signed byte
// count (what the module's primitives and a 32-bit process can address), is refused
// without a heap call. So no size ever wraps around into a small allocation.
#pragma once

#include <cstdint>

struct BufferHeap {
  // A zero-filled block of `bytes` (> 0) bytes, or null.
  void* (*allocateZeroed)(void* context, int64_t bytes);
  // Returns a block of allocateZeroed; never called with null.
  void (*release)(void* context, void* block);
  void* context;
};

// The largest block the engine asks for, in bytes.
inline constexpr int64_t MAX_BUFFER_BYTES = INT32_MAX;

// The C heap (calloc and free).
const BufferHeap& SystemHeap();  // any state

// `count` zero-filled elements of `elementSize` bytes, or null when the size is refused or
// the heap has no room. A count of 0 still gives a block of one element, so that an empty
// buffer is an address and never mistaken for a failure.
void* AllocateZeroed(const BufferHeap& heap, int64_t count, int64_t elementSize);  // any state

template <typename T>
T* AllocateArray(const BufferHeap& heap, int64_t count) {  // any state
  return static_cast<T*>(AllocateZeroed(heap, count, static_cast<int64_t>(sizeof(T))));
}

// Releases `*block` when it is not null and sets it to null.
template <typename T>
void ReleaseArray(const BufferHeap& heap, T*& block) {  // any state
  if (block != nullptr) heap.release(heap.context, block);
  block = nullptr;
}
