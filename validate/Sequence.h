// Protocol sequences: a stream of bytes decoded into host operations, and a runner that
// applies them to one instance and judges every step. The random-sequence check feeds it
// bytes from a seeded generator, the fuzzer feeds it its own input; the same bytes always
// give the same operations.
//
// The operations mix property changes with named and with out-of-range values, handshakes
// of any type and length (zero, negative, huge), frame-length and sampling-rate changes,
// Start and Stop, reads, and Process with exactly the blocks announced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "validate/Session.h"
#include "watch/HeapWatch.h"

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The next byte; 0 once a finite source is exhausted.
  virtual uint8_t Next() = 0;
  virtual bool exhausted() const = 0;
  int32_t NextInt32();
};

// Bytes of a seeded generator, without end.
class SeededBytes final : public ByteSource {
 public:
  explicit SeededBytes(uint64_t seed) : m_state(seed) {}
  uint8_t Next() override;
  bool exhausted() const override { return false; }

 private:
  uint64_t m_state;
  uint64_t m_word = 0;
  int m_left = 0;
};

// The bytes of a buffer, once.
class BufferBytes final : public ByteSource {
 public:
  BufferBytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  uint8_t Next() override { return m_offset < m_size ? m_data[m_offset++] : 0; }
  bool exhausted() const override { return m_offset >= m_size; }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_offset = 0;
};

enum class OperationKind {
  SET_PROPERTY,    // property `id` to `value` (a named value or any other)
  SET_PIN_FORMAT,  // pin-format property `id` to a record of `length` and `type`
  OFFER_OUTPUT,    // handshake: output pin `pin` offered `length` and `type`
  OFFER_INPUT,     // handshake in the input direction, which plug-ins may ignore
  FRAME_LENGTH,    // the host's frame length becomes `length`
  SAMPLE_RATE,     // the host's sampling rate becomes `value`
  START_OR_STOP,   // Start when stopped, Stop when started
  PROCESS,         // one block, when started
  READ,            // GetProperty of `id`, GetPinFormat and GetPinName of `pin`
  PIN_COUNT,       // the host asks for `value` input or output pins
  RECREATE,        // destroy the instance and make a new one
};

struct Operation {
  OperationKind kind;
  int32_t id = 0;
  int32_t value = 0;
  int32_t length = 0;
  int32_t type = 0;
  int32_t pin = 0;
  std::string Describe() const;
};

// Decodes one operation; `properties` are the instance's, from which ids and their named
// values are drawn (most of the time).
Operation Decode(ByteSource& bytes, const std::vector<Property>& properties);

// Applies operations to an instance of `library` and judges each step: no protocol breach
// in the messages, every Process in bounds with inputs unchanged and whole blocks written,
// finite, no heap calls, reads within the announced sizes, texts terminated, and, after
// every processed block, the announced input pins agreeing with what GetPinFormat reads.
class SequenceRunner {
 public:
  explicit SequenceRunner(const PluginLibrary& library);
  // Applies `op`; returns false with the breach in `why`.
  bool Apply(const Operation& op, std::string* why);
  const std::vector<Property>& properties() const;
  // Destroys the instance and makes a new one, as a sequence of its own would start.
  void Restart() { Create(); }
  int64_t processedBlocks() const { return m_processedBlocks; }

  // Blocks larger than this, in samples over every pin, are not given to Process.
  static constexpr int64_t kMaxSamples = int64_t{1} << 17;

 private:
  void Create();
  bool Judge(std::string* why);

  const PluginLibrary& m_library;
  HeapWatch m_watch;
  std::unique_ptr<Session> m_session;
  uint64_t m_block = 0;
  int64_t m_processedBlocks = 0;
};
