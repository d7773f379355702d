// The wire between the generic host and the bridge, the small Windows program that loads a
// plug-in DLL under Wine and serves the host's operations on it. Both sides include this
// header: the host (natively, 64-bit) and the bridge (32-bit Windows).
//
// Frames go over a pair of pipes, one request at a time (the host's end is
// host/bridge/BridgeProcess.h, the bridge's the Channel below). The host sends LOAD_EFFECT,
// DEF_PROPS, CALL, MAP_BLOCKS, PROCESS_BLOCKS or QUIT and waits for RETURN. The samples of
// Process do not go through the pipe: they lie in a file that both sides map (MAP_BLOCKS),
// as many blocks at once as the host has queued (PROCESS_BLOCKS; Process by slot is one). While it
// waits, the bridge may send MESSAGE frames (the plug-in calling the host back), each answered by
// one ANSWER; the host may itself call the instance again while it handles a message, so either
// side serves the other's requests while it waits for its own answer.
//
// Every integer is sent little-endian as its fixed-width type, records that carry no
// address (PinFormat, SwitchLabels) as their bytes, and records with addresses field by
// field, their addresses replaced by what they point to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "abi/Exports.h"  // EFFECT_NAME_BYTES, DEF_PROPS_RECORD_BYTES
#include "abi/KVEffect.h"

namespace bridge {

enum FrameKind : uint32_t {
  FRAME_READY = 1,        // bridge → host once at start: int32 ok, text why when not
  FRAME_LOAD_EFFECT = 2,  // host → bridge: nothing; RETURN: uint32 instance (0: none), base members
  FRAME_DEF_PROPS = 3,  // host → bridge: uint8 has record, 20 record bytes; RETURN: see DefProps
  FRAME_CALL = 4,       // host → bridge: uint32 instance, int32 slot, the slot's arguments
  FRAME_RETURN = 5,     // bridge → host: int64 result, then what the operation wrote
  FRAME_MESSAGE = 6,    // bridge → host: uint32 instance, int32 message, int32 param1, param2
  FRAME_ANSWER = 7,     // host → bridge: int32 result, then the record as the host left it
  FRAME_QUIT = 8,       // host → bridge: no answer; the bridge releases the library and exits
  FRAME_CRASHED = 9,    // bridge → host, in place of any answer: text what happened; then it ends
  // host → bridge: text the Windows name of a file, uint64 its size; the bridge maps it in
  // place of the one before as the shared blocks. RETURN: int64 1 once mapped; 0 if not,
  // then text what Windows answered.
  FRAME_MAP_BLOCKS = 10,
  // host → bridge: uint32 instance, int32 reserved, uint32 blocks; then for the inputs and
  // again for the outputs: uint32 pins, and per pin uint32 length and uint64 the offset of
  // its first block in the shared blocks, each next block right after it. The bridge calls
  // Process once per block, the pins pointing into the shared blocks. RETURN: int64 the
  // blocks for which Process answered non-zero.
  FRAME_PROCESS_BLOCKS = 11,
};

// The bridge's exit status when its pipe to the host failed while the host was still there:
// Wine fails a read or write that a signal (or a fault) interrupts, so that is what happened.
// Its error stream says which Windows error the call gave.
inline constexpr int BRIDGE_EXIT_INTERRUPTED = 3;

// The largest text an operation writes into a buffer whose size the call does not give
// (a pin name, a property read before the instance described it).
inline constexpr size_t UNSIZED_BUFFER_BYTES = 1024;

// What param2 of a host message carries, and so how it crosses.
enum class Param2 {
  VALUE,                // a number
  PIN_FORMAT,           // a 60-byte PinFormat, the host may fill it (messages 8 and 9)
  PROPERTY_DESCRIPTOR,  // a PropertyDescriptor with its choice record
};
inline Param2 Param2Of(int32_t message) {
  switch (message) {
    case HOST_SET_INPUT_PIN_FORMAT:
    case HOST_SET_OUTPUT_PIN_FORMAT:
    case HOST_GET_INPUT_PIN_FORMAT:
    case HOST_GET_OUTPUT_PIN_FORMAT:
      return Param2::PIN_FORMAT;
    case HOST_ADD_PROPERTY:
      return Param2::PROPERTY_DESCRIPTOR;
    default:
      return Param2::VALUE;
  }
}

// A frame being built: kind and size first, then what Put appends.
class Writer {
 public:
  explicit Writer(FrameKind kind) : m_bytes(8, 0) { std::memcpy(m_bytes.data(), &kind, 4); }
  void Put(const void* data, size_t size) {
    if (size == 0) return;
    const size_t at = m_bytes.size();
    m_bytes.resize(at + size);
    std::memcpy(m_bytes.data() + at, data, size);
  }
  template <typename T>
  void Value(T value) {
    Put(&value, sizeof value);
  }
  // Overwrites a value written before, at `offset` bytes into the payload.
  template <typename T>
  void Patch(size_t offset, T value) {
    std::memcpy(m_bytes.data() + 8 + offset, &value, sizeof value);
  }
  void Text(const std::string& text) {
    Value(static_cast<uint32_t>(text.size()));
    Put(text.data(), text.size());
  }
  // The whole frame, its size filled in.
  const std::vector<uint8_t>& Finish() {
    const auto size = static_cast<uint32_t>(m_bytes.size() - 8);
    std::memcpy(m_bytes.data() + 4, &size, 4);
    return m_bytes;
  }

