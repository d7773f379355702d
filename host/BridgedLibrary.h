// A plug-in DLL run under Wine by the bridge program (kvbridge.exe), seen from a native
// host as a library of this framework. Its two entry points are functions of this process;
// each instance is a stand-in whose table of operations forwards every call over the
// bridge's pipes to the real instance, and whose host messages come back the same way
// into the host's callback. Records that carry addresses cross as what they point to.
//
// The stand-in passes each Process the blocks that the pins were last given through the
// framework's own protocol: the input pin count of HOST_SET_INPUT_PIN_COUNT, each input's
// format from HOST_SET_INPUT_PIN_FORMAT or GetPinFormat, the output's from
// HOST_SET_OUTPUT_PIN_FORMAT, GetPinFormat or a new frame length (OnFrameLengthChanged of
// kind 1), and before any of those the host's frame length. SetProperty sends as many
// bytes as the property's descriptor names (4 before the properties are registered).
//
// One thread at a time; at most kMaxOpen bridged libraries at once.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "abi/Exports.h"

class BridgedLibrary {
 public:
  static constexpr int kMaxOpen = 8;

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
