// 64-byte aligned heap blocks.
#pragma once

#include <cstdint>

// Returns a zero-filled, 64-byte aligned block of `size` bytes, or null for a size <= 0 or
// a failed heap request. The raw heap address is kept in the pointer-sized word just below
// the returned one.
void* AllocateAligned(int32_t size);

// Returns a block from AllocateAligned to the heap; null does nothing.
void ReleaseAligned(void* address);
