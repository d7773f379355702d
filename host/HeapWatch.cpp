#include "host/HeapWatch.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "host/PluginLibrary.h"

#if defined(_WIN32)
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>
#else
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <new>
#endif

namespace {

std::atomic<int64_t> g_allocations{0};
std::atomic<int64_t> g_reallocations{0};
std::atomic<int64_t> g_releases{0};
// The thread that counts, 0 for none. The two depths below are that thread's alone, so they
// need no guard; they are plain globals because thread-local storage may itself allocate
// (emulated TLS in the Windows build), which would call the hooks again.
std::atomic<uintptr_t> g_countingThread{0};
int g_paused = 0;
int g_inside = 0;  // hooks entered and not yet left on the counting thread

uintptr_t CurrentThread() {
#if defined(_WIN32)
  return static_cast<uintptr_t>(GetCurrentThreadId());
#else
  return static_cast<uintptr_t>(pthread_self());
#endif
}

bool OnCountingThread() {
  return g_countingThread.load(std::memory_order_relaxed) == CurrentThread();
}

// Held by each hook while it forwards: only the outermost hook of a counting thread counts,
// outside a pause. A release of a null address is not a heap call.
class Counted {
 public:
  explicit Counted(std::atomic<int64_t>& counter, bool counts = true) : m_mine(OnCountingThread()) {
    if (m_mine && g_inside++ == 0 && g_paused == 0 && counts)
      counter.fetch_add(1, std::memory_order_relaxed);
  }
  ~Counted() {
    if (m_mine) --g_inside;
  }
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;

