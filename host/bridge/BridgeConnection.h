// The host's side of the protocol with one bridge (host/bridge/BridgeWire.h), between the two
// parts of a bridged library: the bridge's process (host/bridge/BridgeProcess.h) and the stand-ins
// that the host holds as instances (host/bridge/BridgeStandIn.h). It asks and waits for answers,
// delivers the plug-in's messages to the host's callback meanwhile, keeps the blocks both
// processes map, and tells once the plug-in has failed. Internal to the bridged library.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/bridge/BridgeProcess.h"
#include "host/bridge/BridgeWire.h"
#include "host/bridge/BridgedLibrary.h"
#include "host/bridge/SharedBlocks.h"

struct StandIn;

class BridgedLibrary::Connection {
 public:
  explicit Connection(std::unique_ptr<BridgeProcess> process);
  // Lets the bridge release the library and exit (its process ends with the BridgeProcess).
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  BridgeProcess& process() { return *m_process; }
  // The place of this library among the open ones (its entry points carry it).
  int index = -1;

  // Sends `frame` and serves the bridge's messages until the answer arrives; the answer's
  // payload. Empty once the plug-in has failed: its process ended, it crashed, or it did
  // not answer within the time limit, longer by the allowance for the `samples` the call
  // moves. `what` names the call in the failure's description.
  std::vector<uint8_t> Ask(bridge::Writer& frame, bridge::FrameKind answer, const char* what,
                           size_t samples = 0);

  // The shared blocks, at least `bytes` of them (made, or made larger, when they are not),
  // for one Process until GiveBackSharedBlocks. Null once the plug-in has failed, when they
  // cannot be made (failed() then tells), and while they are taken: a Process asked for
  // from a message that arrives during another finds them so.
  uint8_t* TakeSharedBlocks(size_t bytes);
  void GiveBackSharedBlocks() { m_blocksTaken = false; }

  // Where to say that the plug-in has failed: the library's error text.
  void ReportFailureTo(std::string* error) { m_error = error; }
  bool failed() const { return m_failed; }
  void SetTimeLimit(std::chrono::milliseconds limit) { m_timeLimit = limit; }

  // The library's two entry points, through the bridge.
  KVEffect* LoadEffect(HostCallback callback, uintptr_t hostData, uintptr_t hostContext);
  void DefProps(char* name, int32_t* out, void* record);

  // The instance the bridge knows as `standIn`'s has been destroyed.
  void Forget(StandIn* standIn);

 private:
  // One message of the plug-in: to the host's callback, its answer back.
  void Deliver(const std::vector<uint8_t>& received);
  // The host's answer to a message, unless the plug-in failed while the host handled it.
  void SendAnswer(bridge::Writer& answer);
  // The pin counts the library's KVDRUXDefProps reports (0 to HOST_MAX_PINS), asked once.
  void DefaultPins(int32_t* inputs, int32_t* outputs);
  void Fail(const std::string& what);

  std::unique_ptr<BridgeProcess> m_process;
  std::unique_ptr<SharedBlocks> m_blocks;
  bool m_blocksTaken = false;
  std::chrono::milliseconds m_timeLimit;
  bool m_failed = false;
  std::string* m_error = nullptr;
  std::map<uint32_t, StandIn*> m_live;  // by the bridge's id of the instance
  StandIn* m_creating = nullptr;        // messages during LoadEffect go to it
  int32_t m_defaultPins[2] = {-1, -1};  // inputs, outputs
};
