#include "host/BridgedLibrary.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <utility>
#include <vector>

#include "host/BridgeProcess.h"
#include "host/BridgeWire.h"
#include "host/PluginLibrary.h"  // HOST_MAX_PINS
#include "host/Slots.h"

namespace {

using bridge::FrameKind;
using bridge::Reader;
using bridge::Writer;

// The base members as the host reads them from any instance, after its table: the same
// types in the same order as KVEffect's, so at the same offsets.
struct StandInBase {
  // Set to kTable by LoadEffect. It must stay the first member, where the host looks for an
  // effect's function table.
  const void* const* table;
  HostCallback m_hostCallback;
  uint8_t m_hostBytes[12];
  uint8_t m_baseFlag;
  uint8_t m_basePad[3];
  uintptr_t m_hostData;
  int32_t m_baseReserved1;
  int32_t m_baseReserved2;
  uintptr_t m_hostContext;
  int32_t m_baseKind;
};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(sizeof(StandInBase) == sizeof(KVEffect), "a stand-in is read as a KVEffect");
static_assert(offsetof(StandInBase, m_hostCallback) == offsetof(KVEffect, m_hostCallback) &&
                  offsetof(StandInBase, m_baseFlag) == offsetof(KVEffect, m_baseFlag) &&
                  offsetof(StandInBase, m_hostData) == offsetof(KVEffect, m_hostData) &&
                  offsetof(StandInBase, m_hostContext) == offsetof(KVEffect, m_hostContext) &&
                  offsetof(StandInBase, m_baseKind) == offsetof(KVEffect, m_baseKind),
              "the host reads a stand-in's base members where KVEffect has them");
#pragma GCC diagnostic pop

// The pins as the protocol last gave them (see the header).
// The block lengths the instance's pins have, as its messages and answers gave them. Pin 0
// of the outputs starts at -1 (not given yet); its frame length answer fills it in. There are
// as many output pins as the library describes until the instance announces its own.
struct Pins {
  // One entry per input pin. 0 means that no format is known yet, and Process then sends no
  // samples for the pin.
  std::vector<int32_t> inputLengths;
  // Never empty: Deliver and OnFrameLengthChanged use entry 0 without a check, so every resize has
  // to keep at least one.
  std::vector<int32_t> outputLengths = {-1};
};

// What the bridge needs to know about one effect. It sits behind a pointer, so that its containers
// have no influence on the layout the host reads.
struct StandInState {
  BridgedLibrary::Connection* connection = nullptr;
  // The bridge's number for the instance, sent at the head of each call. 0 before loading is
  // complete and after Forget.
  uint32_t remote = 0;
  Pins pins;
  // Filled as the plug-in registers its properties. SetProperty and GetProperty take from it how
  // many bytes to send for a value.
  std::map<int32_t, int32_t> valueSizes;  // by property id, from the descriptors
  // A deque, because push_back leaves existing elements where they are: descriptors hand out
  // pointers to these values.
  std::deque<int32_t> cells;              // the choice values, for the instance's life
};

// Standard layout, so that its address is its base's: the host holds it as a KVEffect.
struct StandIn {
  StandInBase base;
  StandInState* state;
};

// Valid only for effects that LoadEffect here returned; any other KVEffect has no state pointer
// behind its base.
StandIn* StandInOf(KVEffect* effect) { return reinterpret_cast<StandIn*>(effect); }
KVEffect* EffectOf(StandIn* standIn) { return reinterpret_cast<KVEffect*>(standIn); }

// The slots by name, for what a failure says.
constexpr const char* kSlotNames[KV_EFFECT_SLOT_COUNT] = {"DeleteSelf",
                                                          "GetName",
                                                          "Start",
                                                          "Process",
                                                          "Stop",
                                                          "GetPinName",
                                                          "KeepInputPins",
                                                          "KeepOutputPins",
                                                          "OnInputPinCountRequest",
                                                          "OnOutputPinCountRequest",
                                                          "SetProperty",
                                                          "GetProperty",
                                                          "GetPinFormat",
                                                          "Reserved13",
                                                          "Reserved14",
                                                          "Reserved15",
                                                          "Reserved16",
                                                          "Reserved17",
                                                          "Reserved18",
                                                          "OnSampleRateChanged",
                                                          "OnFrameLengthChanged",
                                                          "Reserved21",
                                                          "OnPinFormatChange",
                                                          "Reserved23",
                                                          "Reserved24",
                                                          "RegisterProperties"};

// How long an answer may take beyond the time limit, per sample that a call moves in and
// out. A plug-in of a real-time framework keeps up with its sampling rate, and one sample
// at 48 kHz lasts 21 us, so a working plug-in stays far within this however long its blocks
// (SubbandMixer takes a few ns per sample); a hung one never answers at all.
constexpr std::chrono::microseconds kAllowancePerSample{10};
// The time limit for a call that moves no samples, unless set otherwise.
constexpr std::chrono::milliseconds kDefaultTimeLimit{30000};
// How long a new bridge may take to say that it runs: the first start in a new Wine prefix
// sets the prefix up first, which takes tens of seconds.
constexpr std::chrono::milliseconds kStartLimit{180000};

// From 10 s on, a fraction is rounded up: 12300 ms reads "13 s", while 1500 ms reads "1.5 s" and
// 30000 ms "30 s".
std::string Seconds(std::chrono::milliseconds span) {
  char text[32];
  const double seconds = static_cast<double>(span.count()) / 1000.0;
  if (seconds >= 10 || seconds == std::floor(seconds))
    std::snprintf(text, sizeof text, "%.0f s", std::ceil(seconds));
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
  // The whole text must be a number above 0 and at most one day. Writing the test as !(seconds >
  // 0) refuses NaN too.
  if (end == given || *end != '\0' || !(seconds > 0) || seconds > 86400) return kDefaultTimeLimit;
  // Rounded up, so that a tiny setting such as 0.0001 s becomes 1 ms and not 0.
  return std::chrono::milliseconds(static_cast<int64_t>(std::ceil(seconds * 1000)));
}

}  // namespace

