// A plug-in DLL run under Wine by the bridge program (kvbridge.exe), seen from a native
// host as a library of this framework. Its two entry points are functions of this process;
// each instance is a stand-in (host/bridge/BridgeStandIn.h) whose table of operations forwards
// every call to the real instance in the bridge's process (host/bridge/BridgeProcess.h), and whose
// host messages come back the same way into the host's callback (host/bridge/BridgeConnection.h).
// Records that carry addresses cross as what they point to; the blocks of Process lie in
// memory that both processes map, as many at once as ProcessBlocks is given.
//
// One thread at a time for each library and its instances (libraries may be opened, used
// and closed on threads of their own); at most kMaxOpen bridged libraries at once.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "abi/Exports.h"
#include "host/PluginLibrary.h"

class BridgedLibrary {
 public:
  static constexpr int kMaxOpen = 64;

  // Starts `wine <bridge program> <dllPath>` and waits until the DLL is loaded. Null, with
  // the reason in *why, when Wine, the bridge program or the DLL cannot be started. Should
  // the plug-in fail later (its process ends, it crashes, or it does not answer a call
  // within the time limit), failed() turns true and *why (which must outlive the library)
  // says what happened, in one line; the process is gone by then (a hung one is killed),
  // every later call answers 0 and writes nothing, and LoadEffect gives no instance.
  static std::unique_ptr<BridgedLibrary> Open(const std::string& dllPath, std::string* why);
  // Ends the bridge process. Instances must have been destroyed before.
  ~BridgedLibrary();
  BridgedLibrary(const BridgedLibrary&) = delete;
  BridgedLibrary& operator=(const BridgedLibrary&) = delete;

  LoadEffectFunction loadEffect() const;
  DefPropsFunction defProps() const;
  bool failed() const;
  // PluginLibrary::ProcessBlocks for an instance of a bridged library, in one round trip.
  static int32_t ProcessBlocks(KVEffect* instance, int32_t blocks, BlockRun<const double> inputs,
                               BlockRun<double> outputs, int32_t reserved);
  // How long a call may go unanswered before the plug-in counts as hung, for a call that
  // moves no samples: 30 s, or the seconds that KVBRIDGE_TIME_LIMIT gives in the
  // environment. A call that moves samples (Process) gets 10 us more per sample in and out,
  // so that no block is long enough to reach the limit while the plug-in works.
  void SetTimeLimit(std::chrono::milliseconds limit);

  // The bridge program for `dllPath`: kvbridge.exe beside the DLL, else beside the running
  // program; empty when neither exists.
  static std::string ProgramFor(const std::string& dllPath);
  // Whether `path` names a DLL (ends in .dll, any case), which a native host opens through
  // the bridge.
  static bool IsDllPath(const std::string& path);

  class Connection;

 private:
  explicit BridgedLibrary(std::unique_ptr<Connection> connection);
  std::unique_ptr<Connection> m_connection;
};
