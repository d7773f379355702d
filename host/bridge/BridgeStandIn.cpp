#include "host/bridge/BridgeStandIn.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "host/Slots.h"
#include "host/bridge/BridgeConnection.h"
#include "host/bridge/BridgeWire.h"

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

namespace {

using bridge::Reader;
using bridge::Writer;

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
    m_frame.Value(m_standIn->state->remote);
    m_frame.Value<int32_t>(index);
  }
  Writer& args() { return m_frame; }
  StandInState& state() { return *m_standIn->state; }
  StandIn* standIn() { return m_standIn; }
  // `samples`: how many the call moves in and out, which lengthens its time limit.
  int64_t Run(size_t samples = 0) {
    m_answer = m_standIn->state->connection->Ask(m_frame, bridge::FRAME_RETURN,
                                                 slot::NameOf(m_index), samples);
    m_reply = Reader(m_answer);
    return m_reply.Value<int64_t>();
  }
  Reader& reply() { return m_reply; }

 private:
  StandIn* m_standIn;
  int m_index;
  Writer m_frame;
  std::vector<uint8_t> m_answer;
  Reader m_reply;
};

template <typename... Ints>
int64_t CallWithInts(KVEffect* effect, int index, Ints... values) {
  Call call(effect, index);
  (call.args().Value(static_cast<int32_t>(values)), ...);
  return call.Run();
}

// The operation of a slot whose arguments are integers: they go as they are, the result
// comes back.
template <typename S, typename Arguments = typename S::Arguments>
struct Forwarded;
template <typename S, typename... Ints>
struct Forwarded<S, std::tuple<Ints...>> {
  static typename S::Result Call(KVEffect* effect, Ints... values) {
    const int64_t result = CallWithInts(effect, S::index, values...);
    if constexpr (!std::is_void_v<typename S::Result>)
      return static_cast<typename S::Result>(result);
  }
};

// A call of two integers and a pin format the instance may write: `*format` takes what it
// wrote, and `*result` the answer. False, `*format` untouched, when the reply lacks it.
bool CallWithPinFormat(KVEffect* effect, int index, int32_t first, int32_t second,
                       PinFormat* format, int32_t* result) {
  Call call(effect, index);
  call.args().Value(first);
  call.args().Value(second);
  call.args().Put(format, sizeof *format);
  *result = static_cast<int32_t>(call.Run());
  PinFormat written;
  call.reply().Get(&written, sizeof written);
  if (!call.reply().ok()) return false;
  *format = written;
  return true;
}

// Copies a written prefix back into the host's buffer.
void TakeWritten(Reader& in, void* destination) {
  const uint32_t size = in.Value<uint32_t>();
  std::vector<uint8_t> bytes(size);
  in.Get(bytes.data(), size);
  if (in.ok()) std::memcpy(destination, bytes.data(), size);
}