class BridgedLibrary::Connection {
 public:
  explicit Connection(std::unique_ptr<BridgeProcess> process)
      : m_process(std::move(process)), m_timeLimit(TimeLimitFromEnvironment()) {}
  ~Connection() {
    // After a failure the process has ended or been killed, so there is nobody to tell to quit.
    if (m_failed) return;
    Writer quit(bridge::FRAME_QUIT);
    m_process->Send(quit, kDefaultTimeLimit);
  }

  BridgeProcess& process() { return *m_process; }
  // The place in g_open, -1 until Open has assigned one.
  int index = -1;

  // Sends `frame` and serves the bridge's messages until the answer arrives; the answer's
  // payload. Empty once the plug-in has failed: its process ended, it crashed, or it did
  // not answer within the time limit (longer by the allowance for `samples`). `what` names
  // the call for the failure's description.
  std::vector<uint8_t> Ask(Writer& frame, FrameKind answer, const char* what, size_t samples = 0) {
    std::vector<uint8_t> payload;
    if (m_failed) return payload;
    // Two input and two output pins of 512 samples make 2048 samples, which adds 20.48 ms, rounded
    // up to 21 ms. The limit applies to each send and receive by itself, so a call that keeps
    // exchanging messages may last longer in total.
    const std::chrono::milliseconds limit =
        m_timeLimit + std::chrono::ceil<std::chrono::milliseconds>(kAllowancePerSample *
                                                                   static_cast<int64_t>(samples));
    BridgeProcess::Outcome outcome = m_process->Send(frame, limit);
    FrameKind kind;
    // Deliver can set m_failed while the outcome is still DONE, when a nested call or the answer
    // to the message fails; hence both tests.
    while (outcome == BridgeProcess::Outcome::DONE && !m_failed) {
      outcome = m_process->Receive(&kind, &payload, limit);
      if (outcome != BridgeProcess::Outcome::DONE) break;
      if (kind == answer) return payload;
      // The host may start another Ask from its callback. That one takes its own answer before
      // Deliver returns, so this loop goes on waiting for the right frame.
      if (kind == bridge::FRAME_MESSAGE) Deliver(payload);
      if (kind == bridge::FRAME_CRASHED) {
        Reader in(payload);
        // The outcome stays DONE after a crash, so the branches below the loop do not replace this
        // description.
        Fail(std::string("the plug-in crashed in ") + what + ": " + in.Text());
        m_process->Kill();
      }
    }
    if (outcome == BridgeProcess::Outcome::ENDED) {
      const std::string said = m_process->LastDiagnostic();
      Fail("the plug-in's process ended (" + m_process->HowItEnded() + ") in " + what +
           (said.empty() ? "" : ": " + said));
    } else if (outcome == BridgeProcess::Outcome::TIMED_OUT) {
      // Killed here, because the destructor sends no quit frame once the connection has failed.
      m_process->Kill();
      Fail(std::string("the plug-in did not answer ") + what + " within " + Seconds(limit));
    }
    // The buffer may still hold the last message or the crash text, and callers take an empty
    // payload as the sign of failure.
    payload.clear();
    return payload;
  }
  // Where to say that the plug-in has failed.
  void ReportFailureTo(std::string* error) { m_error = error; }
  bool failed() const { return m_failed; }
  void SetTimeLimit(std::chrono::milliseconds limit) { m_timeLimit = limit; }

