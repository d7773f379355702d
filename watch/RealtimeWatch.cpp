/*
 * Points the import entries for blocking, I/O, process and memory-mapping calls at hooks that note
 * the call's name and then forward it. The constructor has g_hooks patch the loaded modules, and
 * ChooseRealtimeHook picks the hook for an imported name. Begin patches again, empties the list
 * and marks the calling thread; from then on a hook's Noted adds its name to g_seen when the
 * watched thread's outermost call is not paused. End unmarks the thread and copies the list out.
 * RealtimeWatch objects share the list and g_hooks, so Begin on one empties what another
 * collected.
 */
#include "watch/RealtimeWatch.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/PluginLibrary.h"
#include "watch/ImportTable.h"
#include "watch/WatchedThread.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/select.h>
#include <time.h>
#include <unistd.h>
#endif

namespace {

// Distinct names kept per Begin: a seventeenth is dropped, and the result does not show it.
constexpr int kKept = 16;
// Pointers to the hooks' string literals, which live as long as the program, so noting a call
// copies no text and needs no heap. Only a hook on the watched thread adds one, hence no lock.
const char* g_seen[kKept];
int g_seenCount = 0;

// Held by each hook while it forwards: the outermost hook of the watched thread notes its
// name, outside a pause, once per Begin.
class Noted {
 public:
  explicit Noted(const char* name) : m_entered(Watched(WatchKind::REALTIME)) {
    // Returning here skips only the note: m_entered is already built and keeps the depth raised,
    // so a hook reached from within the forwarded call finds itself nested.
    if (!m_entered.first()) return;
    // Addresses are compared, not text: a hook passes the same literal on each call, so a repeat
    // finds its earlier entry. The calls fopen, read, fopen leave two entries.
    for (int i = 0; i < g_seenCount; ++i)
      if (g_seen[i] == name) return;
    if (g_seenCount < kKept) g_seen[g_seenCount++] = name;
  }