 private:
  std::vector<uint8_t> m_bytes;
};

// Reads a frame's payload in the order it was written; past the end it yields zeros and
// ok() turns false.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : m_at(data), m_end(data + size) {}
  explicit Reader(const std::vector<uint8_t>& payload) : Reader(payload.data(), payload.size()) {}
  void Get(void* data, size_t size) {
    if (static_cast<size_t>(m_end - m_at) < size) {
      std::memset(data, 0, size);
      m_at = m_end;
      m_ok = false;
      return;
    }
    std::memcpy(data, m_at, size);
    m_at += size;
  }
  template <typename T>
  T Value() {
    T value;
    Get(&value, sizeof value);
    return value;
  }
  std::string Text() {
    const uint32_t size = Value<uint32_t>();
    if (static_cast<size_t>(m_end - m_at) < size) {
      m_ok = false;
      return {};
    }
    std::string text(reinterpret_cast<const char*>(m_at), size);
    m_at += size;
    return text;
  }
  bool ok() const { return m_ok; }

 private:
  const uint8_t* m_at;
  const uint8_t* m_end;
  bool m_ok = true;
};

#if defined(_WIN32)
// The bridge's end of the pipe pair: its standard input and output.
class Channel {
 public:
  Channel(intptr_t input, intptr_t output) : m_input(input), m_output(output) {}
  // False once the pipe is broken: the host is gone, or (failure() non-zero) a read or write
  // failed otherwise, as when a signal reaches the bridge's process inside the call.
  bool Send(Writer& frame);
  bool Receive(FrameKind* kind, std::vector<uint8_t>* payload);
  // The Windows error of a read or write that failed while the host was still there; 0 when
  // none did.
  unsigned long failure() const { return m_failure; }

 private:
  // Reads `size` bytes into `data` from the host, or writes them to it.
  bool Move(bool write, void* data, size_t size);
  void Broken(unsigned long error);
  intptr_t m_input;
  intptr_t m_output;
  bool m_broken = false;
  unsigned long m_failure = 0;
};
#endif

// A property descriptor as it crosses: the descriptor's own fields and its choice record,
// each choice entry's value cell replaced by the value it held.
void PutDescriptor(Writer& out, const PropertyDescriptor& descriptor);

// The descriptor rebuilt on the receiving side. `cell` gives a lasting home to each choice
// value (the receiver's entries point there, as the sender's pointed into its instance).
class ReceivedDescriptor {
 public:
  template <typename CellStore>
  ReceivedDescriptor(Reader& in, CellStore&& cell) {
    Read(in);
    for (size_t i = 0; i < m_values.size(); ++i) m_entries[i].value = cell(m_values[i]);
    Link();
  }
  ReceivedDescriptor(const ReceivedDescriptor&) = delete;
  ReceivedDescriptor& operator=(const ReceivedDescriptor&) = delete;
  const PropertyDescriptor& descriptor() const { return m_descriptor; }

 private:
  void Read(Reader& in);
  void Link();
  PropertyDescriptor m_descriptor{};
  int32_t m_choiceKind = 0;
  ChoiceList m_list{};
  std::vector<ChoiceEntry> m_entries;
  std::vector<int32_t> m_values;
  SwitchLabels m_labels{};
  int32_t m_unknownKind = 0;
};

}  // namespace bridge