// The stand-in's operations, one per slot, each the host's call forwarded.
void* DeleteSelf(KVEffect* effect, uint32_t flags) {
  Call call(effect, slot::DeleteSelf::index);
  call.args().Value(flags);
  call.Run();
  StandIn* standIn = call.standIn();
  standIn->state->connection->Forget(standIn);
  if (flags & DELETE_RELEASE_MEMORY) ReleaseStandIn(standIn);
  return effect;
}
void GetName(KVEffect* effect, char* name) {
  Call call(effect, slot::GetName::index);
  call.args().Put(name, EFFECT_NAME_BYTES);
  call.Run();
  char written[EFFECT_NAME_BYTES];
  call.reply().Get(written, sizeof written);
  if (call.reply().ok()) std::memcpy(name, written, sizeof written);
}
int32_t Process(KVEffect* effect, PinBuffer** inputs, PinBuffer** outputs, int32_t reserved) {
  // One block: the host's pins as the stand-in's picture gives their lengths.
  const PinPicture& pins = StandInOf(effect)->state->pins;
  std::vector<int32_t> inputLengths = pins.BlockLengths(PIN_INPUT);
  std::vector<int32_t> outputLengths = pins.BlockLengths(PIN_OUTPUT);
  std::vector<const double*> from;
  std::vector<double*> to;
  for (size_t p = 0; p < inputLengths.size(); ++p) {
    inputLengths[p] = std::max(inputLengths[p], 0);
    from.push_back(inputs != nullptr && inputs[p] != nullptr ? inputs[p]->samples : nullptr);
  }
  for (size_t p = 0; p < outputLengths.size(); ++p) {
    outputLengths[p] = std::max(outputLengths[p], 0);
    to.push_back(outputs != nullptr && outputs[p] != nullptr ? outputs[p]->samples : nullptr);
  }
  return ProcessStandInBlocks(
      effect, 1, {static_cast<int32_t>(from.size()), inputLengths.data(), from.data()},
      {static_cast<int32_t>(to.size()), outputLengths.data(), to.data()}, reserved);
}
bool GetPinName(KVEffect* effect, int32_t index, int32_t direction, char* name) {
  Call call(effect, slot::GetPinName::index);
  call.args().Value(index);
  call.args().Value(direction);
  const bool result = call.Run() != 0;
  TakeWritten(call.reply(), name);
  return result;
}
void SetProperty(KVEffect* effect, int32_t propertyId, void* value, int32_t reserved) {
  Call call(effect, slot::SetProperty::index);
  auto known = call.state().valueSizes.find(propertyId);
  const int32_t size = known != call.state().valueSizes.end() ? known->second : 4;
  call.args().Value(propertyId);
  call.args().Value(reserved);
  call.args().Value(static_cast<uint32_t>(value != nullptr && size > 0 ? size : 0));
  if (value != nullptr && size > 0) call.args().Put(value, static_cast<size_t>(size));
  call.Run();
  // The value as the plug-in left it (a pin format it took comes back marked valid).
  if (value != nullptr) TakeWritten(call.reply(), value);
}
int32_t GetProperty(KVEffect* effect, int32_t propertyId, void* destination) {
  Call call(effect, slot::GetProperty::index);
  auto known = call.state().valueSizes.find(propertyId);
  const int32_t size = known != call.state().valueSizes.end() ? known->second : 0;
  call.args().Value(propertyId);
  call.args().Value(static_cast<uint32_t>(size > 0 ? size : 0));
  if (size > 0) call.args().Put(destination, static_cast<size_t>(size));
  const auto result = static_cast<int32_t>(call.Run());
  TakeWritten(call.reply(), destination);
  return result;
}
int32_t GetPinFormat(KVEffect* effect, int32_t index, int32_t direction, PinFormat* format) {
  int32_t result = 0;
  // Within the pins there are, the format the instance gave is the pin's.
  if (CallWithPinFormat(effect, slot::GetPinFormat::index, index, direction, format, &result))
    StandInOf(effect)->state->pins.SetFormat(direction, index, format);
  return result;
}
void OnFrameLengthChanged(KVEffect* e, int32_t length, int32_t kind) {
  // A new frame length is the new length of the host's stream (kind 1).
  if (kind == 1) StandInOf(e)->state->pins.ChangeFrameLength(length);
  Forwarded<slot::OnFrameLengthChanged>::Call(e, length, kind);
}
int32_t OnPinFormatChange(KVEffect* effect, int32_t direction, int32_t index, PinFormat* format) {
  int32_t result = 0;
  CallWithPinFormat(effect, slot::OnPinFormatChange::index, direction, index, format, &result);
  return result;
}

// Each entry as the slot's own function type first, so that a wrong signature does not
// compile, then as a table entry.
template <typename S>
const void* Entry(typename S::Type function) {
  return reinterpret_cast<const void*>(function);
}

// The slots whose operations are written here: those that move records or buffers, and the
// frame length, which the stand-in's picture of the pins follows. Every other slot's
// arguments are integers, and Forwarded makes its operation.
template <typename S>
constexpr std::nullptr_t kWrittenHere = nullptr;
template <>
constexpr auto kWrittenHere<slot::DeleteSelf> = &DeleteSelf;
template <>
constexpr auto kWrittenHere<slot::GetName> = &GetName;
template <>
constexpr auto kWrittenHere<slot::Process> = &Process;
template <>
constexpr auto kWrittenHere<slot::GetPinName> = &GetPinName;
template <>
constexpr auto kWrittenHere<slot::SetProperty> = &SetProperty;
template <>
constexpr auto kWrittenHere<slot::GetProperty> = &GetProperty;
template <>
constexpr auto kWrittenHere<slot::GetPinFormat> = &GetPinFormat;
template <>
constexpr auto kWrittenHere<slot::OnFrameLengthChanged> = &OnFrameLengthChanged;
template <>
constexpr auto kWrittenHere<slot::OnPinFormatChange> = &OnPinFormatChange;

struct Table {
  Table() {
    slot::ForEach([this]<typename S>() {
      if constexpr (!std::is_same_v<std::remove_const_t<decltype(kWrittenHere<S>)>,
                                    std::nullptr_t>) {
        entries[S::index] = Entry<S>(kWrittenHere<S>);
      } else {
        static_assert(S::integersOnly,
                      "a slot that moves a record or a buffer needs its own "
                      "operation here");
        entries[S::index] = Entry<S>(&Forwarded<S>::Call);
      }
    });
  }
  const void* entries[KV_EFFECT_SLOT_COUNT] = {};
};
const Table kTable;

