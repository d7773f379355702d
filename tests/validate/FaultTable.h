// What the seeded-fault builds of both halves share (SeededFault.cpp for SubbandMixer,
// SplitterFault.cpp for SubbandSplitter): the real instance, made by the real code, whose
// table of operations is copied into the build's own with a few entries replaced by faulty
// wrappers that call the originals; LoadEffect exported over the real one, which is built
// beside it renamed RealLoadEffect (see CMakeLists.txt). Each build includes this from its
// one file, so the table is that build's alone (internal linkage, never shared between two
// fault libraries loaded in one process).
#pragma once

#include "abi/Exports.h"
#include "host/Slots.h"

#if defined(_WIN32)
#define KV_EXPORT
#else
#define KV_EXPORT __attribute__((visibility("default")))
#endif

extern "C" KVEffect* KV_CDECL RealLoadEffect(HostCallback callback, uintptr_t hostData,
                                             uintptr_t hostContext);

namespace {

// The build's table, one entry to spare for a layout one slot off, and the instance's own.
void* g_table[KV_EFFECT_SLOT_COUNT + 1];
void* const* g_original = nullptr;

// The real operation of slot S, which a faulty wrapper calls.
template <typename S>
typename S::Type Original() {
  return reinterpret_cast<typename S::Type>(g_original[S::index]);
}

// Keeps the instance's table as the originals and copies it into the build's, entry i at
// i + shift (a shift of 1 gives slot 0 two entries); the caller then replaces entries and
// points the instance at the copy with UseTable.
[[maybe_unused]] void CopyTable(KVEffect* effect, int shift = 0) {
  void** table = *reinterpret_cast<void***>(effect);
  g_original = table;
  if (shift > 0) g_table[0] = table[0];
  for (int i = 0; i < KV_EFFECT_SLOT_COUNT; ++i) g_table[i + shift] = table[i];
}

void UseTable(KVEffect* effect) { *reinterpret_cast<void***>(effect) = g_table; }

}  // namespace