 private:
  bool m_mine;
};

struct Hook {
  const char* name;
  void* function;
};

#if defined(_WIN32)

// Set when a module may have come: the next Begin patches the modules again.
std::atomic<bool> g_modulesChanged{true};

// The system's own entry points, so that a hook never forwards to another hook.
template <typename Fn>
Fn Real(const char* module, const char* name) {
  using Generic = void (*)();
  return reinterpret_cast<Fn>(
      reinterpret_cast<Generic>(GetProcAddress(GetModuleHandleA(module), name)));
}
template <typename Fn>
Fn Runtime(const char* name) {
  static HMODULE runtime = LoadLibraryA("msvcrt.dll");
  using Generic = void (*)();
  return reinterpret_cast<Fn>(reinterpret_cast<Generic>(GetProcAddress(runtime, name)));
}

void* __cdecl HookMalloc(size_t size) {
  static auto real = Runtime<void*(__cdecl*)(size_t)>("malloc");
  Counted counted(g_allocations);
  return real(size);
}
void* __cdecl HookCalloc(size_t count, size_t size) {
  static auto real = Runtime<void*(__cdecl*)(size_t, size_t)>("calloc");
  Counted counted(g_allocations);
  return real(count, size);
}
void* __cdecl HookRealloc(void* address, size_t size) {
  static auto real = Runtime<void*(__cdecl*)(void*, size_t)>("realloc");
  Counted counted(g_reallocations);
  return real(address, size);
}
void __cdecl HookFree(void* address) {
  static auto real = Runtime<void(__cdecl*)(void*)>("free");
  Counted counted(g_releases, address != nullptr);
  real(address);
}
void* __cdecl HookAlignedMalloc(size_t size, size_t alignment) {
  static auto real = Runtime<void*(__cdecl*)(size_t, size_t)>("_aligned_malloc");
  Counted counted(g_allocations);
  return real(size, alignment);
}
void __cdecl HookAlignedFree(void* address) {
  static auto real = Runtime<void(__cdecl*)(void*)>("_aligned_free");
  Counted counted(g_releases, address != nullptr);
  real(address);
}
char* __cdecl HookStrdup(const char* text) {
  static auto real = Runtime<char*(__cdecl*)(const char*)>("_strdup");
  Counted counted(g_allocations);
  return real(text);
}

HMODULE WINAPI HookLoadLibraryA(LPCSTR name) {
  static auto real = Real<HMODULE(WINAPI*)(LPCSTR)>("kernel32.dll", "LoadLibraryA");
  g_modulesChanged = true;
  return real(name);
}
HMODULE WINAPI HookLoadLibraryW(LPCWSTR name) {
  static auto real = Real<HMODULE(WINAPI*)(LPCWSTR)>("kernel32.dll", "LoadLibraryW");
  g_modulesChanged = true;
  return real(name);
}
HMODULE WINAPI HookLoadLibraryExA(LPCSTR name, HANDLE file, DWORD flags) {
  static auto real =
      Real<HMODULE(WINAPI*)(LPCSTR, HANDLE, DWORD)>("kernel32.dll", "LoadLibraryExA");
  g_modulesChanged = true;
  return real(name, file, flags);
}
HMODULE WINAPI HookLoadLibraryExW(LPCWSTR name, HANDLE file, DWORD flags) {
  static auto real =
      Real<HMODULE(WINAPI*)(LPCWSTR, HANDLE, DWORD)>("kernel32.dll", "LoadLibraryExW");
  g_modulesChanged = true;
  return real(name, file, flags);
}

const Hook kHeapHooks[] = {
    {"malloc", reinterpret_cast<void*>(&HookMalloc)},
    {"calloc", reinterpret_cast<void*>(&HookCalloc)},
    {"realloc", reinterpret_cast<void*>(&HookRealloc)},
    {"free", reinterpret_cast<void*>(&HookFree)},
    {"_aligned_malloc", reinterpret_cast<void*>(&HookAlignedMalloc)},
    {"_aligned_free", reinterpret_cast<void*>(&HookAlignedFree)},
    {"_strdup", reinterpret_cast<void*>(&HookStrdup)},
    {"strdup", reinterpret_cast<void*>(&HookStrdup)},
};
const Hook kLoaderHooks[] = {
    {"LoadLibraryA", reinterpret_cast<void*>(&HookLoadLibraryA)},
    {"LoadLibraryW", reinterpret_cast<void*>(&HookLoadLibraryW)},
    {"LoadLibraryExA", reinterpret_cast<void*>(&HookLoadLibraryExA)},
    {"LoadLibraryExW", reinterpret_cast<void*>(&HookLoadLibraryExW)},
};

#else

void* HookMalloc(size_t size) {
  Counted counted(g_allocations);
  return std::malloc(size);
}
void* HookCalloc(size_t count, size_t size) {
  Counted counted(g_allocations);
  return std::calloc(count, size);
}
void* HookRealloc(void* address, size_t size) {
  Counted counted(g_reallocations);
  return std::realloc(address, size);
}
void HookFree(void* address) {
  Counted counted(g_releases, address != nullptr);
  std::free(address);
}
int HookPosixMemalign(void** result, size_t alignment, size_t size) {
  Counted counted(g_allocations);
  return posix_memalign(result, alignment, size);
}
void* HookAlignedAlloc(size_t alignment, size_t size) {
  Counted counted(g_allocations);
  return std::aligned_alloc(alignment, size);
}
char* HookStrdup(const char* text) {
  Counted counted(g_allocations);
  return strdup(text);
}
void* HookNew(size_t size) {
  Counted counted(g_allocations);
  return ::operator new(size);
}
void* HookNewNothrow(size_t size, const std::nothrow_t& tag) {
  Counted counted(g_allocations);
  return ::operator new(size, tag);
}
void* HookNewAligned(size_t size, std::align_val_t alignment) {
  Counted counted(g_allocations);
  return ::operator new(size, alignment);
}
void HookDelete(void* address) {
  Counted counted(g_releases, address != nullptr);
  ::operator delete(address);
}
void HookDeleteSized(void* address, size_t) {
  Counted counted(g_releases, address != nullptr);
  ::operator delete(address);
}
void HookDeleteAligned(void* address, std::align_val_t alignment) {
  Counted counted(g_releases, address != nullptr);
  ::operator delete(address, alignment);
}
void HookDeleteSizedAligned(void* address, size_t, std::align_val_t alignment) {
  Counted counted(g_releases, address != nullptr);
  ::operator delete(address, alignment);
}

// The array forms share their scalar hooks: the library's own pairing decides which
// release goes with which allocation, and the count is the same.
const Hook kHeapHooks[] = {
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

template <size_t N>
void* HookFor(const Hook (&hooks)[N], const char* name) {
  for (const Hook& h : hooks)
    if (std::strcmp(h.name, name) == 0) return h.function;
  return nullptr;
}

#if defined(_WIN32)

bool IsHeapRuntime(const char* module) {
  return _stricmp(module, "msvcrt.dll") == 0 || _strnicmp(module, "api-ms-win-crt-heap", 19) == 0 ||
         _stricmp(module, "ucrtbase.dll") == 0;
}

bool IsLoader(const char* module) {
  return _stricmp(module, "kernel32.dll") == 0 || _stricmp(module, "kernelbase.dll") == 0 ||
         _strnicmp(module, "api-ms-win-core-libraryloader", 29) == 0;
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
    const char* module = reinterpret_cast<const char*>(base + d->Name);
    const bool heap = IsHeapRuntime(module);
    if (!heap && !IsLoader(module)) continue;
    // The name table tells the entries apart; a bound image without one is left alone.
    if (d->OriginalFirstThunk == 0) continue;
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
    auto* entries = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++entries) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* byName =
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      const char* name = reinterpret_cast<const char*>(byName->Name);
      void* hook = heap ? HookFor(kHeapHooks, name) : HookFor(kLoaderHooks, name);
      if (hook == nullptr) continue;
      if (entries->u1.Function != reinterpret_cast<uintptr_t>(hook)) {
        DWORD previous = 0;
        if (!VirtualProtect(&entries->u1.Function, sizeof entries->u1.Function, PAGE_READWRITE,
                            &previous))
          continue;
        entries->u1.Function = reinterpret_cast<uintptr_t>(hook);
        VirtualProtect(&entries->u1.Function, sizeof entries->u1.Function, previous, &previous);
      }
      if (heap) ++patched;
    }
  }
  return patched;
}

