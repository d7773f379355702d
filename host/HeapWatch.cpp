#include "host/HeapWatch.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "host/PluginLibrary.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <new>
#endif

namespace {

std::atomic<bool> g_counting{false};
std::atomic<int64_t> g_allocations{0};
std::atomic<int64_t> g_reallocations{0};
std::atomic<int64_t> g_releases{0};

void CountAllocation() {
  if (g_counting.load(std::memory_order_relaxed))
    g_allocations.fetch_add(1, std::memory_order_relaxed);
}
void CountReallocation() {
  if (g_counting.load(std::memory_order_relaxed))
    g_reallocations.fetch_add(1, std::memory_order_relaxed);
}
void CountRelease(const void* address) {
  if (address != nullptr && g_counting.load(std::memory_order_relaxed))
    g_releases.fetch_add(1, std::memory_order_relaxed);
}

struct Hook {
  const char* name;
  void* function;
};

#if defined(_WIN32)

// The C runtime's own entry points, so that a hook never forwards to another hook.
template <typename Fn>
Fn Runtime(const char* name) {
  static HMODULE runtime = LoadLibraryA("msvcrt.dll");
  using Generic = void (*)();
  return reinterpret_cast<Fn>(reinterpret_cast<Generic>(GetProcAddress(runtime, name)));
}

void* __cdecl HookMalloc(size_t size) {
  static auto real = Runtime<void*(__cdecl*)(size_t)>("malloc");
  CountAllocation();
  return real(size);
}
void* __cdecl HookCalloc(size_t count, size_t size) {
  static auto real = Runtime<void*(__cdecl*)(size_t, size_t)>("calloc");
  CountAllocation();
  return real(count, size);
}
void* __cdecl HookRealloc(void* address, size_t size) {
  static auto real = Runtime<void*(__cdecl*)(void*, size_t)>("realloc");
  CountReallocation();
  return real(address, size);
}
void __cdecl HookFree(void* address) {
  static auto real = Runtime<void(__cdecl*)(void*)>("free");
  CountRelease(address);
  real(address);
}
void* __cdecl HookAlignedMalloc(size_t size, size_t alignment) {
  static auto real = Runtime<void*(__cdecl*)(size_t, size_t)>("_aligned_malloc");
  CountAllocation();
  return real(size, alignment);
}
void __cdecl HookAlignedFree(void* address) {
  static auto real = Runtime<void(__cdecl*)(void*)>("_aligned_free");
  CountRelease(address);
  real(address);
}
char* __cdecl HookStrdup(const char* text) {
  static auto real = Runtime<char*(__cdecl*)(const char*)>("_strdup");
  CountAllocation();
  return real(text);
}

const Hook kHooks[] = {
    {"malloc", reinterpret_cast<void*>(&HookMalloc)},
    {"calloc", reinterpret_cast<void*>(&HookCalloc)},
    {"realloc", reinterpret_cast<void*>(&HookRealloc)},
    {"free", reinterpret_cast<void*>(&HookFree)},
    {"_aligned_malloc", reinterpret_cast<void*>(&HookAlignedMalloc)},
    {"_aligned_free", reinterpret_cast<void*>(&HookAlignedFree)},
    {"_strdup", reinterpret_cast<void*>(&HookStrdup)},
    {"strdup", reinterpret_cast<void*>(&HookStrdup)},
};

#else

void* HookMalloc(size_t size) {
  CountAllocation();
  return std::malloc(size);
}
void* HookCalloc(size_t count, size_t size) {
  CountAllocation();
  return std::calloc(count, size);
}
void* HookRealloc(void* address, size_t size) {
  CountReallocation();
  return std::realloc(address, size);
}
void HookFree(void* address) {
  CountRelease(address);
  std::free(address);
}
int HookPosixMemalign(void** result, size_t alignment, size_t size) {
  CountAllocation();
  return posix_memalign(result, alignment, size);
}
void* HookAlignedAlloc(size_t alignment, size_t size) {
  CountAllocation();
  return std::aligned_alloc(alignment, size);
}
char* HookStrdup(const char* text) {
  CountAllocation();
  return strdup(text);
}
void* HookNew(size_t size) {
  CountAllocation();
  return ::operator new(size);
}
void* HookNewNothrow(size_t size, const std::nothrow_t& tag) {
  CountAllocation();
  return ::operator new(size, tag);
}
void* HookNewAligned(size_t size, std::align_val_t alignment) {
  CountAllocation();
  return ::operator new(size, alignment);
}
void HookDelete(void* address) {
  CountRelease(address);
  ::operator delete(address);
}
void HookDeleteSized(void* address, size_t) {
  CountRelease(address);
  ::operator delete(address);
}
void HookDeleteAligned(void* address, std::align_val_t alignment) {
  CountRelease(address);
  ::operator delete(address, alignment);
}
void HookDeleteSizedAligned(void* address, size_t, std::align_val_t alignment) {
  CountRelease(address);
  ::operator delete(address, alignment);
}

// The array forms share their scalar hooks: the library's own pairing decides which
// release goes with which allocation, and the count is the same.
const Hook kHooks[] = {
    {"malloc", reinterpret_cast<void*>(&HookMalloc)},
    {"calloc", reinterpret_cast<void*>(&HookCalloc)},
    {"realloc", reinterpret_cast<void*>(&HookRealloc)},
    {"free", reinterpret_cast<void*>(&HookFree)},
    {"posix_memalign", reinterpret_cast<void*>(&HookPosixMemalign)},
    {"aligned_alloc", reinterpret_cast<void*>(&HookAlignedAlloc)},
    {"strdup", reinterpret_cast<void*>(&HookStrdup)},
    {"_Znwm", reinterpret_cast<void*>(&HookNew)},
    {"_Znam", reinterpret_cast<void*>(&HookNew)},
    {"_ZnwmRKSt9nothrow_t", reinterpret_cast<void*>(&HookNewNothrow)},
    {"_ZnamRKSt9nothrow_t", reinterpret_cast<void*>(&HookNewNothrow)},
    {"_ZnwmSt11align_val_t", reinterpret_cast<void*>(&HookNewAligned)},
    {"_ZnamSt11align_val_t", reinterpret_cast<void*>(&HookNewAligned)},
    {"_ZdlPv", reinterpret_cast<void*>(&HookDelete)},
    {"_ZdaPv", reinterpret_cast<void*>(&HookDelete)},
    {"_ZdlPvm", reinterpret_cast<void*>(&HookDeleteSized)},
    {"_ZdaPvm", reinterpret_cast<void*>(&HookDeleteSized)},
    {"_ZdlPvRKSt9nothrow_t", reinterpret_cast<void*>(&HookDelete)},
    {"_ZdaPvRKSt9nothrow_t", reinterpret_cast<void*>(&HookDelete)},
    {"_ZdlPvSt11align_val_t", reinterpret_cast<void*>(&HookDeleteAligned)},
    {"_ZdaPvSt11align_val_t", reinterpret_cast<void*>(&HookDeleteAligned)},
    {"_ZdlPvmSt11align_val_t", reinterpret_cast<void*>(&HookDeleteSizedAligned)},
    {"_ZdaPvmSt11align_val_t", reinterpret_cast<void*>(&HookDeleteSizedAligned)},
};

#endif

void* HookFor(const char* name) {
  for (const Hook& h : kHooks)
    if (std::strcmp(h.name, name) == 0) return h.function;
  return nullptr;
}

#if defined(_WIN32)

bool IsHeapRuntime(const char* module) {
  return _stricmp(module, "msvcrt.dll") == 0 || _strnicmp(module, "api-ms-win-crt-heap", 19) == 0 ||
         _stricmp(module, "ucrtbase.dll") == 0;
}

int PatchImports(unsigned char* base) {
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE || nt->Signature != IMAGE_NT_SIGNATURE) return -1;
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return 0;
  int patched = 0;
  for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       d->Name != 0; ++d) {
    if (!IsHeapRuntime(reinterpret_cast<const char*>(base + d->Name))) continue;
    // The name table tells the entries apart; a bound image without one is left alone.
    if (d->OriginalFirstThunk == 0) continue;
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
    auto* entries = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++entries) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* byName =
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      void* hook = HookFor(reinterpret_cast<const char*>(byName->Name));
      if (hook == nullptr) continue;
      DWORD previous = 0;
      if (!VirtualProtect(&entries->u1.Function, sizeof entries->u1.Function, PAGE_READWRITE,
                          &previous))
        continue;
      entries->u1.Function = reinterpret_cast<uintptr_t>(hook);
      VirtualProtect(&entries->u1.Function, sizeof entries->u1.Function, previous, &previous);
      ++patched;
    }
  }
  return patched;
}

