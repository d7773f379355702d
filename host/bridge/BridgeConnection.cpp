#include "host/bridge/BridgeConnection.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "host/bridge/BridgeStandIn.h"
#include "host/bridge/SharedBlocks.h"

namespace {

using bridge::FrameKind;
using bridge::Reader;
using bridge::Writer;

// A hang is told by time: a call not answered within its limit counts as hung. The limit
// has a fixed part, far beyond any start, property change or message exchange, and a part
// in proportion to the samples the call moves, so that no block however long, and no run
// of blocks however many, reaches it while the plug-in works; a hung plug-in never answers
// at all, so a generous limit costs only the wait before it is told. A heartbeat would not
// do: a beat from the bridge says that its process lives, not that the plug-in's call comes
// back, and a plug-in spinning in Process keeps it beating.
//
// The part per sample in and out. A plug-in of a real-time framework keeps up with its
// sampling rate, and a sample at 48 kHz lasts 21 us, so a working plug-in stays far within
// this (SubbandMixer takes a few ns per sample).
constexpr std::chrono::microseconds kAllowancePerSample{10};
// The fixed part, unless set otherwise.
constexpr std::chrono::milliseconds kDefaultTimeLimit{30000};
// The first shared blocks, and the step their size is rounded to.
constexpr size_t kFirstBlocksBytes = size_t{1} << 20;
constexpr size_t kBlocksGranule = size_t{1} << 16;
std::string Seconds(std::chrono::milliseconds span) {
  char text[32];
  const double seconds = static_cast<double>(span.count()) / 1000.0;
  if (seconds >= 10 || seconds == std::floor(seconds))
    std::snprintf(text, sizeof text, "%.0f s", seconds);
  else
    std::snprintf(text, sizeof text, "%.1f s", seconds);
  return text;
}

// KVBRIDGE_TIME_LIMIT in seconds, when the environment gives a usable one.
std::chrono::milliseconds TimeLimitFromEnvironment() {
  const char* given = std::getenv("KVBRIDGE_TIME_LIMIT");
  if (given == nullptr) return kDefaultTimeLimit;
  char* end = nullptr;
  const double seconds = std::strtod(given, &end);
  if (end == given || *end != '\0' || !(seconds > 0) || seconds > 86400) return kDefaultTimeLimit;
  return std::chrono::milliseconds(static_cast<int64_t>(std::ceil(seconds * 1000)));
}

}  // namespace

BridgedLibrary::Connection::Connection(std::unique_ptr<BridgeProcess> process)
    : m_process(std::move(process)), m_timeLimit(TimeLimitFromEnvironment()) {}

BridgedLibrary::Connection::~Connection() {
  if (m_failed || !m_process->ours()) return;
  Writer quit(bridge::FRAME_QUIT);
  m_process->Send(quit, kDefaultTimeLimit);
}

std::vector<uint8_t> BridgedLibrary::Connection::Ask(Writer& frame, FrameKind answer,
                                                     const char* what, size_t samples) {
  std::vector<uint8_t> payload;
  if (m_failed) return payload;
  const std::chrono::milliseconds limit =
      m_timeLimit + std::chrono::ceil<std::chrono::milliseconds>(kAllowancePerSample *
                                                                 static_cast<int64_t>(samples));
  // A process that ended between two calls (a signal, or its own exit) did not end in this
  // one: the failure says so.
  const bool endedBefore = m_process->EndedAlready();
  BridgeProcess::Outcome outcome = m_process->Send(frame, limit);
  FrameKind kind;
  while (outcome == BridgeProcess::Outcome::DONE && !m_failed) {
    outcome = m_process->Receive(&kind, &payload, limit);
    if (outcome != BridgeProcess::Outcome::DONE) break;
    if (kind == answer) return payload;
    if (kind == bridge::FRAME_MESSAGE) Deliver(payload);
    if (kind == bridge::FRAME_CRASHED) {
      Reader in(payload);
      Fail(std::string("the plug-in crashed in ") + what + ": " + in.Text());
      m_process->Kill();
    }
  }
  if (outcome == BridgeProcess::Outcome::ENDED) {
    const std::string said = m_process->LastDiagnostic();
    Fail("the plug-in's process ended (" + m_process->HowItEnded() + ") " +
         (endedBefore ? "before " : "in ") + what + (said.empty() ? "" : ": " + said));
  } else if (outcome == BridgeProcess::Outcome::TIMED_OUT) {
    m_process->Kill();
    Fail(std::string("the plug-in did not answer ") + what + " within " + Seconds(limit));
  }
  payload.clear();
  return payload;
}

