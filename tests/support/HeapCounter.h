// Counts the heap calls a plug-in makes while the host watches, so that a test can hold
// `Process` to its rule of allocating nothing. A test instrument: it replaces the
// process's allocator, so only tests and benchmarks link it, never a program users run.
//
// Natively the counter replaces malloc, calloc, realloc, free and the aligned forms for
// the whole process (operator new and delete go through them) and forwards every call to
// the C library's own allocator; it counts only between Begin and End. Under
// AddressSanitizer the sanitizer owns the allocator, so the counter is compiled out and
// says so. In the 32-bit Windows build it has the host's HeapWatch patch the import table
// entries for the C runtime's heap functions instead, in the plug-in library (so it sees
// exactly the library's own calls) or in the program itself; Watch must be called first.
//
// Begin and End are meant for one thread at a time; calls made on other threads while
// counting are counted too.
#pragma once

#include <cstdint>
#include <string>

#include "host/HeapCalls.h"

class PluginLibrary;

namespace heap_counter {

// Makes the counter see the heap calls of `library`, or of code linked into the program
// when `library` is null. Natively every call of the process is seen already and this
// only reports availability. Returns false, with the reason in `why`, when those calls
// cannot be counted in this build.
bool Watch(const PluginLibrary* library, std::string* why);

// Starts counting from zero.
void Begin();
// Stops counting and returns what was counted since Begin.
HeapCalls End();

}  // namespace heap_counter

// The counter as the reference host takes it: watching `library` (or the program itself
// when null) from construction.
class HeapCounter final : public HeapCallCounter {
 public:
  explicit HeapCounter(const PluginLibrary* library)
      : m_available(heap_counter::Watch(library, &m_why)) {}
  // False in builds where the calls cannot be counted; why() says why.
  bool available() const { return m_available; }
  const std::string& why() const { return m_why; }
  void Begin() override { heap_counter::Begin(); }
  HeapCalls End() override { return heap_counter::End(); }

 private:
  std::string m_why;
  bool m_available;
};
