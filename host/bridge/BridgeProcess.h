// The bridge's process as a native host runs it: `wine kvbridge.exe <dll> <host pid>` (the
// bridge ends itself once this process is gone, even while a plug-in's call never returns), the
// frames on its standard input and output, its standard error read here and kept (the last lines
// only), so that neither Wine's messages nor a plug-in's crash report reach the terminal of
// the host's user. Every wait for the bridge has a time limit, and the process is watched
// itself, so that its end is seen even when its pipes stay open elsewhere.
//
// One thread at a time. A write to a bridge that has gone never raises SIGPIPE in the host,
// whose own handling of that signal (its output to a closed pipe) stays as it set it: the
// host keeps a reader of the bridge's input open itself, so the pipe never loses its last
// reader, and the end of the process is seen by watching the process instead.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/bridge/BridgeWire.h"

class BridgeProcess {
 public:
  enum class Outcome {
    DONE,       // the frame went out or came in
    ENDED,      // the process has ended (HowItEnded() says how)
    TIMED_OUT,  // nothing within the time limit; the process is left as it is
  };

  // Starts `wine <program> <windowsDll> <this process's id>`; null, with the reason in *why, when
  // it cannot.
  static std::unique_ptr<BridgeProcess> Start(const std::string& program,
                                              const std::string& windowsDll, std::string* why);
  // Ends the process: closes its input (the bridge then releases the library and exits),
  // waits for it a little and kills it when it has not ended. In a child forked from the
  // host, only closes this copy of the pipes.
  ~BridgeProcess();
  BridgeProcess(const BridgeProcess&) = delete;
  BridgeProcess& operator=(const BridgeProcess&) = delete;

  // Writes a whole frame, waiting at most `limit` for room in the pipe.
  Outcome Send(bridge::Writer& frame, std::chrono::milliseconds limit);
  // Reads the next whole frame, waiting at most `limit` for it.
  Outcome Receive(bridge::FrameKind* kind, std::vector<uint8_t>* payload,
                  std::chrono::milliseconds limit);
  // Kills the process now and waits for its end.
  void Kill();

  bool ended() const { return m_ended; }
  // Whether the process has ended already, without waiting (its status is then collected).
  bool EndedAlready();
  // Whether this is the process that started the bridge: a child forked from it holds the
  // same pipes, and must leave the bridge to its parent.
  bool ours() const { return getpid() == m_owner; }
  // How the process ended, once it has: "signal 9, SIGKILL", "exit status 3".
  std::string HowItEnded() const;
  // The last line the bridge wrote on its standard error; empty when it wrote none.
  std::string LastDiagnostic();

 private:
  BridgeProcess(pid_t pid, const int toBridge[2], int fromBridge, int diagnostics);
  // Moves `size` bytes between `data` and the pipe before `deadline`.
  Outcome Transfer(bool write, void* data, size_t size,
                   std::chrono::steady_clock::time_point deadline);
  void ReadDiagnostics();
  // Collects the process's status: at once, killing it first, when `force`; else after it
  // has ended by itself, or been killed for lingering past a grace period.
  void Reap(bool force);
  // Whether the process ends within `grace`.
  bool WaitForEnd(std::chrono::milliseconds grace);

  pid_t m_pid;
  pid_t m_owner;  // the host process that started the bridge
  int m_to;
  int m_toReader;  // never read: it keeps a write to a bridge that has gone from raising SIGPIPE
  int m_from;
  int m_diagnostics;
  int m_watch;  // a pidfd, readable once the process has ended; -1 when the kernel has none
  bool m_ended = false;
  int m_status = 0;
  // What has been read from the bridge and not yet taken.
  std::vector<uint8_t> m_buffer;
  size_t m_bufferedAt = 0;
  size_t m_bufferedEnd = 0;
  std::string m_diagnosticTail;
};

// The Windows name of a file of this machine, as the bridge sees it under Wine: drive Z: is the
// root of the Unix file system.
std::string WindowsPath(const std::string& path);