  KVEffect* LoadEffect(HostCallback callback, uintptr_t hostData, uintptr_t hostContext) {
    auto* standIn = new StandIn{};
    standIn->base.table = kTable;
    standIn->base.m_hostCallback = callback;
    standIn->base.m_hostData = hostData;
    standIn->base.m_hostContext = hostContext;
    standIn->state = new StandInState();
    standIn->state->connection = this;
    // The host passes Process one block per output pin the library describes, until the
    // instance announces others.
    standIn->state->pins.outputLengths.resize(static_cast<size_t>(DefaultOutputPins()), 0);
    m_creating = standIn;
    Writer frame(bridge::FRAME_LOAD_EFFECT);
    const std::vector<uint8_t> answer = Ask(frame, bridge::FRAME_RETURN, "LoadEffect");
    m_creating = nullptr;
    Reader in(answer);
    // The answer begins with the call's 64-bit result. It is not used here but has to be read to
    // reach the number after it.
    in.Value<int64_t>();
    const uint32_t remote = in.Value<uint32_t>();
    // A failed connection gives an empty answer, which shows up in ok(); 0 is the bridge's way of
    // saying that there is no effect.
    if (remote == 0 || !in.ok()) {
      Release(standIn);
      return nullptr;
    }
    standIn->state->remote = remote;
    // The remaining base members come from the real instance, in the order in which the bridge
    // sends them.
    standIn->base.m_baseFlag = in.Value<uint8_t>();
    standIn->base.m_baseReserved1 = in.Value<int32_t>();
    standIn->base.m_baseReserved2 = in.Value<int32_t>();
    standIn->base.m_baseKind = in.Value<int32_t>();
    m_live[remote] = standIn;
    return EffectOf(standIn);
  }

  // All three arguments go both ways: their present contents are sent and the plug-in's version
  // comes back. After a failure the host's buffers stay as they were.
  void DefProps(char* name, int32_t* out, void* record) {
    Writer frame(bridge::FRAME_DEF_PROPS);
    frame.Put(name, EFFECT_NAME_BYTES);
    frame.Value(*out);
    uint8_t bytes[DEF_PROPS_RECORD_BYTES] = {};
    if (record != nullptr) std::memcpy(bytes, record, sizeof bytes);
    // A flag tells whether the host gave a record. The record's bytes follow in either case, zero
    // when there is none, so the frame's layout does not change.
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

  // The output pin count the library's KVDRUXDefProps reports (at least 1), asked once.
  int32_t DefaultOutputPins() {
    // Negative means not asked yet. The count is asked for before the first effect is made, which
    // needs it to size its output pins.
    if (m_defaultOutputPins < 0) {
      char name[EFFECT_NAME_BYTES] = {};
      int32_t out = 0;
      int32_t record[DEF_PROPS_RECORD_BYTES / sizeof(int32_t)] = {};
      DefProps(name, &out, record);
      // DEF_PROPS_OUTPUT_PINS is an offset in bytes, so it is divided to index the int32_t array.
      // If the call fails the record stays zero, and the count becomes 1.
      const int32_t count = record[DEF_PROPS_OUTPUT_PINS / sizeof(int32_t)];
      m_defaultOutputPins = count < 1 ? 1 : count > HOST_MAX_PINS ? HOST_MAX_PINS : count;
    }
    return m_defaultOutputPins;
  }

  // Separate from Release, since the host may delete an effect and keep its memory. Must come
  // first, as it reads the number from the state that Release deletes.
  void Forget(StandIn* standIn) {
    m_live.erase(standIn->state->remote);
    standIn->state->remote = 0;
  }
  static void Release(StandIn* standIn) {
    delete standIn->state;
    delete standIn;
  }

  static const void* const kTable[KV_EFFECT_SLOT_COUNT];

 private:
  // One message of the plug-in: to the host's callback, its answer back.
  void Deliver(const std::vector<uint8_t>& received) {
    // The host may call the instance again from its callback, which reuses the buffers.
    const std::vector<uint8_t> payload = received;
    Reader in(payload);
    const uint32_t remote = in.Value<uint32_t>();
    const int32_t message = in.Value<int32_t>();
    const int32_t param1 = in.Value<int32_t>();
    // Looked up for each message, because one bridge can hold several effects and each has its own
    // callback.
    auto live = m_live.find(remote);
    StandIn* standIn = live != m_live.end() ? live->second : m_creating;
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
        // Only the first answer counts here: once pin 0 has a length, its format messages and
        // frame length changes keep it up to date.
        if (message == HOST_GET_SETTING && param1 == SETTING_FRAME_LENGTH &&
            state.pins.outputLengths[0] < 0)
          state.pins.outputLengths[0] = result;
        // A new count drops all known input lengths. Process sends nothing for these pins until
        // their formats arrive.
        if (message == HOST_SET_INPUT_PIN_COUNT)
          state.pins.inputLengths.assign(param1 > 0 ? static_cast<size_t>(param1) : 0, 0);
        // Pin 0 keeps its length; the pins after it wait for their formats.
        if (message == HOST_SET_OUTPUT_PIN_COUNT)
          state.pins.outputLengths.resize(param1 > 1 ? static_cast<size_t>(param1) : 1, 0);
        answer.Value(result);
        break;
      }
      case bridge::Param2::PIN_FORMAT: {
        const bool present = in.Value<uint8_t>() != 0;
        PinFormat format{};
        // The host gets the address of a local copy and may change it. The lengths below are read
        // after the callback, and the copy goes back with the answer, so both sides see the
        // changed format.
        if (present) in.Get(&format, sizeof format);
        result =
            callback(effect, message, param1, present ? reinterpret_cast<intptr_t>(&format) : 0);
        // A format for a pin beyond the announced count reaches the host but is not recorded.
        if (present && message == HOST_SET_INPUT_PIN_FORMAT && param1 >= 0 &&
            static_cast<size_t>(param1) < state.pins.inputLengths.size())
          state.pins.inputLengths[static_cast<size_t>(param1)] = format.blockLength;
        if (present && message == HOST_SET_OUTPUT_PIN_FORMAT && param1 >= 0 &&
            static_cast<size_t>(param1) < state.pins.outputLengths.size())
          state.pins.outputLengths[static_cast<size_t>(param1)] = format.blockLength;
        answer.Value(result);
        if (present) answer.Put(&format, sizeof format);
        break;
      }
      case bridge::Param2::PROPERTY_DESCRIPTOR: {
        if (in.Value<uint8_t>() == 0) {
          result = callback(effect, message, param1, 0);
        } else {
          // The descriptor lives only until the callback returns, but its choice values are stored
          // in the state, where their addresses hold for the effect's life.
          bridge::ReceivedDescriptor descriptor(in, [&state](int32_t value) {
            state.cells.push_back(value);
            return &state.cells.back();
          });
          // Recorded before the callback, so that the host can set or get the property from inside
          // it with the right size.
          state.valueSizes[descriptor.descriptor().propertyId] = descriptor.descriptor().valueSize;
          result = callback(effect, message, param1,
                            reinterpret_cast<intptr_t>(&descriptor.descriptor()));
        }
        answer.Value(result);
        break;
      }
    }
    SendAnswer(answer);
  }

  // The host's answer to a message, unless the plug-in failed while the host handled it.
  void SendAnswer(Writer& answer) {
    // No second report is made: the failure that happened during the callback keeps its
    // description, and Ask leaves its loop on m_failed.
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

  // Nothing sets m_failed back. Callers test it before they send, so the string keeps the first
  // reason.
  void Fail(const std::string& what) {
    m_failed = true;
    if (m_error != nullptr) *m_error = what;
  }

  std::unique_ptr<BridgeProcess> m_process;
  std::chrono::milliseconds m_timeLimit;
  bool m_failed = false;
  std::map<uint32_t, StandIn*> m_live;
  // Not null only while LoadEffect waits for its answer.
  StandIn* m_creating = nullptr;
  int32_t m_defaultOutputPins = -1;
  std::string* m_error = nullptr;
};

