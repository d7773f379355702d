// A module whose import entries the watches patch, as they patch a plug-in's: each function
// makes one call that a watch sees only when it comes through this module's own imports
// (natively the C library's names, in the Windows build KERNEL32's and msvcrt's).
#include <cstdio>
#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>

#define PROBE_EXPORT extern "C" __declspec(dllexport)

namespace {
// Made when the DLL loads, so that no watched span sees its making.
struct Section {
  CRITICAL_SECTION section;
  Section() { InitializeCriticalSection(&section); }
} g_section;
}  // namespace

PROBE_EXPORT void ProbeSleep() { Sleep(0); }
PROBE_EXPORT void ProbeOpenFile() {
  HANDLE file =
      CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}
PROBE_EXPORT void ProbeLock() {
  EnterCriticalSection(&g_section.section);
  LeaveCriticalSection(&g_section.section);
}
PROBE_EXPORT void ProbeWrite() {
  static char byte = 0;
  DWORD written = 0;
  WriteFile(INVALID_HANDLE_VALUE, &byte, 1, &written, nullptr);
}

#else
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

PROBE_EXPORT void ProbeSleep() { usleep(1); }
PROBE_EXPORT void ProbeOpenFile() {
  if (std::FILE* file = std::fopen("/dev/null", "r")) std::fclose(file);
}
PROBE_EXPORT void ProbeLock() {
  static pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  pthread_mutex_lock(&mutex);
  pthread_mutex_unlock(&mutex);
}
PROBE_EXPORT void ProbeWrite() {
  static char byte = 0;
  (void)!write(-1, &byte, 1);
}

#endif

// Heap calls: the block goes back to the caller, so that neither half can be left out.
PROBE_EXPORT void* ProbeMalloc() { return std::malloc(24); }
PROBE_EXPORT void ProbeFree(void* block) { std::free(block); }
PROBE_EXPORT char* ProbeNew() { return new char[24]; }
PROBE_EXPORT void ProbeDelete(char* block) { delete[] block; }

// The plug-in calling its host back: what the host does there runs under the host's pause.
PROBE_EXPORT void ProbeCallBack(void (*callback)()) { callback(); }