uint8_t* BridgedLibrary::Connection::TakeSharedBlocks(size_t bytes) {
  if (m_failed || m_blocksTaken) return nullptr;
  if (m_blocks == nullptr || m_blocks->size() < bytes) {
    // Grown by half again at least, so that slowly growing batches map a few times only.
    size_t size = std::max(bytes, kFirstBlocksBytes);
    if (m_blocks != nullptr) size = std::max(size, m_blocks->size() + m_blocks->size() / 2);
    size = (size + kBlocksGranule - 1) / kBlocksGranule * kBlocksGranule;
    std::string why;
    std::unique_ptr<SharedBlocks> blocks = SharedBlocks::Make(size, &why);
    if (blocks == nullptr) {
      Fail("the host could not share blocks with the plug-in's process: " + why);
      m_process->Kill();
      return nullptr;
    }
    Writer frame(bridge::FRAME_MAP_BLOCKS);
    frame.Text(WindowsPath(blocks->path()));
    frame.Value(static_cast<uint64_t>(size));
    const std::vector<uint8_t> answer = Ask(frame, bridge::FRAME_RETURN, "the shared blocks");
    if (answer.empty()) return nullptr;
    Reader in(answer);
    if (in.Value<int64_t>() != 1) {
      const std::string said = in.Text();
      Fail("the plug-in's process could not map " + std::to_string(size >> 20) +
           " MiB of shared blocks" + (said.empty() ? "" : ": " + said));
      m_process->Kill();
      return nullptr;
    }
    blocks->Unlink();
    m_blocks = std::move(blocks);
  }
  m_blocksTaken = true;
  return m_blocks->data();
}

KVEffect* BridgedLibrary::Connection::LoadEffect(HostCallback callback, uintptr_t hostData,
                                                 uintptr_t hostContext) {
  // The host passes Process one block per pin the library describes, until the instance
  // announces others.
  int32_t inputs = 0, outputs = 0;
  DefaultPins(&inputs, &outputs);
  StandIn* standIn = NewStandIn(this, callback, hostData, hostContext, inputs, outputs);
  m_creating = standIn;
  Writer frame(bridge::FRAME_LOAD_EFFECT);
  const std::vector<uint8_t> answer = Ask(frame, bridge::FRAME_RETURN, "LoadEffect");
  m_creating = nullptr;
  Reader in(answer);
  in.Value<int64_t>();
  const uint32_t remote = in.Value<uint32_t>();
  if (remote == 0 || !in.ok()) {
    ReleaseStandIn(standIn);
    return nullptr;
  }
  standIn->state->remote = remote;
  standIn->base.m_baseFlag = in.Value<uint8_t>();
  standIn->base.m_baseReserved1 = in.Value<int32_t>();
  standIn->base.m_baseReserved2 = in.Value<int32_t>();
  standIn->base.m_baseKind = in.Value<int32_t>();
  m_live[remote] = standIn;
  return EffectOf(standIn);
}

void BridgedLibrary::Connection::DefProps(char* name, int32_t* out, void* record) {
  Writer frame(bridge::FRAME_DEF_PROPS);
  frame.Put(name, EFFECT_NAME_BYTES);
  frame.Value(*out);
  uint8_t bytes[DEF_PROPS_RECORD_BYTES] = {};
  if (record != nullptr) std::memcpy(bytes, record, sizeof bytes);
  frame.Value(static_cast<uint8_t>(record != nullptr));
  frame.Put(bytes, sizeof bytes);
  const std::vector<uint8_t> answer = Ask(frame, bridge::FRAME_RETURN, DEF_PROPS_EXPORT);
  if (answer.empty()) return;
  Reader in(answer);
  in.Value<int64_t>();
  in.Get(name, EFFECT_NAME_BYTES);
  *out = in.Value<int32_t>();
  in.Get(bytes, sizeof bytes);
  if (record != nullptr) std::memcpy(record, bytes, sizeof bytes);
}