namespace {

using Connection = BridgedLibrary::Connection;

// One call of slot `index` on a stand-in: the arguments go into args(), Run() sends them,
// serves the messages meanwhile and returns the result; reply() then reads what the
// operation wrote.
class Call {
 public:
  Call(KVEffect* effect, int index)
      : m_standIn(StandInOf(effect)),
        m_index(index),
        m_frame(bridge::FRAME_CALL),
        m_reply(nullptr, 0) {
    // Each call frame starts with the instance's number and the slot, so both are written before
    // any argument can be added.
    m_frame.Value(m_standIn->state->remote);
    m_frame.Value<int32_t>(index);
  }
  Writer& args() { return m_frame; }
  StandInState& state() { return *m_standIn->state; }
  StandIn* standIn() { return m_standIn; }
  // `samples`: how many the call moves in and out, which lengthens its time limit.
  int64_t Run(size_t samples = 0) {
    m_answer = m_standIn->state->connection->Ask(m_frame, bridge::FRAME_RETURN, kSlotNames[m_index],
                                                 samples);
    // Reading the result here leaves the reader at what the operation wrote. Callers must
    // therefore run the call before they use reply().
    m_reply = Reader(m_answer);
    return m_reply.Value<int64_t>();
  }
  Reader& reply() { return m_reply; }

