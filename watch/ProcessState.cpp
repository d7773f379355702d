/*
 * Takes snapshots of state that a process shares and puts the differences between two of them into
 * words. ReadProcessState fills a snapshot, beginning with the calling thread's floating-point
 * control registers, and StateChanges compares two of them field by field. Signals and limits are
 * stored without names: a value is known by its position alone, so the order of reading and the
 * tables used for naming must agree on each platform. The environment is sorted when read because
 * the comparison depends on it. FloatChanges also works alone, on two register snapshots.
 */
#include "watch/ProcessState.h"

#include <algorithm>
#include <clocale>
#include <csignal>
#include <cstdio>

#if defined(_WIN32)
#include <direct.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>
#else
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
extern char** environ;
#endif

namespace {

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", value);
  return text;
}

// The bits of MXCSR a host's arithmetic depends on, by name.
std::string MxcsrMeaning(uint32_t value) {
  // For example, 0x9fc0 has both denormal bits set, rounding field 0 and all exception masks set,
  // which gives "flush-to-zero, denormals-are-zero, rounding to nearest".
  std::string out;
  auto add = [&](const char* what) { out += (out.empty() ? "" : ", ") + std::string(what); };
  if ((value & 0x8000u) != 0) add("flush-to-zero");
  if ((value & 0x0040u) != 0) add("denormals-are-zero");
  static const char* const kRounding[] = {"rounding to nearest", "rounding down", "rounding up",
                                          "rounding toward zero"};
  // Bits 13 and 14 select the rounding mode, so the index stays within 0 to 3; 0x3f80 gives 1,
  // rounding down.
  add(kRounding[(value >> 13) & 3u]);
  // A set mask bit suppresses its exception, so a single clear bit among the six is enough to
  // report.
  if ((value & 0x1f80u) != 0x1f80u) add("exceptions unmasked");
  return out;
}

// Bits 8 and 9 hold the precision and bits 10 and 11 the rounding mode. For example, 0x027f gives
// 2 and 0: "53-bit precision, rounding to nearest".
std::string X87Meaning(uint16_t value) {
  static const char* const kPrecision[] = {"24-bit precision", "reserved precision",
                                           "53-bit precision", "64-bit precision"};
  static const char* const kRounding[] = {"rounding to nearest", "rounding down", "rounding up",
                                          "rounding toward zero"};
  std::string out =
      std::string(kPrecision[(value >> 8) & 3u]) + ", " + kRounding[(value >> 10) & 3u];
  if ((value & 0x3fu) != 0x3fu) out += ", exceptions unmasked";
  return out;
}

#if defined(_WIN32)
// Parallel to the one value ReadProcessState puts in limits on Windows; another limit needs its
// name here at the same position.
const char* const kResources[] = {"open streams (_getmaxstdio)"};
#else
struct Resource {
  int id;
  const char* name;
};
// Each resource yields two entries in limits, soft then hard, in this order. StateChanges finds
// the name at half the index, so rows may be added or moved as long as both snapshots come from
// the same table.
const Resource kResources[] = {
    {RLIMIT_AS, "address space"},  {RLIMIT_CORE, "core file size"},
    {RLIMIT_CPU, "CPU time"},      {RLIMIT_DATA, "data size"},
    {RLIMIT_FSIZE, "file size"},   {RLIMIT_MEMLOCK, "locked memory"},
    {RLIMIT_NOFILE, "open files"}, {RLIMIT_NPROC, "processes"},
    {RLIMIT_RSS, "resident size"}, {RLIMIT_STACK, "stack size"},
};
#endif

std::string Limit(int64_t value) {
#if !defined(_WIN32)
  // The value was cast to a signed type when stored, so the constant gets the same cast before the
  // comparison.
  if (value == static_cast<int64_t>(RLIM_INFINITY)) return "unlimited";
#endif
  return std::to_string(value);
}

std::string SignalName(int number) {
  switch (number) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGSEGV:
      return "SIGSEGV";
    case SIGFPE:
      return "SIGFPE";
    case SIGILL:
      return "SIGILL";
    case SIGABRT:
      return "SIGABRT";
#if !defined(_WIN32)
    case SIGCHLD:
      return "SIGCHLD";
    case SIGPIPE:
      return "SIGPIPE";
    case SIGHUP:
      return "SIGHUP";
    case SIGALRM:
      return "SIGALRM";
    case SIGUSR1:
      return "SIGUSR1";
    case SIGUSR2:
      return "SIGUSR2";
#endif
    default:
      return "signal " + std::to_string(number);
  }
}

// Tells only the kind, not which handler: one handler replaced by another reads "became a handler
// (was a handler)".
std::string Disposition(intptr_t handler) {
  if (handler == reinterpret_cast<intptr_t>(SIG_DFL)) return "the default";
  if (handler == reinterpret_cast<intptr_t>(SIG_IGN)) return "ignored";
  return "a handler";
}

