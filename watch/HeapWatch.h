// Counts the heap calls made while a plug-in runs, in every module of the process, without
// replacing the program's own allocator: the import entries for the heap functions of every
// loaded module but the program's own image and the system's libraries (the global offset
// tables natively, the import address tables in the Windows build) are pointed at counting
// hooks that forward to the functions the entries resolved to.
//
// So a block kept by a helper library that the plug-in loads, or by the shared C++ runtime
// it calls, is seen as well as one of the plug-in's own; a module loaded later is patched at
// the next Begin. Only the thread that called Begin counts, and only outside a WatchPause: a
// host pauses the count inside its callback, so that what the program allocates while answering
// the plug-in is never taken for the plug-in's. A call that reaches the heap through two
// hooked entries (operator new through the C++ runtime's malloc) counts once.
//
// This is how a program that users run may watch a plug-in's heap (kvvalidate does): the
// program's image is never patched and keeps its allocator.
//
// Natively the hooked names are the C heap functions and the C++ operators new and delete;
// in the Windows build the C runtime's heap functions. The tables are patched by
// watch/ImportTable.h, the ELF and the PE halves in files of their own.
#pragma once

#include <string>

#include "host/HeapCalls.h"
#include "watch/WatchedThread.h"

class PluginLibrary;

class HeapWatch final : public HeapCallCounter {
 public:
  // Patches the imports of every loaded module. available() is false, with the reason in
  // why(), when `library` is not loaded in this process (a DLL behind the bridge) or its
  // tables cannot be read; a library that imports none of the hooked functions is watched
  // all the same.
  explicit HeapWatch(const PluginLibrary& library);
  // The program's own image, whose imports code linked into it shares: in the Windows build
  // only (natively, available() is false). For the tests' counter, which counts its own calls.
  HeapWatch();
  bool available() const { return m_available; }
  const std::string& why() const { return m_why; }
  // How many import entries point at a hook; -1 when the library's could not be read.
  int patchedEntries() const { return m_patched; }

  void Begin() override;
  HeapCalls End() override;

 private:
  bool m_available = false;
  bool m_everyModule = false;
  int m_patched = 0;
  std::string m_why;
};
