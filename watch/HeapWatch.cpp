/*
 * Counts the heap calls a plug-in makes by replacing heap functions in import tables with hooks
 * that count and then forward. A HeapWatch installs the hooks when constructed; Begin clears the
 * tally and opens the counting, and End closes it and returns the totals. The hooks, the hook set
 * and the tally are shared by the whole process, so measurements must not overlap. Windows and the
 * other platforms have their own hook tables, joined again in ChooseHeapHook.
 */
#include "watch/HeapWatch.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "host/PluginLibrary.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>

#include <new>
#endif

#include "watch/ImportTable.h"
#include "watch/WatchedThread.h"

namespace {

// Constant initialization makes the tally usable even by a hook that runs before dynamic
// initializers.
constinit HeapTally g_tally;
// Held by each hook while it forwards: only the outermost hook of the counting thread
// counts, outside a pause. A release of a null address is not a heap call.
class Counted {
 public:
  // Counts before the forwarded call, so a failed allocation is counted too. The entry lasts until
  // the hook returns: if operator new reaches a hooked malloc inside, the pair still adds one
  // allocation. Relaxed order is enough because the counters guard no other data.
  explicit Counted(std::atomic<int64_t>& counter, bool counts = true)
      : m_entered(Watched(WatchKind::HEAP)) {
    if (m_entered.first() && counts) counter.fetch_add(1, std::memory_order_relaxed);
  }