#else

#if defined(__x86_64__)

// Walks the library's relocations that fill its offset table with a function address
// (jump slots and global data entries) and points those of the hooked names at the hooks.
// The dynamic section's addresses are already relocated by the loader.
int PatchImports(void* handle) {
  link_map* map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return -1;
  const ElfW(Sym)* symbols = nullptr;
  const char* strings = nullptr;
  const ElfW(Rela)* plt = nullptr;
  size_t pltBytes = 0;
  const ElfW(Rela)* data = nullptr;
  size_t dataBytes = 0;
  for (const ElfW(Dyn)* d = map->l_ld; d->d_tag != DT_NULL; ++d) {
    switch (d->d_tag) {
      case DT_SYMTAB:
        symbols = reinterpret_cast<const ElfW(Sym)*>(d->d_un.d_ptr);
        break;
      case DT_STRTAB:
        strings = reinterpret_cast<const char*>(d->d_un.d_ptr);
        break;
      case DT_JMPREL:
        plt = reinterpret_cast<const ElfW(Rela)*>(d->d_un.d_ptr);
        break;
      case DT_PLTRELSZ:
        pltBytes = d->d_un.d_val;
        break;
      case DT_RELA:
        data = reinterpret_cast<const ElfW(Rela)*>(d->d_un.d_ptr);
        break;
      case DT_RELASZ:
        dataBytes = d->d_un.d_val;
        break;
      default:
        break;
    }
  }
  if (symbols == nullptr || strings == nullptr) return -1;
  const long page = sysconf(_SC_PAGESIZE);
  int patched = 0;
  auto patch = [&](const ElfW(Rela) * relocations, size_t bytes) {
    if (relocations == nullptr) return;
    for (size_t i = 0; i < bytes / sizeof(ElfW(Rela)); ++i) {
      const ElfW(Rela)& r = relocations[i];
      const auto type = ELF64_R_TYPE(r.r_info);
      if (type != R_X86_64_JUMP_SLOT && type != R_X86_64_GLOB_DAT) continue;
      void* hook = HookFor(strings + symbols[ELF64_R_SYM(r.r_info)].st_name);
      if (hook == nullptr) continue;
      auto* entry = reinterpret_cast<void**>(map->l_addr + r.r_offset);
      // Entries made read-only after relocation stay writable from here on: the validator
      // trades that hardening of the plug-in's table for seeing its calls.
      auto start = reinterpret_cast<uintptr_t>(entry) & ~static_cast<uintptr_t>(page - 1);
      if (mprotect(reinterpret_cast<void*>(start), static_cast<size_t>(page),
                   PROT_READ | PROT_WRITE) != 0)
        continue;
      *entry = hook;
      ++patched;
    }
  };
  patch(plt, pltBytes);
  patch(data, dataBytes);
  return patched;
}