// Every module but the program's image and the system's (those under the Windows folder,
// the C runtime among them, whose own calls to the heap are what the hooks forward to).
// Returns the entries patched, or -1 when `required` is not among the modules or its tables
// cannot be read.
int PatchEveryModule(HMODULE required) {
  g_modulesChanged = false;
  HMODULE modules[1024];
  DWORD bytes = 0;
  if (!EnumProcessModules(GetCurrentProcess(), modules, sizeof modules, &bytes)) return -1;
  char system[MAX_PATH] = {};
  const UINT systemLength = GetWindowsDirectoryA(system, sizeof system);
  const HMODULE program = GetModuleHandleA(nullptr);
  int patched = 0;
  bool sawRequired = required == nullptr;
  for (DWORD i = 0; i < bytes / sizeof(HMODULE) && i < 1024; ++i) {
    if (modules[i] == program) continue;
    char path[MAX_PATH] = {};
    GetModuleFileNameA(modules[i], path, sizeof path);
    if (systemLength > 0 && _strnicmp(path, system, systemLength) == 0) continue;
    const int n = PatchImports(reinterpret_cast<unsigned char*>(modules[i]));
    if (modules[i] == required) {
      if (n < 0) return -1;
      sawRequired = true;
    }
    if (n > 0) patched += n;
  }
  return sawRequired ? patched : -1;
}

#else

// Which loaded objects are the system's own: the loader, the C library (whose own calls to
// the heap are what the hooks forward to) and the sanitizers' runtimes, which replace it.
bool IsSystemObject(const char* path) {
  const char* slash = std::strrchr(path, '/');
  const char* name = slash != nullptr ? slash + 1 : path;
  static const char* const kSystem[] = {
      "ld-linux", "linux-vdso", "linux-gate", "libc.so", "libm.so", "libpthread.so", "libdl.so",
      "librt.so", "libasan",    "libubsan",   "liblsan", "libtsan", "libclang_rt"};
  for (const char* s : kSystem)
    if (std::strncmp(name, s, std::strlen(s)) == 0) return true;
  return false;
}

#if defined(__x86_64__)

// Walks one object's relocations that fill its offset table with a function address (jump
// slots and global data entries) and points those of the hooked names at the hooks. The
// dynamic section's addresses are already relocated by the loader.
int PatchImports(ElfW(Addr) base, const ElfW(Dyn) * dynamic) {
  const ElfW(Sym)* symbols = nullptr;
  const char* strings = nullptr;
  const ElfW(Rela)* plt = nullptr;
  size_t pltBytes = 0;
  const ElfW(Rela)* data = nullptr;
  size_t dataBytes = 0;
  for (const ElfW(Dyn)* d = dynamic; d->d_tag != DT_NULL; ++d) {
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
      void* hook = HookFor(kHeapHooks, strings + symbols[ELF64_R_SYM(r.r_info)].st_name);
      if (hook == nullptr) continue;
      auto* entry = reinterpret_cast<void**>(base + r.r_offset);
      if (*entry != hook) {
        // Entries made read-only after relocation stay writable from here on: the validator
        // trades that hardening of the watched tables for seeing their calls.
        auto start = reinterpret_cast<uintptr_t>(entry) & ~static_cast<uintptr_t>(page - 1);
        if (mprotect(reinterpret_cast<void*>(start), static_cast<size_t>(page),
                     PROT_READ | PROT_WRITE) != 0)
          continue;
        *entry = hook;
      }
      ++patched;
    }
  };
  patch(plt, pltBytes);
  patch(data, dataBytes);
  return patched;
}

