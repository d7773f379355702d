// Watches the calls a real-time thread must not make while a plug-in runs on it: sleeping,
// waiting on a lock, an event or another thread, file and console I/O, starting a process
// or a thread, mapping memory. Like the heap watch, it points the import entries of every
// loaded module but the program's and the system's at hooks (watch/ImportTable.h) that note
// the call and forward it unchanged; natively the C library's and the thread library's
// names, in the Windows build KERNEL32's and msvcrt's.
//
// Only the thread that called Begin is watched, and only outside a WatchPause
// (watch/WatchedThread.h): a host pauses the
// watch inside its callback, where the program itself may do what the plug-in may not. A
// call that reaches the system through two hooked entries (printf through the C++
// runtime's fwrite) is noted once, by its outer name.
#pragma once

#include <string>
#include <vector>

class PluginLibrary;

class RealtimeWatch {
 public:
  // Patches the imports of every loaded module; available() is false, with the reason in
  // why(), when `library` is not loaded in this process or its tables cannot be read.
  explicit RealtimeWatch(const PluginLibrary& library);
  bool available() const { return m_available; }
  const std::string& why() const { return m_why; }

  // Watches this thread from now on. Makes no heap call, so it may bracket a counted one.
  void Begin();
  // Stops watching; the names of the calls seen since Begin, each once, in the order first
  // made (at most 16 kept).
  std::vector<std::string> End();

 private:
  bool m_available = false;
  std::string m_why;
};
