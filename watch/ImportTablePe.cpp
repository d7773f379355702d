// The PE half of the import patcher: the import address tables of every loaded module. The
// loader's LoadLibrary entries are always pointed at hooks of this file's own, which tell
// that a module may have come, so that a watch patches it at its next call.
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <atomic>
#include <cstdint>
#include <cstring>

#include "watch/ImportTable.h"

namespace {

// Starts at 1 while a HookSet's own value starts at 0, so the first Refresh patches even if Patch
// was never called. Each hooked load call adds one.
std::atomic<unsigned long long> g_generation{1};

// Looks the function up among the exports of kernel32 instead of calling it by name:
// PatchProgramImage can point this image's own loader entries at the hooks, and a hook calling
// through such an entry would call itself without end.
template <typename Fn>
Fn Real(const char* name) {
  using Generic = void (*)();
  return reinterpret_cast<Fn>(
      reinterpret_cast<Generic>(GetProcAddress(GetModuleHandleA("kernel32.dll"), name)));
}

// Like the three hooks below, resolves the real function once, on the first call, and passes
// arguments and result through unchanged. The count rises even for a load that fails or finds the
// module already present; that costs a patch pass, not a wrong result.
HMODULE WINAPI HookLoadLibraryA(LPCSTR name) {
  static auto real = Real<HMODULE(WINAPI*)(LPCSTR)>("LoadLibraryA");
  ++g_generation;
  return real(name);
}
HMODULE WINAPI HookLoadLibraryW(LPCWSTR name) {
  static auto real = Real<HMODULE(WINAPI*)(LPCWSTR)>("LoadLibraryW");
  ++g_generation;
  return real(name);
}
HMODULE WINAPI HookLoadLibraryExA(LPCSTR name, HANDLE file, DWORD flags) {
  static auto real = Real<HMODULE(WINAPI*)(LPCSTR, HANDLE, DWORD)>("LoadLibraryExA");
  ++g_generation;
  return real(name, file, flags);
}
HMODULE WINAPI HookLoadLibraryExW(LPCWSTR name, HANDLE file, DWORD flags) {
  static auto real = Real<HMODULE(WINAPI*)(LPCWSTR, HANDLE, DWORD)>("LoadLibraryExW");
  ++g_generation;
  return real(name, file, flags);
}

// 29 is the length of the prefix, so an API set name matches whatever version suffix follows it.
bool IsLoader(const char* module) {
  return _stricmp(module, "kernel32.dll") == 0 || _stricmp(module, "kernelbase.dll") == 0 ||
         _strnicmp(module, "api-ms-win-core-libraryloader", 29) == 0;
}

void* LoaderHook(const char* name) {
  struct Entry {
    const char* name;
    void* hook;
  };
  static const Entry kHooks[] = {
      {"LoadLibraryA", reinterpret_cast<void*>(&HookLoadLibraryA)},
      {"LoadLibraryW", reinterpret_cast<void*>(&HookLoadLibraryW)},
      {"LoadLibraryExA", reinterpret_cast<void*>(&HookLoadLibraryExA)},
      {"LoadLibraryExW", reinterpret_cast<void*>(&HookLoadLibraryExW)},
  };
  for (const Entry& e : kHooks)
    if (std::strcmp(e.name, name) == 0) return e.hook;
  return nullptr;
}

// An entry that already holds the hook counts as success, so patching again returns the full
// number of hooked entries and not just the new ones.
bool Point(IMAGE_THUNK_DATA* entry, void* hook) {
  if (entry->u1.Function == reinterpret_cast<uintptr_t>(hook)) return true;
  DWORD previous = 0;
  if (!VirtualProtect(&entry->u1.Function, sizeof entry->u1.Function, PAGE_READWRITE, &previous))
    return false;
  entry->u1.Function = reinterpret_cast<uintptr_t>(hook);
  // Puts the page's former protection back. The call must have a place to store the protection it
  // replaces, so the same variable serves as input and output.
  VirtualProtect(&entry->u1.Function, sizeof entry->u1.Function, previous, &previous);
  return true;
}

int PatchImports(unsigned char* base, HookChooser choose) {
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE || nt->Signature != IMAGE_NT_SIGNATURE) return -1;
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  // Without an import directory there is nothing to patch: 0, not the -1 that makes
  // PatchEveryModule fail for the required module.
  if (imports.VirtualAddress == 0) return 0;
  int patched = 0;
  for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       d->Name != 0; ++d) {
    const char* module = reinterpret_cast<const char*>(base + d->Name);
    const bool loader = IsLoader(module);
    // The name table tells the entries apart; a bound image without one is left alone.
    if (d->OriginalFirstThunk == 0) continue;
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
    auto* entries = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
    // The two tables run in parallel: the loader overwrites the entries with addresses, while the
    // name table still says which function each one is for.
    for (; names->u1.AddressOfData != 0; ++names, ++entries) {
      // An import by ordinal carries no name to choose by.
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* byName =
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      const char* name = reinterpret_cast<const char*>(byName->Name);
      if (void* hook = choose(module, name); hook != nullptr) {
        if (Point(entries, hook)) ++patched;
      } else if (loader) {
        // The watch's own choice comes first; a loader hook goes in only where it declined, and is
        // not counted. A module whose one match is LoadLibraryA thus yields 0.
        if (void* own = LoaderHook(name); own != nullptr) Point(entries, own);
      }
    }
  }
  return patched;
}

}  // namespace

unsigned long long ModulesGeneration() { return g_generation.load(std::memory_order_relaxed); }

int PatchEveryModule(const void* required, HookChooser choose) {
  HMODULE modules[1024];
  DWORD bytes = 0;
  if (!EnumProcessModules(GetCurrentProcess(), modules, sizeof modules, &bytes)) return -1;
  char system[MAX_PATH] = {};
  const UINT systemLength = GetWindowsDirectoryA(system, sizeof system);
  const HMODULE program = GetModuleHandleA(nullptr);
  int patched = 0;
  bool sawRequired = required == nullptr;
  // The byte count is what all modules would need, which may exceed the array, hence the second
  // bound.
  for (DWORD i = 0; i < bytes / sizeof(HMODULE) && i < 1024; ++i) {
    if (modules[i] == program) continue;
    char path[MAX_PATH] = {};
    GetModuleFileNameA(modules[i], path, sizeof path);
    // A length of 0 would compare equal to every path and skip every module, so it is tested
    // first.
    if (systemLength > 0 && _strnicmp(path, system, systemLength) == 0) continue;
    const int n = PatchImports(reinterpret_cast<unsigned char*>(modules[i]), choose);
    // A required module that was skipped above, as the program or a system library, never gets
    // here, and the result is -1.
    if (modules[i] == static_cast<HMODULE>(const_cast<void*>(required))) {
      if (n < 0) return -1;
      sawRequired = true;
    }
    if (n > 0) patched += n;
  }
  return sawRequired ? patched : -1;
}

int PatchProgramImage(HookChooser choose) {
  return PatchImports(reinterpret_cast<unsigned char*>(GetModuleHandleA(nullptr)), choose);
}