#if defined(_WIN32)
// This process's threads and the processes whose parent it is, from one snapshot.
void CountThreadsAndChildren(ProcessState* s) {
  const DWORD self = GetCurrentProcessId();
  // The snapshot covers the threads and processes of the whole system, so both loops below filter
  // by this process's id.
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD | TH32CS_SNAPPROCESS, 0);
  // Both counts stay 0 when no snapshot can be had.
  if (snapshot == INVALID_HANDLE_VALUE) return;
  THREADENTRY32 thread{};
  // The size must be filled in before the first call, which fails otherwise; the same goes for the
  // process entry below.
  thread.dwSize = sizeof thread;
  for (BOOL more = Thread32First(snapshot, &thread); more; more = Thread32Next(snapshot, &thread))
    if (thread.th32OwnerProcessID == self) ++s->threads;
  PROCESSENTRY32 process{};
  process.dwSize = sizeof process;
  for (BOOL more = Process32First(snapshot, &process); more;
       more = Process32Next(snapshot, &process))
    if (process.th32ParentProcessID == self) ++s->children;
  CloseHandle(snapshot);
}
#else
// The threads are the entries of /proc/self/task; the children those each thread's
// "children" file lists (a child belongs to the thread that started it).
void CountThreadsAndChildren(ProcessState* s) {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return;
  while (const dirent* entry = readdir(tasks)) {
    // Thread entries are named by number, so a leading dot marks only the directory's own "." and
    // ".." entries.
    if (entry->d_name[0] == '.') continue;
    ++s->threads;
    const std::string path = std::string("/proc/self/task/") + entry->d_name + "/children";
    // A thread may end between the listing and this open; it still counts as a thread, but its
    // children are not read here.
    if (std::FILE* file = std::fopen(path.c_str(), "r")) {
      long pid = 0;
      while (std::fscanf(file, "%ld", &pid) == 1) ++s->children;
      std::fclose(file);
    }
  }
  closedir(tasks);
}
#endif

}  // namespace

// On other processors both fields keep their zeros, so two snapshots compare equal and no change
// is reported.
FloatControl ReadFloatControl() {
  FloatControl out;
#if defined(__i386__) || defined(__x86_64__)
  __asm__ volatile("stmxcsr %0" : "=m"(out.mxcsr));
  __asm__ volatile("fnstcw %0" : "=m"(out.x87));
#endif
  return out;
}

std::vector<std::string> FloatChanges(const FloatControl& before, const FloatControl& after) {
  std::vector<std::string> out;
  // The status flags (sticky exceptions) are the plug-in's to raise: only the control bits.
  const uint32_t control = 0xffc0u;
  // The mask keeps bits 6 to 15: denormals-are-zero, the exception masks, rounding and
  // flush-to-zero. From 0x1f80 to 0x1fa0 only a sticky flag in bit 5 differs, so nothing is
  // reported.
  if ((before.mxcsr & control) != (after.mxcsr & control))
    out.push_back("MXCSR " + Hex(before.mxcsr & control) + " became " + Hex(after.mxcsr & control) +
                  ": " + MxcsrMeaning(after.mxcsr));
#if defined(__i386__)
  // Only 32-bit code computes with the x87 unit; a 64-bit host never reads the word.
  const uint16_t x87 = 0x0f3f;
  // The mask keeps the exception masks (bits 0 to 5), precision and rounding (bits 8 to 11); other
  // bits may differ unreported.
  if ((before.x87 & x87) != (after.x87 & x87))
    out.push_back("the x87 control word " + Hex(before.x87 & x87) + " became " +
                  Hex(after.x87 & x87) + ": " + X87Meaning(after.x87));
#else
  (void)&X87Meaning;
#endif
  return out;
}

ProcessState ReadProcessState() {
  ProcessState s;
  s.floats = ReadFloatControl();
#if defined(_WIN32)
  // msvcrt has no way to read a disposition but to set one: set it back at once.
  for (int number : {SIGINT, SIGILL, SIGFPE, SIGSEGV, SIGTERM, SIGABRT}) {
    auto previous = std::signal(number, SIG_DFL);
    std::signal(number, previous);
    s.signals.push_back(reinterpret_cast<intptr_t>(previous));
  }
  char folder[MAX_PATH] = {};
  GetCurrentDirectoryA(sizeof folder, folder);
  s.folder = folder;
  if (char* block = GetEnvironmentStringsA()) {
    // The block is a run of null-terminated strings closed by an empty one; each step skips a
    // string and its terminator.
    for (const char* p = block; *p != 0; p += std::char_traits<char>::length(p) + 1)
      s.environment.emplace_back(p);
    FreeEnvironmentStringsA(block);
  }
  // The mask can be read only by setting one, so the next call restores it.
  s.umask = _umask(0);
  _umask(s.umask);
  s.limits.push_back(_getmaxstdio());
#else
  for (int number = 1; number < NSIG; ++number) {
    struct sigaction action {};
    if (sigaction(number, nullptr, &action) != 0) {
      // Keeps a place for a number that sigaction refuses, so that index i still means signal i +
      // 1.
      s.signals.push_back(-1);
      continue;
    }
    // The flag decides which of the two handler fields is valid; they may share storage.
    s.signals.push_back((action.sa_flags & SA_SIGINFO) != 0
                            ? reinterpret_cast<intptr_t>(action.sa_sigaction)
                            : reinterpret_cast<intptr_t>(action.sa_handler));
  }
  char folder[PATH_MAX] = {};
  // On failure the folder stays empty.
  if (getcwd(folder, sizeof folder) != nullptr) s.folder = folder;
  // The list itself may be null, as after clearenv, and then counts as empty.
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) s.environment.emplace_back(*e);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  s.umask = static_cast<int32_t>(mask);
  for (const Resource& r : kResources) {
    rlimit limit{};
    getrlimit(r.id, &limit);
    // Both values are pushed even if getrlimit failed, which keeps the pairs aligned with
    // kResources.
    s.limits.push_back(static_cast<int64_t>(limit.rlim_cur));
    s.limits.push_back(static_cast<int64_t>(limit.rlim_max));
  }
