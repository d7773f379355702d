/*
 * Asks the operating system for the running executable's path and cuts it after the last separator
 * to get the folder.
 */
#include "host/ProgramPath.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>

#include <climits>
#endif

std::string ProgramPath() {
#if defined(_WIN32)
  char path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  // A count equal to the buffer size means a truncated path, so it is treated as failure.
  return n > 0 && n < sizeof path ? std::string(path, n) : std::string();
#else
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  // readlink adds no terminator, so the count sets the length.
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
#endif
}

std::string ProgramFolder() {
  const std::string path = ProgramPath();
  const size_t separator = path.find_last_of("/\\");
  return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}