void BridgedLibrary::Connection::DefaultPins(int32_t* inputs, int32_t* outputs) {
  if (m_defaultPins[0] < 0) {
    char name[EFFECT_NAME_BYTES] = {};
    int32_t out = 0;
    int32_t record[DEF_PROPS_RECORD_BYTES / sizeof(int32_t)] = {};
    DefProps(name, &out, record);
    const int32_t given[2] = {record[DEF_PROPS_INPUT_PINS / sizeof(int32_t)],
                              record[DEF_PROPS_OUTPUT_PINS / sizeof(int32_t)]};
    for (int d = 0; d < 2; ++d) m_defaultPins[d] = std::clamp<int32_t>(given[d], 0, HOST_MAX_PINS);
  }
  *inputs = m_defaultPins[0];
  *outputs = m_defaultPins[1];
}

void BridgedLibrary::Connection::Forget(StandIn* standIn) {
  m_live.erase(standIn->state->remote);
  standIn->state->remote = 0;
}

void BridgedLibrary::Connection::Deliver(const std::vector<uint8_t>& received) {
  // The host may call the instance again from its callback, which reuses the buffers.
  const std::vector<uint8_t> payload = received;
  Reader in(payload);
  const uint32_t remote = in.Value<uint32_t>();
  const int32_t message = in.Value<int32_t>();
  const int32_t param1 = in.Value<int32_t>();
  auto live = m_live.find(remote);
  StandIn* standIn = live != m_live.end() ? live->second : m_creating;
  // A host may call the instance from its callback while LoadEffect still runs (to read a
  // text the construction tells it to refresh): the stand-in knows its instance from then.
  if (standIn != nullptr && standIn == m_creating) standIn->state->remote = remote;
  Writer answer(bridge::FRAME_ANSWER);
  if (standIn == nullptr) {
    answer.Value<int32_t>(0);
    SendAnswer(answer);
    return;
  }
  StandInState& state = *standIn->state;
  const HostCallback callback = standIn->base.m_hostCallback;
  KVEffect* effect = EffectOf(standIn);
  int32_t result = 0;
  switch (bridge::Param2Of(message)) {
    case bridge::Param2::VALUE: {
      const auto param2 = static_cast<intptr_t>(in.Value<int64_t>());
      result = callback(effect, message, param1, param2);
      FollowMessage(state.pins, message, param1, result, nullptr);
      answer.Value(result);
      break;
    }
    case bridge::Param2::PIN_FORMAT: {
      const bool present = in.Value<uint8_t>() != 0;
      PinFormat format{};
      if (present) in.Get(&format, sizeof format);
      const PinFormat sent = format;
      result = callback(effect, message, param1, present ? reinterpret_cast<intptr_t>(&format) : 0);
      FollowMessage(state.pins, message, param1, result, present ? &sent : nullptr);
      answer.Value(result);
      if (present) answer.Put(&format, sizeof format);
      break;
    }
    case bridge::Param2::PROPERTY_DESCRIPTOR: {
      if (in.Value<uint8_t>() == 0) {
        result = callback(effect, message, param1, 0);
      } else {
        bridge::ReceivedDescriptor descriptor(
            in, [&state](int32_t value) { return KeepChoiceValue(state, value); });
        KeepValueSize(state, descriptor.descriptor());
        result =
            callback(effect, message, param1, reinterpret_cast<intptr_t>(&descriptor.descriptor()));
      }
      answer.Value(result);
      break;
    }
  }
  SendAnswer(answer);
}

void BridgedLibrary::Connection::SendAnswer(Writer& answer) {
  if (m_failed) return;
  const BridgeProcess::Outcome outcome = m_process->Send(answer, m_timeLimit);
  if (outcome == BridgeProcess::Outcome::ENDED) {
    Fail("the plug-in's process ended (" + m_process->HowItEnded() +
         ") while the host answered its message");
  } else if (outcome == BridgeProcess::Outcome::TIMED_OUT) {
    m_process->Kill();
    Fail("the plug-in did not take the host's answer within " + Seconds(m_timeLimit));
  }
}

void BridgedLibrary::Connection::Fail(const std::string& what) {
  m_failed = true;
  if (m_error != nullptr) *m_error = what;
}