#endif
  // A null locale asks for the current setting without changing it.
  if (const char* locale = std::setlocale(LC_ALL, nullptr)) s.locale = locale;
  // The set_difference calls in StateChanges require sorted input.
  std::sort(s.environment.begin(), s.environment.end());
  CountThreadsAndChildren(&s);
  return s;
}

std::vector<std::string> StateChanges(const ProcessState& before, const ProcessState& after) {
  std::vector<std::string> out = FloatChanges(before.floats, after.floats);
  for (size_t i = 0; i < before.signals.size() && i < after.signals.size(); ++i) {
    if (before.signals[i] == after.signals[i]) continue;
#if defined(_WIN32)
    static const int kNumbers[] = {SIGINT, SIGILL, SIGFPE, SIGSEGV, SIGTERM, SIGABRT};
    const int number = kNumbers[i];
#else
    // Position 0 is signal 1, so position 10 names signal 11.
    const int number = static_cast<int>(i) + 1;
#endif
    out.push_back("the disposition of " + SignalName(number) + " became " +
                  Disposition(after.signals[i]) + " (was " + Disposition(before.signals[i]) + ")");
  }
  if (before.locale != after.locale)
    out.push_back("the locale \"" + before.locale + "\" became \"" + after.locale + "\"");
  if (before.folder != after.folder)
    out.push_back("the working directory " + before.folder + " became " + after.folder);
  // Each variable by name: added, removed or changed.
  auto name = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  // A variable with a new value lands in both lists: from A=1 to A=2, gone holds "A=1" and come
  // holds "A=2". The first loop reports it as changed, and the second skips it because its name is
  // also in come.
  std::vector<std::string> gone, come;
  std::set_difference(before.environment.begin(), before.environment.end(),
                      after.environment.begin(), after.environment.end(), std::back_inserter(gone));
  std::set_difference(after.environment.begin(), after.environment.end(),
                      before.environment.begin(), before.environment.end(),
                      std::back_inserter(come));
  for (const std::string& entry : come) {
    const bool changed = std::any_of(gone.begin(), gone.end(),
                                     [&](const std::string& g) { return name(g) == name(entry); });
    out.push_back("the environment variable " + name(entry) + (changed ? " changed" : " was set"));
  }
  for (const std::string& entry : gone)
    if (std::none_of(come.begin(), come.end(),
                     [&](const std::string& c) { return name(c) == name(entry); }))
      out.push_back("the environment variable " + name(entry) + " was removed");
  if (before.umask != after.umask) {
    char text[64];
    // Octal, as masks are usually written: a stored 18 prints as 022.
    std::snprintf(text, sizeof text, "the umask %03o became %03o",
                  static_cast<unsigned>(before.umask), static_cast<unsigned>(after.umask));
    out.push_back(text);
  }
  for (size_t i = 0; i < before.limits.size() && i < after.limits.size(); ++i) {
    if (before.limits[i] == after.limits[i]) continue;
#if defined(_WIN32)
    const std::string what = kResources[i];
#else
    // Even positions are soft limits and odd ones hard. Position 13, for example, is the hard
    // limit of entry 6, open files.
    const std::string what = std::string("the ") + (i % 2 == 0 ? "soft" : "hard") + " limit of " +
                             kResources[i / 2].name;
#endif
    out.push_back(what + " " + Limit(before.limits[i]) + " became " + Limit(after.limits[i]));
  }
  // More is a breach; fewer is a thread of the caller's that ended meanwhile.
  if (after.threads > before.threads)
    out.push_back(std::to_string(after.threads - before.threads) + " thread(s) more (" +
                  std::to_string(after.threads) + ", were " + std::to_string(before.threads) + ")");
  // Only the totals are compared, so a child that ended while another started leaves no trace
  // here.
  if (after.children > before.children)
    out.push_back(std::to_string(after.children - before.children) +
                  " child process(es) more, still running");
  return out;
}