// Where each pin's blocks lie in the shared blocks: the inputs, then the outputs, each
// pin's run starting on a cache line.
size_t PlaceRuns(int32_t blocks, const int32_t* lengths, int32_t pins, size_t at,
                 std::vector<uint64_t>* offsets) {
  constexpr size_t kLine = 64;
  for (int32_t p = 0; p < pins; ++p) {
    offsets->push_back(at);
    const size_t bytes =
        static_cast<size_t>(blocks) * static_cast<size_t>(lengths[p]) * sizeof(double);
    at += (bytes + kLine - 1) / kLine * kLine;
  }
  return at;
}

}  // namespace

StandIn* NewStandIn(BridgedLibrary::Connection* connection, HostCallback callback,
                    uintptr_t hostData, uintptr_t hostContext, int32_t inputPins,
                    int32_t outputPins) {
  auto* standIn = new StandIn{};
  standIn->base.table = kTable.entries;
  standIn->base.m_hostCallback = callback;
  standIn->base.m_hostData = hostData;
  standIn->base.m_hostContext = hostContext;
  // The frame length is the host's, unknown until the instance asks for it: no samples yet.
  standIn->state = new StandInState();
  standIn->state->connection = connection;
  standIn->state->pins = PinPicture(0);
  standIn->state->pins.SetCount(PIN_INPUT, inputPins);
  standIn->state->pins.SetCount(PIN_OUTPUT, outputPins);
  return standIn;
}

void ReleaseStandIn(StandIn* standIn) {
  delete standIn->state;
  delete standIn;
}

void FollowMessage(PinPicture& pins, int32_t message, int32_t param1, int32_t result,
                   const PinFormat* sent) {
  if (message == HOST_GET_SETTING && param1 == SETTING_FRAME_LENGTH) pins.ChangeFrameLength(result);
  // What the instance tells of its pins holds whatever the host answered.
  else if (PinPicture::Tells(message))
    pins.Keep(message, param1, reinterpret_cast<intptr_t>(sent));
}

void KeepValueSize(StandInState& state, const PropertyDescriptor& descriptor) {
  state.valueSizes[descriptor.propertyId] = descriptor.valueSize;
}

int32_t* KeepChoiceValue(StandInState& state, int32_t value) {
  state.cells.push_back(value);
  return &state.cells.back();
}

int32_t ProcessStandInBlocks(KVEffect* effect, int32_t blocks, BlockRun<const double> inputs,
                             BlockRun<double> outputs, int32_t reserved) {
  StandInState& state = *StandInOf(effect)->state;
  if (blocks <= 0) return 0;
  std::vector<uint64_t> inputAt, outputAt;
  const size_t inputEnd = PlaceRuns(blocks, inputs.lengths, inputs.pins, 0, &inputAt);
  const size_t end = PlaceRuns(blocks, outputs.lengths, outputs.pins, inputEnd, &outputAt);
  uint8_t* shared = state.connection->TakeSharedBlocks(end);
  if (shared == nullptr) return 0;

  Writer frame(bridge::FRAME_PROCESS_BLOCKS);
  frame.Value(state.remote);
  frame.Value(reserved);
  frame.Value(static_cast<uint32_t>(blocks));
  size_t samples = 0;
  frame.Value(static_cast<uint32_t>(inputs.pins));
  for (int32_t p = 0; p < inputs.pins; ++p) {
    const size_t count = static_cast<size_t>(blocks) * static_cast<size_t>(inputs.lengths[p]);
    auto* run = reinterpret_cast<double*>(shared + inputAt[static_cast<size_t>(p)]);
    if (inputs.samples[p] != nullptr)
      std::memcpy(run, inputs.samples[p], count * sizeof(double));
    else
      std::fill_n(run, count, 0.0);
    frame.Value(static_cast<uint32_t>(inputs.lengths[p]));
    frame.Value(inputAt[static_cast<size_t>(p)]);
    samples += count;
  }
  frame.Value(static_cast<uint32_t>(outputs.pins));
  for (int32_t p = 0; p < outputs.pins; ++p) {
    frame.Value(static_cast<uint32_t>(outputs.lengths[p]));
    frame.Value(outputAt[static_cast<size_t>(p)]);
    samples += static_cast<size_t>(blocks) * static_cast<size_t>(outputs.lengths[p]);
  }
  const std::vector<uint8_t> answer =
      state.connection->Ask(frame, bridge::FRAME_RETURN, "Process", samples);
  state.connection->GiveBackSharedBlocks();
  // A plug-in that failed in the middle leaves the caller's blocks as they were.
  if (answer.empty()) return 0;
  Reader in(answer);
  const auto done = static_cast<int32_t>(in.Value<int64_t>());
  for (int32_t p = 0; p < outputs.pins; ++p) {
    if (outputs.samples[p] == nullptr) continue;
    const size_t count = static_cast<size_t>(blocks) * static_cast<size_t>(outputs.lengths[p]);
    std::memcpy(outputs.samples[p], shared + outputAt[static_cast<size_t>(p)],
                count * sizeof(double));
  }
  return done;
}