 private:
  StandIn* m_standIn;
  int m_index;
  Writer m_frame;
  // Kept beside the reader, so that the bytes stay in place for as long as the reply is read.
  std::vector<uint8_t> m_answer;
  Reader m_reply;
};

// For slots that take and return plain integers only. The arguments are written from left to right
// as 32-bit values; void slots ignore the result.
template <typename... Ints>
int64_t CallWithInts(KVEffect* effect, int index, Ints... values) {
  Call call(effect, index);
  (call.args().Value(static_cast<int32_t>(values)), ...);
  return call.Run();
}

// Copies a written prefix back into the host's buffer.
void TakeWritten(Reader& in, void* destination) {
  const uint32_t size = in.Value<uint32_t>();
  // Read into a buffer of its own first, so that a reply cut short leaves the host's memory
  // unchanged.
  std::vector<uint8_t> bytes(size);
  in.Get(bytes.data(), size);
  if (in.ok()) std::memcpy(destination, bytes.data(), size);
}

// The stand-in's operations, one per slot, each the host's call forwarded.
void* DeleteSelf(KVEffect* effect, uint32_t flags) {
  Call call(effect, slot::DeleteSelf::index);
  call.args().Value(flags);
  // The result is ignored and the steps below run even when the plug-in has failed, so the host
  // can still get rid of its effect.
  call.Run();
  StandIn* standIn = call.standIn();
  standIn->state->connection->Forget(standIn);
  if (flags & DELETE_RELEASE_MEMORY) Connection::Release(standIn);
  return effect;
}
void GetName(KVEffect* effect, char* name) {
  Call call(effect, slot::GetName::index);
  // The present contents go along, so the plug-in finds in its buffer what the host put there.
  call.args().Put(name, EFFECT_NAME_BYTES);
  call.Run();
  char written[EFFECT_NAME_BYTES];
  call.reply().Get(written, sizeof written);
  if (call.reply().ok()) std::memcpy(name, written, sizeof written);
}
void Start(KVEffect* effect) { CallWithInts(effect, slot::Start::index); }
int32_t Process(KVEffect* effect, PinBuffer** inputs, PinBuffer** outputs, int32_t reserved) {
  Call call(effect, slot::Process::index);
  // A reference, not a copy: lengths that change through messages during the call already count
  // when the outputs are copied back.
  const Pins& pins = call.state().pins;
  Writer& args = call.args();
  args.Value(reserved);
  args.Value(static_cast<uint32_t>(pins.inputLengths.size()));
  size_t samples = 0;
  for (size_t p = 0; p < pins.inputLengths.size(); ++p) {
    // An unknown length may be negative and is sent as 0. A pin without a buffer is sent as 0
    // samples too, which keeps the later pins in their places.
    const auto length = static_cast<uint32_t>(std::max(pins.inputLengths[p], 0));
    const bool present = inputs != nullptr && inputs[p] != nullptr;
    args.Value(present ? length : 0u);
    if (present) args.Put(inputs[p]->samples, length * sizeof(double));
    samples += length;
  }
  args.Value(static_cast<uint32_t>(pins.outputLengths.size()));
  // For outputs only the lengths are sent; the samples themselves come back in the reply.
  for (int32_t length : pins.outputLengths) {
    args.Value(static_cast<uint32_t>(std::max(length, 0)));
    samples += static_cast<size_t>(std::max(length, 0));
  }
  const auto result = static_cast<int32_t>(call.Run(samples));
  Reader& in = call.reply();
  const uint32_t outputCount = in.Value<uint32_t>();
  // Each block is copied only if the host has a buffer for it and the length fits the recorded
  // one. The first block that does not ends the loop, because its samples are left unread and the
  // next length could not be found.
  for (uint32_t p = 0; p < outputCount && p < pins.outputLengths.size() && in.ok(); ++p) {
    const uint32_t length = in.Value<uint32_t>();
    if (outputs == nullptr || outputs[p] == nullptr ||
        length > static_cast<uint32_t>(std::max(pins.outputLengths[p], 0)))
      break;
    in.Get(outputs[p]->samples, length * sizeof(double));
  }
  return result;
}
void Stop(KVEffect* effect) { CallWithInts(effect, slot::Stop::index); }
bool GetPinName(KVEffect* effect, int32_t index, int32_t direction, char* name) {
  Call call(effect, slot::GetPinName::index);
  call.args().Value(index);
  call.args().Value(direction);
  // The name buffer is not sent. What the plug-in wrote comes back with its size and goes straight
  // into the host's buffer.
  const bool result = call.Run() != 0;
  TakeWritten(call.reply(), name);
  return result;
}
int32_t KeepInputPins(KVEffect* effect) {
  return static_cast<int32_t>(CallWithInts(effect, slot::KeepInputPins::index));
}
int32_t KeepOutputPins(KVEffect* effect) {
  return static_cast<int32_t>(CallWithInts(effect, slot::KeepOutputPins::index));
}
int32_t OnInputPinCountRequest(KVEffect* effect, int32_t count, int32_t param) {
  return static_cast<int32_t>(
      CallWithInts(effect, slot::OnInputPinCountRequest::index, count, param));
}
int32_t OnOutputPinCountRequest(KVEffect* effect, int32_t count, int32_t param) {
  return static_cast<int32_t>(
      CallWithInts(effect, slot::OnOutputPinCountRequest::index, count, param));
}
void SetProperty(KVEffect* effect, int32_t propertyId, const void* value, int32_t reserved) {
  Call call(effect, slot::SetProperty::index);
  auto known = call.state().valueSizes.find(propertyId);
  // A property that was never described is taken to be 4 bytes long, the size of an int32_t or a
  // float.
  const int32_t size = known != call.state().valueSizes.end() ? known->second : 4;
  call.args().Value(propertyId);
  call.args().Value(reserved);
  // A null value is sent as size 0 with no bytes after it.
  call.args().Value(static_cast<uint32_t>(value != nullptr && size > 0 ? size : 0));
  if (value != nullptr && size > 0) call.args().Put(value, static_cast<size_t>(size));
  call.Run();
}
int32_t GetProperty(KVEffect* effect, int32_t propertyId, void* destination) {
  Call call(effect, slot::GetProperty::index);
  auto known = call.state().valueSizes.find(propertyId);
  // Without a descriptor nothing is read from the host's buffer, unlike in SetProperty, and the
  // size sent is 0.
  const int32_t size = known != call.state().valueSizes.end() ? known->second : 0;
  call.args().Value(propertyId);
  call.args().Value(static_cast<uint32_t>(size > 0 ? size : 0));
  // The destination must already hold readable bytes of the full size, as its contents are sent
  // before the plug-in writes to it.
  if (size > 0) call.args().Put(destination, static_cast<size_t>(size));
  const auto result = static_cast<int32_t>(call.Run());
  TakeWritten(call.reply(), destination);
  return result;
}
int32_t GetPinFormat(KVEffect* effect, int32_t index, int32_t direction, PinFormat* format) {
  Call call(effect, slot::GetPinFormat::index);
  call.args().Value(index);
  call.args().Value(direction);
  call.args().Put(format, sizeof *format);
  const auto result = static_cast<int32_t>(call.Run());
  PinFormat written;
  call.reply().Get(&written, sizeof written);
  // After a failed call neither the host's format nor the recorded lengths change.
  if (!call.reply().ok()) return result;
  *format = written;
  Pins& pins = call.state().pins;
  if (direction == PIN_INPUT && index >= 0) {
    // Asking about an input pin can lengthen the list: index 2 on an empty list gives {0, 0,
    // length}. Output pins are updated only within the count they already have.
    if (static_cast<size_t>(index) >= pins.inputLengths.size())
      pins.inputLengths.resize(static_cast<size_t>(index) + 1, 0);
    pins.inputLengths[static_cast<size_t>(index)] = written.blockLength;
  } else if (direction == PIN_OUTPUT && index >= 0 &&
             static_cast<size_t>(index) < pins.outputLengths.size()) {
    pins.outputLengths[static_cast<size_t>(index)] = written.blockLength;
  }
  return result;
}
// The reserved slots pass their integers on as they come and give them no meaning here; only
// number and order have to match the slot's type.
int32_t Reserved13(KVEffect* e) {
  return static_cast<int32_t>(CallWithInts(e, slot::Reserved13::index));
}
int32_t Reserved14(KVEffect* e, int32_t a) {
  return static_cast<int32_t>(CallWithInts(e, slot::Reserved14::index, a));
}
int32_t Reserved15(KVEffect* e, int32_t a, int32_t b, int32_t c, int32_t d, int32_t f, int32_t g,
                   int32_t h) {
  return static_cast<int32_t>(CallWithInts(e, slot::Reserved15::index, a, b, c, d, f, g, h));
}
int32_t Reserved16(KVEffect* e, int32_t a, int32_t b) {
  return static_cast<int32_t>(CallWithInts(e, slot::Reserved16::index, a, b));
}
void Reserved17(KVEffect* e) { CallWithInts(e, slot::Reserved17::index); }
void Reserved18(KVEffect* e) { CallWithInts(e, slot::Reserved18::index); }
void OnSampleRateChanged(KVEffect* e, int32_t rate, int32_t kind) {
  CallWithInts(e, slot::OnSampleRateChanged::index, rate, kind);
}
void OnFrameLengthChanged(KVEffect* e, int32_t length, int32_t kind) {
  // A new frame length is the new length of the host's standard streams, output pin 0's
  // too. Hosts differ on the other output pins (they keep their lengths or follow the
  // frame), so until the instance announces them again only what both would hold is copied
  // back into them.
  if (kind == 1) {
    // Lengths {512, 512, 256} with a new length of 384 become {384, 384, 256}. Done before the
    // call, so that formats the plug-in announces during it replace these values.
    std::vector<int32_t>& lengths = StandInOf(e)->state->pins.outputLengths;
    lengths[0] = length;
    for (size_t p = 1; p < lengths.size(); ++p) lengths[p] = std::min(lengths[p], length);
  }
  CallWithInts(e, slot::OnFrameLengthChanged::index, length, kind);
}
void Reserved21(KVEffect* e, int32_t a, int32_t b, int32_t c) {
  CallWithInts(e, slot::Reserved21::index, a, b, c);
}
int32_t OnPinFormatChange(KVEffect* effect, int32_t direction, int32_t index, PinFormat* format) {
  Call call(effect, slot::OnPinFormatChange::index);
  // Direction comes before index here, the reverse of GetPinFormat; the frame follows the order of
  // the slot's own arguments.
  call.args().Value(direction);
  call.args().Value(index);
  call.args().Put(format, sizeof *format);
  const auto result = static_cast<int32_t>(call.Run());
  PinFormat written;
  call.reply().Get(&written, sizeof written);
  if (call.reply().ok()) *format = written;
  return result;
}
int32_t Reserved23(KVEffect* e, int32_t a, int32_t b, int32_t c, int32_t d, int32_t f, int32_t g,
                   int32_t h, int32_t i, int32_t j, int32_t k, int32_t l) {
  return static_cast<int32_t>(
      CallWithInts(e, slot::Reserved23::index, a, b, c, d, f, g, h, i, j, k, l));
}
int32_t Reserved24(KVEffect* e, int32_t a, int32_t b, int32_t c, int32_t d) {
  return static_cast<int32_t>(CallWithInts(e, slot::Reserved24::index, a, b, c, d));
}
void RegisterProperties(KVEffect* e) { CallWithInts(e, slot::RegisterProperties::index); }

// Each entry as the slot's own function type first, so that a wrong signature does not
// compile, then as a table entry.
template <typename S>
const void* Entry(typename S::Type function) {
  return reinterpret_cast<const void*>(function);
}

// The open bridges, by the index that their entry points carry in their type.
BridgedLibrary::Connection* g_open[BridgedLibrary::kMaxOpen] = {};

// The host calls a plain function pointer that cannot carry a connection, so each place in g_open
// has functions of its own with the index built in. Once the library is closed the place is null
// and so is the result.
template <int I>
KVEffect* KV_CDECL LoadEffectThrough(HostCallback callback, uintptr_t hostData,
                                     uintptr_t hostContext) {
  return g_open[I] != nullptr ? g_open[I]->LoadEffect(callback, hostData, hostContext) : nullptr;
}
template <int I>
void KV_CDECL DefPropsThrough(char* name, int32_t* out, void* record) {
  if (g_open[I] != nullptr) g_open[I]->DefProps(name, out, record);
}
// Turns an index known only at run time into the matching instantiation by comparing it with every
// I: index 2 picks LoadEffectThrough<2> and DefPropsThrough<2>. An index outside the range leaves
// both pointers null.
template <int... I>
constexpr std::pair<LoadEffectFunction, DefPropsFunction> EntryPoints(
    int index, std::integer_sequence<int, I...>) {
  std::pair<LoadEffectFunction, DefPropsFunction> found{nullptr, nullptr};
  ((index == I ? found = {&LoadEffectThrough<I>, &DefPropsThrough<I>} : found), ...);
  return found;
}
std::pair<LoadEffectFunction, DefPropsFunction> EntryPointsOf(int index) {
  return EntryPoints(index, std::make_integer_sequence<int, BridgedLibrary::kMaxOpen>{});
}

// A file that exists but cannot be read counts as missing.
bool Exists(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

// Keeps the final slash, so that a file name can be appended: "/opt/fx/a.dll" gives "/opt/fx/" and
// "a.dll" gives "./".
std::string Folder(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

// The Windows name of a file of this machine: Wine's drive Z: is the root of its file system.
std::string WindowsPath(const std::string& path) {
  char absolute[PATH_MAX];
  // A relative path has to become absolute to make sense on drive Z:. If realpath fails, the path
  // is used as given. "/opt/a.dll" becomes "Z:\opt\a.dll".
  std::string full = realpath(path.c_str(), absolute) != nullptr ? absolute : path;
  std::replace(full.begin(), full.end(), '/', '\\');
  return "Z:" + full;
}

}  // namespace

// The position in this list is the slot number the host calls. Entry checks each signature but not
// its place, so the order must match the slot indices, as must kSlotNames.
const void* const BridgedLibrary::Connection::kTable[KV_EFFECT_SLOT_COUNT] = {
    Entry<slot::DeleteSelf>(&DeleteSelf),
    Entry<slot::GetName>(&GetName),
    Entry<slot::Start>(&Start),
    Entry<slot::Process>(&Process),
    Entry<slot::Stop>(&Stop),
    Entry<slot::GetPinName>(&GetPinName),
    Entry<slot::KeepInputPins>(&KeepInputPins),
    Entry<slot::KeepOutputPins>(&KeepOutputPins),
    Entry<slot::OnInputPinCountRequest>(&OnInputPinCountRequest),
    Entry<slot::OnOutputPinCountRequest>(&OnOutputPinCountRequest),
    Entry<slot::SetProperty>(&SetProperty),
    Entry<slot::GetProperty>(&GetProperty),
    Entry<slot::GetPinFormat>(&GetPinFormat),
    Entry<slot::Reserved13>(&Reserved13),
    Entry<slot::Reserved14>(&Reserved14),
    Entry<slot::Reserved15>(&Reserved15),
    Entry<slot::Reserved16>(&Reserved16),
    Entry<slot::Reserved17>(&Reserved17),
    Entry<slot::Reserved18>(&Reserved18),
    Entry<slot::OnSampleRateChanged>(&OnSampleRateChanged),
    Entry<slot::OnFrameLengthChanged>(&OnFrameLengthChanged),
    Entry<slot::Reserved21>(&Reserved21),
    Entry<slot::OnPinFormatChange>(&OnPinFormatChange),
    Entry<slot::Reserved23>(&Reserved23),
    Entry<slot::Reserved24>(&Reserved24),
    Entry<slot::RegisterProperties>(&RegisterProperties),
};

bool BridgedLibrary::IsDllPath(const std::string& path) {
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  // Upper case is accepted as well, as in "FX.DLL". The cast is needed because tolower is
  // undefined for negative char values.
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".dll";
}

// A bridge program beside the DLL wins over one beside the running executable. The result is empty
// when neither can be read.
std::string BridgedLibrary::ProgramFor(const std::string& dllPath) {
  const std::string besideDll = Folder(dllPath) + "kvbridge.exe";
  if (Exists(besideDll)) return besideDll;
  char self[PATH_MAX];
  // readlink adds no terminating zero, so the string below is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    const std::string besideProgram =
        Folder(std::string(self, static_cast<size_t>(n))) + "kvbridge.exe";
    if (Exists(besideProgram)) return besideProgram;
  }
  return {};
}

// Checks whatever needs no process first, and enters the connection in g_open only after the DLL
// has loaded, so a failed attempt leaves no place taken. On failure the result is null and the
// reason is in `why`, if given.
std::unique_ptr<BridgedLibrary> BridgedLibrary::Open(const std::string& dllPath, std::string* why) {
  auto fail = [why](const std::string& reason) {
    if (why != nullptr) *why = reason;
    return nullptr;
  };
  if (!Exists(dllPath)) return fail("cannot load " + dllPath + ": no such file");
  const std::string program = ProgramFor(dllPath);
  if (program.empty())
    return fail("cannot load " + dllPath + ": no kvbridge.exe beside it or beside this program");
  // Takes the lowest free place, so the places of closed libraries are used again.
  int index = 0;
  while (index < kMaxOpen && g_open[index] != nullptr) ++index;
  if (index == kMaxOpen)
    return fail("cannot load " + dllPath + ": " + std::to_string(kMaxOpen) +
                " bridged libraries are open already");

  std::string notStarted;
  std::unique_ptr<BridgeProcess> process =
      BridgeProcess::Start(program, WindowsPath(dllPath), &notStarted);
  if (process == nullptr) return fail("cannot load " + dllPath + ": " + notStarted);
  // From here on each early return destroys the connection, whose destructor sends the bridge a
  // quit frame.
  auto connection = std::make_unique<Connection>(std::move(process));
  FrameKind kind;
  std::vector<uint8_t> payload;
  // Uses the longer start limit, as Wine may have to set up its prefix before the bridge can say
  // anything.
  if (connection->process().Receive(&kind, &payload, kStartLimit) != BridgeProcess::Outcome::DONE ||
      kind != bridge::FRAME_READY) {
    const std::string said = connection->process().LastDiagnostic();
    return fail("cannot load " + dllPath + ": the bridge " + program + " did not start" +
                (said.empty() ? "" : " (" + said + ")"));
  }
  Reader ready(payload);
  // The bridge can be running although the DLL did not load; the ready frame carries that flag and
  // then the text that explains it.
  const bool loaded = ready.Value<int32_t>() != 0;
  const std::string error = ready.Text();
  if (!loaded) return fail("under Wine: " + error);
  connection->index = index;
  // The string is kept by address for later failures, so a `why` that is not null must outlive the
  // library.
  connection->ReportFailureTo(why);
  // A plain pointer that stays valid when ownership moves below, as the connection object itself
  // does not move.
  g_open[index] = connection.get();
  return std::unique_ptr<BridgedLibrary>(new BridgedLibrary(std::move(connection)));
}

BridgedLibrary::BridgedLibrary(std::unique_ptr<Connection> connection)
    : m_connection(std::move(connection)) {}

// Clears the place before the connection is destroyed, since members go after this body. The place
// may then serve another library, so entry points obtained from this one must not be kept.
BridgedLibrary::~BridgedLibrary() { g_open[m_connection->index] = nullptr; }

LoadEffectFunction BridgedLibrary::loadEffect() const {
  return EntryPointsOf(m_connection->index).first;
}
DefPropsFunction BridgedLibrary::defProps() const {
  return EntryPointsOf(m_connection->index).second;
}

bool BridgedLibrary::failed() const { return m_connection->failed(); }

// Replaces the default or the value from the environment, starting with the next call; an Ask
// already waiting keeps the limit it worked out.
void BridgedLibrary::SetTimeLimit(std::chrono::milliseconds limit) {
  m_connection->SetTimeLimit(limit);
}
