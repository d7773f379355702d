/*
 * Decides whether a hooked call is to be noted by comparing the calling thread with the one Begin
 * stored. Hooks and pauses change the depths only when the two match, so other threads leave them
 * alone.
 */
#include "watch/WatchedThread.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace {

constinit WatchedThread g_heap;
constinit WatchedThread g_realtime;

uintptr_t CurrentThread() {
#if defined(_WIN32)
  return static_cast<uintptr_t>(GetCurrentThreadId());
#else
  return static_cast<uintptr_t>(pthread_self());
#endif
}

}  // namespace

bool WatchedThread::Mine() const {
  return thread.load(std::memory_order_relaxed) == CurrentThread();
}

void WatchedThread::Begin() {
  paused = 0;
  inside = 0;
  thread.store(CurrentThread(), std::memory_order_seq_cst);
}

void WatchedThread::End() { thread.store(0, std::memory_order_seq_cst); }

WatchedThread& Watched(WatchKind kind) { return kind == WatchKind::HEAP ? g_heap : g_realtime; }

Entered::Entered(WatchedThread& watched) : m_watched(watched), m_mine(watched.Mine()) {
  // The depth rises even during a pause, to balance the destructor. With printf calling fwrite,
  // printf finds 0 and is first; fwrite finds 1.
  m_first = m_mine && m_watched.inside++ == 0 && m_watched.paused == 0;
}

Entered::~Entered() {
  if (m_mine) --m_watched.inside;
}

WatchPause::WatchPause() {
  for (WatchedThread* w : {&g_heap, &g_realtime})
    if (w->Mine()) ++w->paused;
}

WatchPause::~WatchPause() {
  for (WatchedThread* w : {&g_heap, &g_realtime})
    if (w->Mine() && w->paused > 0) --w->paused;
}