 private:
  // A member, not a local of the constructor, so that the depth drops only when the hook returns,
  // after the forwarded call is done.
  Entered m_entered;
};

// HOOK_ENTRY(Sleep) gives the pair "Sleep" and &Hook_Sleep. Operands of # and ## are not
// macro-expanded, so a name that a header also defines as a macro is still listed as spelled.
#define HOOK_ENTRY(name) \
  { #name, reinterpret_cast < void*>(&Hook_##name) }

#if defined(_WIN32)

using Generic = void (*)();
// GetProcAddress looks in the module's exports, which patched import entries do not alter. Generic
// is only a carrier: the caller must cast it back to the function's exact signature and calling
// convention before calling it.
Generic Resolve(const char* module, const char* name) {
  HMODULE handle = GetModuleHandleA(module);
  // The reference taken here is not given back, so an address kept in a hook's static stays valid.
  if (handle == nullptr) handle = LoadLibraryA(module);
  return reinterpret_cast<Generic>(GetProcAddress(handle, name));
}

// A hook of KERNEL32 (stdcall) or of msvcrt (cdecl) that notes the call and forwards it to
// the system's own entry point, never to another hook.
#define KERNEL32_HOOK(ret, name, params, args)                                                \
  ret WINAPI Hook_##name params {                                                             \
    static auto real = reinterpret_cast<ret(WINAPI*) params>(Resolve("kernel32.dll", #name)); \
    Noted noted(#name);                                                                       \
    return real args;                                                                         \
  }
// In a 32-bit build the convention must match the function's: a stdcall Sleep pops its 4 argument
// bytes itself, a cdecl fclose leaves its 4 to the caller, and mixing them would unbalance the
// stack. The static looks the address up on the first call only.
#define MSVCRT_HOOK(ret, name, params, args)                                                 \
  ret __cdecl Hook_##name params {                                                           \
    static auto real = reinterpret_cast<ret(__cdecl*) params>(Resolve("msvcrt.dll", #name)); \
    Noted noted(#name);                                                                      \
    return real args;                                                                        \
  }

// The return expression runs while noted is alive, so hooks nested in it on the watched thread see
// a raised depth. The destructor only lowers a counter, which leaves the call's GetLastError value
// intact for the caller. Arguments are not examined: WaitForSingleObject with 0 ms is noted like
// an endless wait, and EnterCriticalSection even when the section is free.
KERNEL32_HOOK(void, Sleep, (DWORD ms), (ms))
KERNEL32_HOOK(DWORD, SleepEx, (DWORD ms, BOOL alertable), (ms, alertable))
KERNEL32_HOOK(DWORD, WaitForSingleObject, (HANDLE h, DWORD ms), (h, ms))
KERNEL32_HOOK(DWORD, WaitForSingleObjectEx, (HANDLE h, DWORD ms, BOOL a), (h, ms, a))
KERNEL32_HOOK(DWORD, WaitForMultipleObjects, (DWORD n, const HANDLE* h, BOOL all, DWORD ms),
              (n, h, all, ms))
KERNEL32_HOOK(DWORD, WaitForMultipleObjectsEx,
              (DWORD n, const HANDLE* h, BOOL all, DWORD ms, BOOL a), (n, h, all, ms, a))
KERNEL32_HOOK(void, EnterCriticalSection, (LPCRITICAL_SECTION s), (s))
KERNEL32_HOOK(void, AcquireSRWLockExclusive, (PSRWLOCK l), (l))
KERNEL32_HOOK(void, AcquireSRWLockShared, (PSRWLOCK l), (l))
KERNEL32_HOOK(BOOL, SleepConditionVariableCS,
              (PCONDITION_VARIABLE c, PCRITICAL_SECTION s, DWORD ms), (c, s, ms))
KERNEL32_HOOK(BOOL, SleepConditionVariableSRW,
              (PCONDITION_VARIABLE c, PSRWLOCK l, DWORD ms, ULONG f), (c, l, ms, f))
KERNEL32_HOOK(HANDLE, CreateFileA,
              (LPCSTR p, DWORD a, DWORD s, LPSECURITY_ATTRIBUTES sa, DWORD c, DWORD f, HANDLE t),
              (p, a, s, sa, c, f, t))
KERNEL32_HOOK(HANDLE, CreateFileW,
              (LPCWSTR p, DWORD a, DWORD s, LPSECURITY_ATTRIBUTES sa, DWORD c, DWORD f, HANDLE t),
              (p, a, s, sa, c, f, t))
KERNEL32_HOOK(BOOL, ReadFile, (HANDLE h, LPVOID b, DWORD n, LPDWORD got, LPOVERLAPPED o),
              (h, b, n, got, o))
KERNEL32_HOOK(BOOL, WriteFile, (HANDLE h, LPCVOID b, DWORD n, LPDWORD put, LPOVERLAPPED o),
              (h, b, n, put, o))
KERNEL32_HOOK(BOOL, WriteConsoleA, (HANDLE h, const VOID* b, DWORD n, LPDWORD put, LPVOID r),
              (h, b, n, put, r))
KERNEL32_HOOK(BOOL, WriteConsoleW, (HANDLE h, const VOID* b, DWORD n, LPDWORD put, LPVOID r),
              (h, b, n, put, r))
KERNEL32_HOOK(BOOL, CreateProcessA,
              (LPCSTR a, LPSTR c, LPSECURITY_ATTRIBUTES p, LPSECURITY_ATTRIBUTES t, BOOL i, DWORD f,
               LPVOID e, LPCSTR d, LPSTARTUPINFOA s, LPPROCESS_INFORMATION o),
              (a, c, p, t, i, f, e, d, s, o))
KERNEL32_HOOK(BOOL, CreateProcessW,
              (LPCWSTR a, LPWSTR c, LPSECURITY_ATTRIBUTES p, LPSECURITY_ATTRIBUTES t, BOOL i,
               DWORD f, LPVOID e, LPCWSTR d, LPSTARTUPINFOW s, LPPROCESS_INFORMATION o),
              (a, c, p, t, i, f, e, d, s, o))
KERNEL32_HOOK(HANDLE, CreateThread,
              (LPSECURITY_ATTRIBUTES a, SIZE_T s, LPTHREAD_START_ROUTINE f, LPVOID p, DWORD c,
               LPDWORD id),
              (a, s, f, p, c, id))
KERNEL32_HOOK(LPVOID, VirtualAlloc, (LPVOID a, SIZE_T n, DWORD t, DWORD p), (a, n, t, p))
KERNEL32_HOOK(BOOL, VirtualFree, (LPVOID a, SIZE_T n, DWORD t), (a, n, t))
KERNEL32_HOOK(HANDLE, CreateFileMappingA,
              (HANDLE f, LPSECURITY_ATTRIBUTES a, DWORD p, DWORD hi, DWORD lo, LPCSTR n),
              (f, a, p, hi, lo, n))
KERNEL32_HOOK(LPVOID, MapViewOfFile, (HANDLE m, DWORD a, DWORD hi, DWORD lo, SIZE_T n),
              (m, a, hi, lo, n))

MSVCRT_HOOK(FILE*, fopen, (const char* p, const char* m), (p, m))
MSVCRT_HOOK(int, fclose, (FILE * f), (f))
MSVCRT_HOOK(size_t, fread, (void* b, size_t s, size_t n, FILE* f), (b, s, n, f))
MSVCRT_HOOK(size_t, fwrite, (const void* b, size_t s, size_t n, FILE* f), (b, s, n, f))
MSVCRT_HOOK(int, fputs, (const char* t, FILE* f), (t, f))
MSVCRT_HOOK(int, fputc, (int c, FILE* f), (c, f))
MSVCRT_HOOK(int, putc, (int c, FILE* f), (c, f))
MSVCRT_HOOK(int, puts, (const char* t), (t))
MSVCRT_HOOK(int, putchar, (int c), (c))
MSVCRT_HOOK(int, fflush, (FILE * f), (f))
MSVCRT_HOOK(int, vprintf, (const char* f, va_list a), (f, a))
MSVCRT_HOOK(int, vfprintf, (FILE * s, const char* f, va_list a), (s, f, a))
MSVCRT_HOOK(int, _read, (int d, void* b, unsigned n), (d, b, n))
MSVCRT_HOOK(int, _write, (int d, const void* b, unsigned n), (d, b, n))
MSVCRT_HOOK(int, _close, (int d), (d))
MSVCRT_HOOK(int, system, (const char* c), (c))
MSVCRT_HOOK(FILE*, _popen, (const char* c, const char* m), (c, m))
MSVCRT_HOOK(uintptr_t, _beginthread, (void(__cdecl * f)(void*), unsigned s, void* a), (f, s, a))
MSVCRT_HOOK(uintptr_t, _beginthreadex,
            (void* sa, unsigned s, unsigned(__stdcall* f)(void*), void* a, unsigned c,
             unsigned* id),
            (sa, s, f, a, c, id))

int __cdecl Hook_printf(const char* format, ...) {
  // A function cannot pass its own ... on, so the arguments travel as a va_list to the real
  // vprintf. The note still says printf, the name that was called.
  static auto real =
      reinterpret_cast<int(__cdecl*)(const char*, va_list)>(Resolve("msvcrt.dll", "vprintf"));
  Noted noted("printf");
  va_list arguments;
  va_start(arguments, format);
  const int n = real(format, arguments);
  va_end(arguments);
  return n;
}
int __cdecl Hook_fprintf(FILE* stream, const char* format, ...) {
  static auto real = reinterpret_cast<int(__cdecl*)(FILE*, const char*, va_list)>(
      Resolve("msvcrt.dll", "vfprintf"));
  Noted noted("fprintf");
  va_list arguments;
  va_start(arguments, format);
  const int n = real(stream, format, arguments);
  va_end(arguments);
  return n;
}
int __cdecl Hook__open(const char* path, int flags, ...) {
  // The pointer type keeps its ... because _open is itself variadic and has no va_list form to
  // forward to, as printf has in vprintf.
  static auto real =
      reinterpret_cast<int(__cdecl*)(const char*, int, ...)>(Resolve("msvcrt.dll", "_open"));
  Noted noted("_open");
  va_list arguments;
  va_start(arguments, flags);
  const int mode = va_arg(arguments, int);
  va_end(arguments);
  return real(path, flags, mode);
}

// A hook takes effect only through its entry here. The A and W forms are listed apart because
// CreateFile and the like are header macros, not exports. TryEnterCriticalSection has no entry, so
// an attempt that cannot block goes unnoted.
const Hook kKernel32Hooks[] = {
    HOOK_ENTRY(Sleep),
    HOOK_ENTRY(SleepEx),
    HOOK_ENTRY(WaitForSingleObject),
    HOOK_ENTRY(WaitForSingleObjectEx),
    HOOK_ENTRY(WaitForMultipleObjects),
    HOOK_ENTRY(WaitForMultipleObjectsEx),
    HOOK_ENTRY(EnterCriticalSection),
    HOOK_ENTRY(AcquireSRWLockExclusive),
    HOOK_ENTRY(AcquireSRWLockShared),
    HOOK_ENTRY(SleepConditionVariableCS),
    HOOK_ENTRY(SleepConditionVariableSRW),
    HOOK_ENTRY(CreateFileA),
    HOOK_ENTRY(CreateFileW),
    HOOK_ENTRY(ReadFile),
    HOOK_ENTRY(WriteFile),
    HOOK_ENTRY(WriteConsoleA),
    HOOK_ENTRY(WriteConsoleW),
    HOOK_ENTRY(CreateProcessA),
    HOOK_ENTRY(CreateProcessW),
    HOOK_ENTRY(CreateThread),
    HOOK_ENTRY(VirtualAlloc),
    HOOK_ENTRY(VirtualFree),
    HOOK_ENTRY(CreateFileMappingA),
    HOOK_ENTRY(MapViewOfFile),
};
const Hook kRuntimeHooks[] = {
    HOOK_ENTRY(fopen),        HOOK_ENTRY(fclose),         HOOK_ENTRY(fread),   HOOK_ENTRY(fwrite),
    HOOK_ENTRY(fputs),        HOOK_ENTRY(fputc),          HOOK_ENTRY(putc),    HOOK_ENTRY(puts),
    HOOK_ENTRY(putchar),      HOOK_ENTRY(fflush),         HOOK_ENTRY(vprintf), HOOK_ENTRY(vfprintf),
    HOOK_ENTRY(printf),       HOOK_ENTRY(fprintf),        HOOK_ENTRY(_open),   HOOK_ENTRY(_read),
    HOOK_ENTRY(_write),       HOOK_ENTRY(_close),         HOOK_ENTRY(system),  HOOK_ENTRY(_popen),
    HOOK_ENTRY(_beginthread), HOOK_ENTRY(_beginthreadex),
};

#else

// A hook of the C library that notes the call and forwards it: the program's own image is
// never patched, so the name here reaches the C library's function.
#define LIBC_HOOK(ret, name, params, args) \
  ret Hook_##name params {                 \
    Noted noted(#name);                    \
    return ::name args;                    \
  }

// A fork returns through the hook in both processes, and each lowers the depth in its own copy of
// memory. An exec that succeeds does not return, so the destructor runs only after a failed one.
// Here too the arguments do not matter: a poll with timeout 0 or the lock of a free mutex is
// noted, while pthread_mutex_trylock has no hook.
LIBC_HOOK(unsigned, sleep, (unsigned s), (s))
LIBC_HOOK(int, usleep, (useconds_t us), (us))
LIBC_HOOK(int, nanosleep, (const timespec* t, timespec* left), (t, left))
LIBC_HOOK(int, clock_nanosleep, (clockid_t c, int f, const timespec* t, timespec* left),
          (c, f, t, left))
LIBC_HOOK(int, pthread_mutex_lock, (pthread_mutex_t * m), (m))
LIBC_HOOK(int, pthread_mutex_timedlock, (pthread_mutex_t * m, const timespec* t), (m, t))
LIBC_HOOK(int, pthread_rwlock_rdlock, (pthread_rwlock_t * l), (l))
LIBC_HOOK(int, pthread_rwlock_wrlock, (pthread_rwlock_t * l), (l))
LIBC_HOOK(int, pthread_cond_wait, (pthread_cond_t * c, pthread_mutex_t* m), (c, m))
LIBC_HOOK(int, pthread_cond_timedwait, (pthread_cond_t * c, pthread_mutex_t* m, const timespec* t),
          (c, m, t))
LIBC_HOOK(int, pthread_join, (pthread_t t, void** result), (t, result))
LIBC_HOOK(int, sem_wait, (sem_t * s), (s))
LIBC_HOOK(int, sem_timedwait, (sem_t * s, const timespec* t), (s, t))
LIBC_HOOK(int, poll, (pollfd * f, nfds_t n, int ms), (f, n, ms))
LIBC_HOOK(int, select, (int n, fd_set* r, fd_set* w, fd_set* e, timeval* t), (n, r, w, e, t))
LIBC_HOOK(int, creat, (const char* p, mode_t m), (p, m))
LIBC_HOOK(ssize_t, read, (int d, void* b, size_t n), (d, b, n))
LIBC_HOOK(ssize_t, write, (int d, const void* b, size_t n), (d, b, n))
LIBC_HOOK(ssize_t, pread, (int d, void* b, size_t n, off_t at), (d, b, n, at))
LIBC_HOOK(ssize_t, pwrite, (int d, const void* b, size_t n, off_t at), (d, b, n, at))
LIBC_HOOK(int, close, (int d), (d))
LIBC_HOOK(FILE*, fopen, (const char* p, const char* m), (p, m))
LIBC_HOOK(FILE*, fopen64, (const char* p, const char* m), (p, m))
LIBC_HOOK(int, fclose, (FILE * f), (f))
LIBC_HOOK(size_t, fread, (void* b, size_t s, size_t n, FILE* f), (b, s, n, f))
LIBC_HOOK(size_t, fwrite, (const void* b, size_t s, size_t n, FILE* f), (b, s, n, f))
LIBC_HOOK(char*, fgets, (char* b, int n, FILE* f), (b, n, f))
LIBC_HOOK(int, fputs, (const char* t, FILE* f), (t, f))
LIBC_HOOK(int, fputc, (int c, FILE* f), (c, f))
LIBC_HOOK(int, putc, (int c, FILE* f), (c, f))
LIBC_HOOK(int, puts, (const char* t), (t))
LIBC_HOOK(int, putchar, (int c), (c))
LIBC_HOOK(int, fflush, (FILE * f), (f))
LIBC_HOOK(int, vprintf, (const char* f, va_list a), (f, a))
LIBC_HOOK(int, vfprintf, (FILE * s, const char* f, va_list a), (s, f, a))
LIBC_HOOK(pid_t, fork, (), ())
LIBC_HOOK(int, execve, (const char* p, char* const* a, char* const* e), (p, a, e))
LIBC_HOOK(int, execv, (const char* p, char* const* a), (p, a))
LIBC_HOOK(int, execvp, (const char* p, char* const* a), (p, a))
LIBC_HOOK(int, posix_spawn,
          (pid_t * pid, const char* p, const posix_spawn_file_actions_t* f,
           const posix_spawnattr_t* s, char* const* a, char* const* e),
          (pid, p, f, s, a, e))
LIBC_HOOK(int, posix_spawnp,
          (pid_t * pid, const char* p, const posix_spawn_file_actions_t* f,
           const posix_spawnattr_t* s, char* const* a, char* const* e),
          (pid, p, f, s, a, e))
LIBC_HOOK(int, system, (const char* c), (c))
LIBC_HOOK(FILE*, popen, (const char* c, const char* m), (c, m))
LIBC_HOOK(int, pthread_create, (pthread_t * t, const pthread_attr_t* a, void* (*f)(void*), void* p),
          (t, a, f, p))
LIBC_HOOK(void*, mmap, (void* a, size_t n, int p, int f, int d, off_t o), (a, n, p, f, d, o))
LIBC_HOOK(void*, mmap64, (void* a, size_t n, int p, int f, int d, off_t o), (a, n, p, f, d, o))
LIBC_HOOK(int, munmap, (void* a, size_t n), (a, n))
LIBC_HOOK(int, mprotect, (void* a, size_t n, int p), (a, n, p))

// vfork's child would return through this hook's frame: forward it as fork, which the
// caller cannot tell apart but by its cost.
pid_t Hook_vfork() {
  // The note keeps the name that was called. The fork below is called directly, so Hook_fork does
  // not run.
  Noted noted("vfork");
  return ::fork();
}

// The variadic ones forward to their va_list forms; open's mode is read only when the flags
// say it was given. The fortified forms (_FORTIFY_SOURCE) check nothing the plain ones miss.
#define PRINT_HOOK(hook, name, params, stream)              \
  int Hook_##hook params {                                  \
    Noted noted(name);                                      \
    va_list arguments;                                      \
    va_start(arguments, format);                            \
    const int n = std::vfprintf(stream, format, arguments); \
    va_end(arguments);                                      \
    return n;                                               \
  }
// The macro body uses the name format, so the parameter lists must declare it, and last, as
// va_start requires. The fortified forms carry an extra int before the format; it is left unnamed
// and dropped, and the call is noted under the plain name. Both printf forms end in vfprintf on
// stdout.
PRINT_HOOK(printf, "printf", (const char* format, ...), stdout)
PRINT_HOOK(__printf_chk, "printf", (int, const char* format, ...), stdout)
PRINT_HOOK(fprintf, "fprintf", (FILE * stream, const char* format, ...), stream)
PRINT_HOOK(__fprintf_chk, "fprintf", (FILE * stream, int, const char* format, ...), stream)

mode_t ModeOf(int flags, va_list arguments) {
  // Reading an argument that was not passed is undefined, hence the test. O_TMPFILE contains the
  // O_DIRECTORY bit, so it is compared whole: O_DIRECTORY alone gives 0, while O_WRONLY | O_CREAT
  // with 0644 gives 0644. After this read the caller may only va_end its list.
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(arguments, mode_t) : 0;
}
#define OPEN_HOOK(name, params, call)             \
  int Hook_##name params {                        \
    Noted noted(#name);                           \
    va_list arguments;                            \
    va_start(arguments, flags);                   \
    const mode_t mode = ModeOf(flags, arguments); \
    va_end(arguments);                            \
    return call;                                  \
  }
// When the flags call for no mode, the 0 from ModeOf is passed on, and the system ignores it.
OPEN_HOOK(open, (const char* path, int flags, ...), ::open(path, flags, mode))
OPEN_HOOK(open64, (const char* path, int flags, ...), ::open(path, flags, mode))
OPEN_HOOK(openat, (int folder, const char* path, int flags, ...),
          ::openat(folder, path, flags, mode))

const Hook kLibcHooks[] = {
    HOOK_ENTRY(sleep),
    HOOK_ENTRY(usleep),
    HOOK_ENTRY(nanosleep),
    HOOK_ENTRY(clock_nanosleep),
    HOOK_ENTRY(pthread_mutex_lock),
    HOOK_ENTRY(pthread_mutex_timedlock),
    HOOK_ENTRY(pthread_rwlock_rdlock),
    HOOK_ENTRY(pthread_rwlock_wrlock),
    HOOK_ENTRY(pthread_cond_wait),
    HOOK_ENTRY(pthread_cond_timedwait),
    HOOK_ENTRY(pthread_join),
    HOOK_ENTRY(sem_wait),
    HOOK_ENTRY(sem_timedwait),
    HOOK_ENTRY(poll),
    HOOK_ENTRY(select),
    HOOK_ENTRY(open),
    HOOK_ENTRY(open64),
    HOOK_ENTRY(openat),
    HOOK_ENTRY(creat),
    HOOK_ENTRY(read),
    HOOK_ENTRY(write),
    HOOK_ENTRY(pread),
    HOOK_ENTRY(pwrite),
    HOOK_ENTRY(close),
    HOOK_ENTRY(fopen),
    HOOK_ENTRY(fopen64),
    HOOK_ENTRY(fclose),
    HOOK_ENTRY(fread),
    HOOK_ENTRY(fwrite),
    HOOK_ENTRY(fgets),
    HOOK_ENTRY(fputs),
    HOOK_ENTRY(fputc),
    HOOK_ENTRY(putc),
    HOOK_ENTRY(puts),
    HOOK_ENTRY(putchar),
    HOOK_ENTRY(fflush),
    HOOK_ENTRY(printf),
    HOOK_ENTRY(__printf_chk),
    HOOK_ENTRY(fprintf),
    HOOK_ENTRY(__fprintf_chk),
    HOOK_ENTRY(vprintf),
    HOOK_ENTRY(vfprintf),
    HOOK_ENTRY(fork),
    HOOK_ENTRY(vfork),
    HOOK_ENTRY(execve),
    HOOK_ENTRY(execv),
    HOOK_ENTRY(execvp),
    HOOK_ENTRY(posix_spawn),
    HOOK_ENTRY(posix_spawnp),
    HOOK_ENTRY(system),
    HOOK_ENTRY(popen),
    HOOK_ENTRY(pthread_create),
    HOOK_ENTRY(mmap),
    HOOK_ENTRY(mmap64),
    HOOK_ENTRY(munmap),
    HOOK_ENTRY(mprotect),
};

#endif

void* ChooseRealtimeHook(const char* module, const char* name) {
#if defined(_WIN32)
  // DLL names are case-insensitive, so an import table that says KERNEL32.dll matches too. The
  // module picks the table, and a module other than these two gets no hook.
  if (_stricmp(module, "kernel32.dll") == 0) return HookFor(kKernel32Hooks, name);
  if (_stricmp(module, "msvcrt.dll") == 0) return HookFor(kRuntimeHooks, name);
  return nullptr;
#else
  (void)module;
  // The name alone decides: an ELF import entry does not say which library is to supply the
  // symbol.
  return HookFor(kLibcHooks, name);
#endif
}

// Constant-initialized, so the set is ready whatever order the program's other globals are
// constructed in.
constinit HookSet g_hooks(&ChooseRealtimeHook);

}  // namespace

RealtimeWatch::RealtimeWatch(const PluginLibrary& library) {
  // A negative result means failure; 0 still counts as available. On failure Begin returns at
  // once, so this object never marks a thread.
  m_available = g_hooks.PatchFor(library.nativeHandle(), &m_why) >= 0;
}

void RealtimeWatch::Begin() {
  if (!m_available) return;
  // A module loaded since the last patch (a helper the plug-in opened) is patched now.
  g_hooks.Refresh();
  // Emptied before the thread is marked, so that no name noted for this run is lost.
  g_seenCount = 0;
  // Marking comes last, so that with no watch already running, the calls Refresh makes are not
  // noted.
  Watched(WatchKind::REALTIME).Begin();
}

std::vector<std::string> RealtimeWatch::End() {
  // Unmarking comes first: building the strings uses the heap, which may map memory, and no hook
  // may add to g_seen while it is copied.
  Watched(WatchKind::REALTIME).End();
  // The count is not reset, so a second End without a Begin returns the same names.
  return std::vector<std::string>(g_seen, g_seen + g_seenCount);
}
