// Counts the heap calls that one loaded plug-in library makes, and only those, without
// replacing the validator's own allocator: the library's import entries for the heap
// functions (the global offset table natively, the import address table of the DLL) are
// pointed at counting hooks that forward to the functions the entries resolved to.
//
// This is how a program that users run may watch a plug-in's heap (kvvalidate does): the
// process keeps its allocator, calls made by the validator itself are never counted, and a library
// that allocates through its own statically linked runtime is still seen where that runtime reaches
// the system heap (msvcrt in the Windows build).
//
// Natively the hooked names are the C heap functions and the C++ operators new and delete;
// in the Windows build the C runtime's heap functions. Counting is for one thread at a time.
#pragma once

#include <string>

#include "host/HeapCalls.h"

class PluginLibrary;

class HeapWatch final : public HeapCallCounter {
 public:
  // Patches the imports of `library`. available() is false, with the reason in why(), when
  // the library is not loaded in this process (a DLL behind the bridge) or its tables cannot
  // be read; a library that imports none of the hooked functions is watched all the same.
  explicit HeapWatch(const PluginLibrary& library);
  // The same for the program's own image, whose imports code linked into it shares: in the
  // Windows build only (natively, available() is false).
  HeapWatch();
  bool available() const { return m_available; }
  const std::string& why() const { return m_why; }
  // How many import entries were pointed at a hook; -1 when none could be read.
  int patchedEntries() const { return m_patched; }

  void Begin() override;
  HeapCalls End() override;

 private:
  bool m_available = false;
  int m_patched = 0;
  std::string m_why;
};
