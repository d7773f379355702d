// Points the import entries of the loaded modules at hooks: the one way the watches see what
// a plug-in calls without replacing anything of the program's own. Natively the entries are
// the global offset tables of ELF objects (ImportTableElf.cpp); in the Windows build the
// import address tables of PE modules (ImportTablePe.cpp).
//
// Every module is patched but the program's own image, whose imports stay as linked (the
// hooks live there and forward through them), and the system's own libraries (the C
// library, the loader, the sanitizers' runtimes; in the Windows build whatever lies under
// the Windows folder), whose calls are what the hooks forward to. A patch stays for the
// process's life: the hooks forward unchanged while no watch is on.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

// Picks the hook for one import entry, or null to leave it alone. `module` is the library
// the entry imports from in the Windows build ("KERNEL32.dll", "msvcrt.dll"); natively null,
// where a symbol names no library. Called while patching only, never on a watched call.
using HookChooser = void* (*)(const char* module, const char* name);

// One entry of a watch's table of hooks: the name an import is found by, and its hook.
struct Hook {
  const char* name;
  void* function;
};

// The hook of `name` in `hooks`, or null: what a HookChooser looks up in its table.
template <size_t N>
void* HookFor(const Hook (&hooks)[N], const char* name) {
  for (const Hook& h : hooks)
    if (std::strcmp(h.name, name) == 0) return h.function;
  return nullptr;
}

// Patches every module (but the program's and the system's) with the hooks `choose` picks.
// Returns how many entries now point at one of them, or -1 when the module of `required` (a
// handle as dlopen or LoadLibrary gave it; null for none) is not among them or its tables
// cannot be read. A module that imports none of the names counts 0 and is not an error.
int PatchEveryModule(const void* required, HookChooser choose);

// Patches the program's own image alone: in the Windows build, for the tests' counter, which
// counts its own calls; natively -1.
int PatchProgramImage(HookChooser choose);

// Changes whenever a module may have come or gone; a watch patches again when it differs
// from the value of its last patch. Cheap enough to read before every watched call.
unsigned long long ModulesGeneration();

// One watch's hooks, and the modules as they were when they were last put in.
class HookSet {
 public:
  constexpr explicit HookSet(HookChooser choose) : m_choose(choose) {}
  // Patches every module, as PatchEveryModule does.
  int Patch(const void* required) {
    m_generation = ModulesGeneration();
    return PatchEveryModule(required, m_choose);
  }
  // Patches every module for a watch of the library loaded as `handle` (its native handle):
  // the entries patched, or -1 with the reason in `why`.
  int PatchFor(const void* handle, std::string* why) {
    if (handle == nullptr) {
      *why = "the plug-in library is not loaded";
      return -1;
    }
    const int patched = Patch(handle);
    if (patched < 0) *why = "the library's import tables cannot be read";
    return patched;
  }
  // Patches again when a module came since (a helper the plug-in opened).
  void Refresh() {
    if (ModulesGeneration() != m_generation) Patch(nullptr);
  }

 private:
  HookChooser m_choose;
  unsigned long long m_generation = 0;
};