#else

// Relocation types differ by processor; this build reads only those of x86-64.
int PatchImports(ElfW(Addr), const ElfW(Dyn) *) { return -1; }

#endif

// The loader's count of objects added and removed, which changes when one comes or goes.
unsigned long long LoadedGeneration() {
  unsigned long long generation = 0;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t size, void* out) {
        if (size >= offsetof(dl_phdr_info, dlpi_subs) + sizeof info->dlpi_subs)
          *static_cast<unsigned long long*>(out) = info->dlpi_adds + info->dlpi_subs;
        return 1;
      },
      &generation);
  return generation;
}
unsigned long long g_patchedGeneration = 0;

struct Walk {
  ElfW(Addr) required;  // the library that must be readable, by its load address
  bool first = true;    // the first object is the program
  bool sawRequired = false;
  bool failed = false;
  int patched = 0;
};

// Every loaded object but the program and the system's own. Returns the entries patched, or
// -1 when the object loaded at `required` is not among them or cannot be read.
int PatchEveryModule(ElfW(Addr) required) {
  Walk walk{required};
  g_patchedGeneration = LoadedGeneration();
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto& w = *static_cast<Walk*>(data);
        const bool program = w.first;
        w.first = false;
        if (program || IsSystemObject(info->dlpi_name != nullptr ? info->dlpi_name : "")) return 0;
        const ElfW(Dyn)* dynamic = nullptr;
        for (int i = 0; i < info->dlpi_phnum; ++i)
          if (info->dlpi_phdr[i].p_type == PT_DYNAMIC)
            dynamic =
                reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
        const int n = dynamic != nullptr ? PatchImports(info->dlpi_addr, dynamic) : -1;
        if (info->dlpi_addr == w.required) {
          w.sawRequired = true;
          w.failed = n < 0;
        }
        if (n > 0) w.patched += n;
        return 0;
      },
      &walk);
  return walk.sawRequired && !walk.failed ? walk.patched : -1;
}

#endif

}  // namespace

HeapWatch::HeapWatch(const PluginLibrary& library) {
  if (library.nativeHandle() == nullptr) {
    m_why = "the plug-in library is not loaded";
    return;
  }
  m_everyModule = true;
#if defined(_WIN32)
  m_patched = PatchEveryModule(static_cast<HMODULE>(library.nativeHandle()));
#else
  link_map* map = nullptr;
  if (dlinfo(library.nativeHandle(), RTLD_DI_LINKMAP, &map) != 0 || map == nullptr)
    m_patched = -1;
  else
    m_patched = PatchEveryModule(map->l_addr);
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
  m_why = "natively only loaded libraries' imports are watched";
#endif
}

void HeapWatch::Begin() {
  // A module loaded since the last patch (a helper the plug-in opened) is patched now.
#if defined(_WIN32)
  if (m_everyModule && g_modulesChanged) PatchEveryModule(nullptr);
#else
  if (m_everyModule && LoadedGeneration() != g_patchedGeneration) PatchEveryModule(0);
#endif
  g_allocations.store(0, std::memory_order_relaxed);
  g_reallocations.store(0, std::memory_order_relaxed);
  g_releases.store(0, std::memory_order_relaxed);
  g_paused = 0;
  g_inside = 0;
  g_countingThread.store(CurrentThread(), std::memory_order_seq_cst);
}

HeapCalls HeapWatch::End() {
  g_countingThread.store(0, std::memory_order_seq_cst);
  HeapCalls calls;
  calls.allocations = g_allocations.load(std::memory_order_relaxed);
  calls.reallocations = g_reallocations.load(std::memory_order_relaxed);
  calls.releases = g_releases.load(std::memory_order_relaxed);
  return calls;
}

HeapWatch::Pause::Pause() {
  if (OnCountingThread()) ++g_paused;
}

HeapWatch::Pause::~Pause() {
  if (OnCountingThread() && g_paused > 0) --g_paused;
}