 private:
  Entered m_entered;
};

#if defined(_WIN32)

// The system's own entry points, so that a hook never forwards to another hook.
template <typename Fn>
Fn Real(const char* module, const char* name) {
  using Generic = void (*)();
  return reinterpret_cast<Fn>(
      reinterpret_cast<Generic>(GetProcAddress(GetModuleHandleA(module), name)));
}
// Looks the function up in the runtime's exports instead of calling it by name, since the
// program's own imports may be patched and the call would come back to the hook. The module handle
// is never released, which keeps the returned pointers valid.
template <typename Fn>
Fn Runtime(const char* name) {
  static HMODULE runtime = LoadLibraryA("msvcrt.dll");
  using Generic = void (*)();
  return reinterpret_cast<Fn>(reinterpret_cast<Generic>(GetProcAddress(runtime, name)));
}

// A hook takes the place of the imported function by address, so its parameters, result and
// calling convention must match exactly. The real address is looked up once, on the first call,
// before counting is entered.
void* __cdecl HookMalloc(size_t size) {
  static auto real = Runtime<void*(__cdecl*)(size_t)>("malloc");
  Counted counted(g_tally.allocations);
  return real(size);
}
void* __cdecl HookCalloc(size_t count, size_t size) {
  static auto real = Runtime<void*(__cdecl*)(size_t, size_t)>("calloc");
  Counted counted(g_tally.allocations);
  return real(count, size);
}
// Counts one reallocation whatever the arguments, even with a null address, where realloc acts as
// malloc.
void* __cdecl HookRealloc(void* address, size_t size) {
  static auto real = Runtime<void*(__cdecl*)(void*, size_t)>("realloc");
  Counted counted(g_tally.reallocations);
  return real(address, size);
}
void __cdecl HookFree(void* address) {
  static auto real = Runtime<void(__cdecl*)(void*)>("free");
  // The null test only controls the count; the call is forwarded either way.
  Counted counted(g_tally.releases, address != nullptr);
  real(address);
}
void* __cdecl HookAlignedMalloc(size_t size, size_t alignment) {
  static auto real = Runtime<void*(__cdecl*)(size_t, size_t)>("_aligned_malloc");
  Counted counted(g_tally.allocations);
  return real(size, alignment);
}
// Blocks from _aligned_malloc must go back through _aligned_free and not free, so this pair has
// its own hooks.
void __cdecl HookAlignedFree(void* address) {
  static auto real = Runtime<void(__cdecl*)(void*)>("_aligned_free");
  Counted counted(g_tally.releases, address != nullptr);
  real(address);
}
char* __cdecl HookStrdup(const char* text) {
  static auto real = Runtime<char*(__cdecl*)(const char*)>("_strdup");
  Counted counted(g_tally.allocations);
  return real(text);
}

// Both spellings of strdup lead to one hook, as either name may appear in an import table.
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
#else

// Here the hooks can call the C library directly: natively only the imports of loaded libraries
// are watched, not those of the program these calls are made from.
void* HookMalloc(size_t size) {
  Counted counted(g_tally.allocations);
  return std::malloc(size);
}
void* HookCalloc(size_t count, size_t size) {
  Counted counted(g_tally.allocations);
  return std::calloc(count, size);
}
void* HookRealloc(void* address, size_t size) {
  Counted counted(g_tally.reallocations);
  return std::realloc(address, size);
}
void HookFree(void* address) {
  Counted counted(g_tally.releases, address != nullptr);
  std::free(address);
}
// Success is reported by the return value and the block through `result`, so both are passed on
// untouched; a refused alignment still counts as an allocation.
int HookPosixMemalign(void** result, size_t alignment, size_t size) {
  Counted counted(g_tally.allocations);
  return posix_memalign(result, alignment, size);
}
void* HookAlignedAlloc(size_t alignment, size_t size) {
  Counted counted(g_tally.allocations);
  return std::aligned_alloc(alignment, size);
}
char* HookStrdup(const char* text) {
  Counted counted(g_tally.allocations);
  return strdup(text);
}
// The plain form throws when memory runs out. Unwinding destroys `counted`, so the hook does not
// stay entered after the exception.
void* HookNew(size_t size) {
  Counted counted(g_tally.allocations);
  return ::operator new(size);
}
// Forwards the tag so that failure still gives a null pointer and not an exception, as the calling
// library expects.
void* HookNewNothrow(size_t size, const std::nothrow_t& tag) {
  Counted counted(g_tally.allocations);
  return ::operator new(size, tag);
}
void* HookNewAligned(size_t size, std::align_val_t alignment) {
  Counted counted(g_tally.allocations);
  return ::operator new(size, alignment);
}
void HookDelete(void* address) {
  Counted counted(g_tally.releases, address != nullptr);
  ::operator delete(address);
}
// The size is dropped: the unsized form releases the same block.
void HookDeleteSized(void* address, size_t) {
  Counted counted(g_tally.releases, address != nullptr);
  ::operator delete(address);
}
// The alignment has to be passed on, because memory from an aligned new must be released by the
// aligned delete.
void HookDeleteAligned(void* address, std::align_val_t alignment) {
  Counted counted(g_tally.releases, address != nullptr);
  ::operator delete(address, alignment);
}
void HookDeleteSizedAligned(void* address, size_t, std::align_val_t alignment) {
  Counted counted(g_tally.releases, address != nullptr);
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

#if defined(_WIN32)
// Module names are compared without regard to case. The 19 characters cover the whole of
// "api-ms-win-crt-heap", so any suffix after that prefix matches.
bool IsHeapRuntime(const char* module) {
  return _stricmp(module, "msvcrt.dll") == 0 || _strnicmp(module, "api-ms-win-crt-heap", 19) == 0 ||
         _stricmp(module, "ucrtbase.dll") == 0;
}
#endif

// On Windows the module is checked first, so a function of the same name imported from another
// library is left alone. Elsewhere the symbol name alone decides.
void* ChooseHeapHook(const char* module, const char* name) {
#if defined(_WIN32)
  if (!IsHeapRuntime(module)) return nullptr;
#else
  (void)module;
#endif
  return HookFor(kHeapHooks, name);
}

// One set serves every HeapWatch made for a library; Begin refreshes this same set.
constinit HookSet g_hooks(&ChooseHeapHook);

}  // namespace

// A negative count means the patching failed, with the reason in m_why. Setting m_everyModule
// along with m_available lets Begin refresh only after patching worked.
HeapWatch::HeapWatch(const PluginLibrary& library) {
  m_patched = g_hooks.PatchFor(library.nativeHandle(), &m_why);
  // A library that imports no heap function makes no heap call the validator could miss.
  m_available = m_everyModule = m_patched >= 0;
}

// Patches the program's own image directly instead of going through g_hooks.
HeapWatch::HeapWatch() {
  m_patched = PatchProgramImage(&ChooseHeapHook);
  m_available = m_patched >= 0;
#if defined(_WIN32)
  if (!m_available) m_why = "the program's import tables cannot be read";
#else
  m_why = "natively only loaded libraries' imports are watched";
#endif
}

void HeapWatch::Begin() {
  // A module loaded since the last patch (a helper the plug-in opened) is patched now.
  if (m_everyModule) g_hooks.Refresh();
  // The reset comes after the refresh and before counting opens, so the figures start at zero and
  // leave out the work of patching.
  g_tally.Reset();
  Watched(WatchKind::HEAP).Begin();
}

HeapCalls HeapWatch::End() {
  // Counting closes before the tally is read, so nothing the caller does with the result is added
  // to it.
  Watched(WatchKind::HEAP).End();
  return g_tally.Read();
}