#else

// Relocation types differ by processor; this build reads only those of x86-64.
int PatchImports(void*) { return -1; }

#endif

#endif

}  // namespace

HeapWatch::HeapWatch(const PluginLibrary& library) {
  if (library.nativeHandle() == nullptr) {
    m_why = "the plug-in library is not loaded";
    return;
  }
#if defined(_WIN32)
  m_patched = PatchImports(static_cast<unsigned char*>(library.nativeHandle()));
#else
  m_patched = PatchImports(library.nativeHandle());
#endif
  // A library that imports no heap function makes no heap call the validator could miss.
  m_available = m_patched >= 0;
  if (!m_available) m_why = "the library's import tables cannot be read";
}

HeapWatch::HeapWatch() {
#if defined(_WIN32)
  m_patched = PatchImports(reinterpret_cast<unsigned char*>(GetModuleHandleA(nullptr)));
  m_available = m_patched >= 0;
  if (!m_available) m_why = "the program's import tables cannot be read";
#else
  m_why = "natively only a loaded library's imports are watched";
#endif
}

void HeapWatch::Begin() {
  g_allocations.store(0, std::memory_order_relaxed);
  g_reallocations.store(0, std::memory_order_relaxed);
  g_releases.store(0, std::memory_order_relaxed);
  g_counting.store(true, std::memory_order_seq_cst);
}

HeapCalls HeapWatch::End() {
  g_counting.store(false, std::memory_order_seq_cst);
  HeapCalls calls;
  calls.allocations = g_allocations.load(std::memory_order_relaxed);
  calls.reallocations = g_reallocations.load(std::memory_order_relaxed);
  calls.releases = g_releases.load(std::memory_order_relaxed);
  return calls;
}
