#include "tools/Interrupt.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>

namespace {

// A fixed table, so that the handler touches no heap and takes no lock: a slot is free (0),
// being filled (1), or holds a path to remove (2, a file; 3, a folder). Workers of a
// many-file run fill slots from several threads; the handler only reads filled ones.
constexpr int kSlots = 512;
struct Slot {
  std::atomic<int> state{0};
  char path[PATH_MAX];
};
Slot g_slots[kSlots];
std::atomic<int> g_order{0};  // folders are removed deepest (latest) first
int g_made[kSlots];           // creation order of the folder slots
// The line for each kind of ending, made before any signal can come.
struct Message {
  char text[160];
  size_t length = 0;
};
Message g_interrupted, g_fileLimit, g_cpuLimit;

void SetMessage(Message* m, const std::string& text) {
  m->length = std::min(text.size(), sizeof m->text);
  std::memcpy(m->text, text.data(), m->length);
}

void WriteAll(int fd, const char* text, size_t length) {
  while (length > 0) {
    const ssize_t n = write(fd, text, length);
    if (n <= 0) return;
    text += n;
    length -= static_cast<size_t>(n);
  }
}

// Async-signal-safe: unlink and rmdir on the fixed table only.
void RemoveEverythingWatched() {
  for (Slot& s : g_slots)
    if (s.state.load() == 2) unlink(s.path);
  for (int i = std::min(g_order.load(), kSlots) - 1; i >= 0; --i) {
    const int slot = g_made[i];
    if (g_slots[slot].state.load() == 3) rmdir(g_slots[slot].path);
  }
}

extern "C" void OnSignal(int signal) {
  RemoveEverythingWatched();
  const Message& m = signal == SIGXFSZ   ? g_fileLimit
                     : signal == SIGXCPU ? g_cpuLimit
                                         : g_interrupted;
  if (isatty(STDERR_FILENO)) WriteAll(STDERR_FILENO, "\r\033[K", 4);
  WriteAll(STDERR_FILENO, m.text, m.length);
  _exit(128 + signal);
}

}  // namespace

void CatchInterrupts(const char* command) {
  const std::string start = std::string("kvhost ") + command + ": ";
  SetMessage(&g_interrupted, start + "interrupted\n");
  SetMessage(&g_fileLimit,
             start + "a file reached the size limit of this shell (ulimit -f): nothing written\n");
  SetMessage(&g_cpuLimit,
             start +
                 "the run reached the CPU time limit of this shell (ulimit -t): nothing "
                 "written\n");
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigfillset(&action.sa_mask);  // one signal at a time runs the cleanup
  for (int signal : kEndingSignals) sigaction(signal, &action, nullptr);
}

void RemoveWhatTheRunMade() {
  RemoveEverythingWatched();
  for (Slot& s : g_slots) s.state.store(0);
}

int WatchForRemoval(const std::string& path, bool folder) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = 0;
    if (!g_slots[i].state.compare_exchange_strong(expected, 1)) continue;
    std::memcpy(g_slots[i].path, path.c_str(), path.size() + 1);
    if (folder) {
      const int order = g_order.fetch_add(1);
      if (order < kSlots) g_made[order] = i;
    }
    g_slots[i].state.store(folder ? 3 : 2);
    return i;
  }
  return -1;
}

void Forget(int handle) {
  if (handle >= 0 && handle < kSlots) g_slots[handle].state.store(0);
}

void RemoveMadeFolders() {
  for (int i = std::min(g_order.load(), kSlots) - 1; i >= 0; --i) {
    Slot& s = g_slots[g_made[i]];
    if (s.state.load() == 3) {
      rmdir(s.path);
      s.state.store(0);
    }
  }
}

void KeepMadeFolders() {
  for (int i = std::min(g_order.load(), kSlots) - 1; i >= 0; --i) {
    Slot& s = g_slots[g_made[i]];
    if (s.state.load() == 3) s.state.store(0);
  }
}
