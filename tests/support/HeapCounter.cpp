#include "tests/support/HeapCounter.h"

#include <atomic>
#include <cstddef>

#if defined(_WIN32)
#include <windows.h>

#include <cstring>
#endif

#include "host/PluginLibrary.h"

namespace {

std::atomic<bool> g_counting{false};
std::atomic<int64_t> g_allocations{0};
std::atomic<int64_t> g_reallocations{0};
std::atomic<int64_t> g_releases{0};

inline void CountAllocation() {
  if (g_counting.load(std::memory_order_relaxed))
    g_allocations.fetch_add(1, std::memory_order_relaxed);
}
inline void CountReallocation() {
  if (g_counting.load(std::memory_order_relaxed))
    g_reallocations.fetch_add(1, std::memory_order_relaxed);
}
inline void CountRelease(const void* address) {
  if (address != nullptr && g_counting.load(std::memory_order_relaxed))
    g_releases.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

void heap_counter::Begin() {
  g_allocations.store(0, std::memory_order_relaxed);
  g_reallocations.store(0, std::memory_order_relaxed);
  g_releases.store(0, std::memory_order_relaxed);
  g_counting.store(true, std::memory_order_seq_cst);
}

HeapCalls heap_counter::End() {
  g_counting.store(false, std::memory_order_seq_cst);
  HeapCalls calls;
  calls.allocations = g_allocations.load(std::memory_order_relaxed);
  calls.reallocations = g_reallocations.load(std::memory_order_relaxed);
  calls.releases = g_releases.load(std::memory_order_relaxed);
  return calls;
}

#if defined(__SANITIZE_ADDRESS__)

// The sanitizer replaces the allocator itself; a second replacement would take its place.
bool heap_counter::Watch(const PluginLibrary*, std::string* why) {
  if (why != nullptr)
    *why = "heap calls are not counted under AddressSanitizer, which owns malloc and free";
  return false;
}

#elif defined(_WIN32)

namespace {

// The C runtime's heap entry points, found in the runtime itself so that a hook never
// forwards to another hook, whatever a library's table held when it was patched.
template <typename Fn>
Fn RuntimeFunction(const char* name) {
  static HMODULE runtime = GetModuleHandleA("msvcrt.dll");
  if (runtime == nullptr) runtime = LoadLibraryA("msvcrt.dll");
  using Generic = void (*)();
  return reinterpret_cast<Fn>(reinterpret_cast<Generic>(GetProcAddress(runtime, name)));
}

void* __cdecl HookMalloc(size_t size) {
  static auto real = RuntimeFunction<void*(__cdecl*)(size_t)>("malloc");
  CountAllocation();
  return real(size);
}
void* __cdecl HookCalloc(size_t count, size_t size) {
  static auto real = RuntimeFunction<void*(__cdecl*)(size_t, size_t)>("calloc");
  CountAllocation();
  return real(count, size);
}
void* __cdecl HookRealloc(void* address, size_t size) {
  static auto real = RuntimeFunction<void*(__cdecl*)(void*, size_t)>("realloc");
  CountReallocation();
  return real(address, size);
}
void __cdecl HookFree(void* address) {
  static auto real = RuntimeFunction<void(__cdecl*)(void*)>("free");
  CountRelease(address);
  real(address);
}
void* __cdecl HookAlignedMalloc(size_t size, size_t alignment) {
  static auto real = RuntimeFunction<void*(__cdecl*)(size_t, size_t)>("_aligned_malloc");
  CountAllocation();
  return real(size, alignment);
}
void __cdecl HookAlignedFree(void* address) {
  static auto real = RuntimeFunction<void(__cdecl*)(void*)>("_aligned_free");
  CountRelease(address);
  real(address);
}

void* HookFor(const char* name) {
  struct Entry {
    const char* name;
    void* hook;
  };
  static const Entry entries[] = {
      {"malloc", reinterpret_cast<void*>(&HookMalloc)},
      {"calloc", reinterpret_cast<void*>(&HookCalloc)},
      {"realloc", reinterpret_cast<void*>(&HookRealloc)},
      {"free", reinterpret_cast<void*>(&HookFree)},
      {"_aligned_malloc", reinterpret_cast<void*>(&HookAlignedMalloc)},
      {"_aligned_free", reinterpret_cast<void*>(&HookAlignedFree)},
  };
  for (const Entry& e : entries)
    if (std::strcmp(e.name, name) == 0) return e.hook;
  return nullptr;
}

// Points every import of a C runtime heap function in the image at `base` to its hook;
// returns how many entries were patched.
int PatchImports(unsigned char* base) {
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return 0;
  int patched = 0;
  for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       d->Name != 0; ++d) {
    if (_stricmp(reinterpret_cast<const char*>(base + d->Name), "msvcrt.dll") != 0) continue;
    // The name table survives binding; without it the entries can't be told apart.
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

}  // namespace

bool heap_counter::Watch(const PluginLibrary* library, std::string* why) {
  // Without a library, the program's own image: code linked into it imports the same
  // functions.
  auto* base = library != nullptr ? static_cast<unsigned char*>(library->nativeHandle())
                                  : reinterpret_cast<unsigned char*>(GetModuleHandleA(nullptr));
  if (base == nullptr) {
    if (why != nullptr) *why = "the plug-in library is not loaded";
    return false;
  }
  if (PatchImports(base) == 0) {
    if (why != nullptr) *why = "the image imports no heap function from msvcrt.dll";
    return false;
  }
  return true;
}

#else  // native, glibc

// The C library's own allocator, which these replacements forward to.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* address, size_t size);
void __libc_free(void* address);
void* __libc_memalign(size_t alignment, size_t size);

void* malloc(size_t size) noexcept {
  CountAllocation();
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) noexcept {
  CountAllocation();
  return __libc_calloc(count, size);
}
void* realloc(void* address, size_t size) noexcept {
  CountReallocation();
  return __libc_realloc(address, size);
}
void free(void* address) noexcept {
  CountRelease(address);
  __libc_free(address);
}
void* memalign(size_t alignment, size_t size) noexcept {
  CountAllocation();
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) noexcept {
  CountAllocation();
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** result, size_t alignment, size_t size) noexcept {
  // The C library's own checks: a power of two that is a multiple of the pointer size.
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return 22;  // EINVAL
  CountAllocation();
  void* p = __libc_memalign(alignment, size);
  if (p == nullptr) return 12;  // ENOMEM
  *result = p;
  return 0;
}
}  // extern "C"

bool heap_counter::Watch(const PluginLibrary* library, std::string* why) {
  if (library != nullptr && library->nativeHandle() == nullptr) {
    if (why != nullptr) *why = "the plug-in library is not loaded";
    return false;
  }
  // A memory checker that runs the program (valgrind, say) replaces malloc itself and
  // the replacements above never run: make sure one call is seen before trusting zero.
  void* (*volatile allocate)(size_t) = &malloc;
  Begin();
  free(allocate(16));
  if (End().total() == 0) {
    if (why != nullptr) *why = "another allocator has replaced malloc and free in this process";
    return false;
  }
  return true;
}

#endif
