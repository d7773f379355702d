// The thread a watch watches, and the pause a host holds inside its callback, where the
// program does on its own account what the plug-in may not. Each watch (the heap's, the
// real-time calls') has one; a hook asks it whether the call it forwards is to be noted.
#pragma once

#include <atomic>
#include <cstdint>

// Which watch a WatchedThread serves.
enum class WatchKind { HEAP, REALTIME };

struct WatchedThread {
  // The watched thread, 0 for none. The two depths are that thread's alone, so they need no
  // guard; they are plain members of a constant-initialized global, because thread-local
  // storage may itself allocate or lock (emulated TLS in the Windows build), which would
  // call the hooks again.
  std::atomic<uintptr_t> thread{0};
  int paused = 0;
  int inside = 0;  // hooks entered and not yet left on the watched thread

  bool Mine() const;
  void Begin();  // watches the calling thread from now on
  void End();
};

// The watch's thread record, constant-initialized, so that a hook called before the
// program's own initialisers runs finds it ready.
WatchedThread& Watched(WatchKind kind);

// Held by each hook while it forwards: first() is true for the outermost hook of the watched
// thread outside a pause, the call to be noted.
class Entered {
 public:
  explicit Entered(WatchedThread& watched);
  ~Entered();
  bool first() const { return m_first; }
  Entered(const Entered&) = delete;
  Entered& operator=(const Entered&) = delete;

 private:
  WatchedThread& m_watched;
  bool m_mine;
  bool m_first;
};

// While one lives, no watch notes the calls of its thread: a host's callback holds one.
class WatchPause {
 public:
  WatchPause();
  ~WatchPause();
  WatchPause(const WatchPause&) = delete;
  WatchPause& operator=(const WatchPause&) = delete;
};
