/*
 * Turns bytes into host operations and plays them on one plug-in instance. Decode spends a first
 * byte on the kind of step and further bytes on its arguments, taken from tables of ordinary and
 * extreme values or from the properties the instance registered. SequenceRunner::Apply makes the
 * matching call, checks what that step returns, and normally ends in Judge, which collects the
 * protocol problems the session noted meanwhile. Since ids come from the property list, a byte
 * stream repeats its operations when it is decoded against the same list.
 */
#include "validate/Sequence.h"

#include <climits>
#include <cstring>
#include <memory>

#include "validate/Settings.h"

namespace {

// Lengths and rates a host might give, and some no host should.
constexpr int32_t kLengths[] = {0,    -1,   -1024, 1,       2,       16,      48,      64,
                                256,  1000, 1024,  4096,    16384,   65536,   1 << 20, 1 << 28,
                                1023, 3,    512,   INT_MAX, INT_MIN, 1 << 30, 128,     2048};
constexpr int32_t kRates[] = {8000, 22050, 44100, 48000, 96000, 192000, 0, -1, 1, INT_MAX, INT_MIN};
constexpr int32_t kTypes[] = {PinPicture::kStreamType, 0x41, 0, -1, 1, 0x40, 0x102, INT_MIN};
// Shared by property ids, property values, pin numbers and pin counts, so a change here shifts all
// of those draws.
constexpr int32_t kOddValues[] = {-1, 0, 1, 2, 9, 255, 256, INT_MIN, INT_MAX, 1 << 30, -1000};

// Spends one byte, so a table must stay within 256 entries for all of them to be reachable. The
// remainder favours early entries slightly: of the 24 lengths, the first 16 answer to 11 byte
// values and the last 8 to 10.
template <typename T, size_t N>
T Pick(ByteSource& bytes, const T (&table)[N]) {
  return table[bytes.Next() % N];
}

// An id drawn from the instance's own properties, or now and then any id.
const Property* PickProperty(ByteSource& bytes, const std::vector<Property>& properties) {
  // An empty list costs no byte and keeps the remainder below from dividing by zero.
  if (properties.empty()) return nullptr;
  return &properties[bytes.Next() % properties.size()];
}

}  // namespace

// Most significant byte first: 0, 0, 1, 2 give 258. A finite source that runs out midway is padded
// with zeros, so a lone last byte 0x80 gives INT_MIN.
int32_t ByteSource::NextInt32() {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | Next();
  return static_cast<int32_t>(v);
}

// One generator word serves eight calls, lowest byte first.
uint8_t SeededBytes::Next() {
  if (m_left == 0) {
    m_word = SplitMix(m_state);
    m_left = 8;
  }
  const auto b = static_cast<uint8_t>(m_word);
  m_word >>= 8;
  --m_left;
  return b;
}

// The number of bytes spent depends on the step drawn; Process takes just one. An exhausted source
// yields 0 and therefore Process again and again, so a loop over a finite source has to ask
// exhausted() to end.
Operation Decode(ByteSource& bytes, const std::vector<Property>& properties) {
  Operation op{OperationKind::PROCESS};
  const uint8_t pick = bytes.Next();
  // Process half of the time: the sequence is about what the other steps do to it.
  if (pick < 128) return op;
  // Here `pick` is 128 to 255. Remainders 8 to 11 and 0 to 3 come up 11 times in that range, 4 to
  // 7 ten times.
  switch (pick % 12) {
    case 0:
    case 1: {
      op.kind = OperationKind::SET_PROPERTY;
      const Property* p = PickProperty(bytes, properties);
      const uint8_t how = bytes.Next();
      // `how` splits the draws: below 16 an odd id with any value, up to 175 a named choice or a
      // switch state, up to 207 a small number, up to 239 an odd value, and from 240 any 32 bits.
      // An integer without choices gets small numbers from 16 to 207.
      if (p == nullptr || how < 16) {
        op.id = Pick(bytes, kOddValues);
        op.value = bytes.NextInt32();
        return op;
      }
      op.id = p->descriptor.propertyId;
      if (p->descriptor.valueKind == VALUE_PIN_FORMAT) {
        op.kind = OperationKind::SET_PIN_FORMAT;
        op.length = Pick(bytes, kLengths);
        op.type = Pick(bytes, kTypes);
      } else if (how < 176 && !p->choices.empty()) {
        op.value = p->choices[bytes.Next() % p->choices.size()];
      } else if (how < 176 && p->descriptor.valueKind == VALUE_SWITCH) {
        op.value = bytes.Next() & 1;
      } else if (how < 208) {
        op.value = bytes.Next() % 17;  // small numbers: where a plain integer's range lies
      } else {
        op.value = how < 240 ? Pick(bytes, kOddValues) : bytes.NextInt32();
      }
      return op;
    }
    case 2:
    case 3:
      op.kind = OperationKind::OFFER_OUTPUT;
      op.pin = bytes.Next() < 240 ? 0 : Pick(bytes, kOddValues);
      op.length = Pick(bytes, kLengths);
      op.type = Pick(bytes, kTypes);
      return op;
    case 4:
      op.kind = OperationKind::OFFER_INPUT;
      // Pins 0 to 3 are offered whether or not the instance has them.
      op.pin = bytes.Next() % 4;
      op.length = Pick(bytes, kLengths);
      op.type = Pick(bytes, kTypes);
      return op;
    case 5:
    case 6:
      op.kind = OperationKind::FRAME_LENGTH;
      op.length = Pick(bytes, kLengths);
      return op;
    case 7:
      op.kind = OperationKind::SAMPLE_RATE;
      op.value = Pick(bytes, kRates);
      return op;
    case 8:
    case 9:
      op.kind = OperationKind::START_OR_STOP;
      return op;
    case 10: {
      op.kind = OperationKind::READ;
      const Property* p = PickProperty(bytes, properties);
      op.id = p != nullptr ? p->descriptor.propertyId : 0;
      op.pin = bytes.Next() % 8;
      return op;
    }
    default:
      // Remainder 11 alone gets here. One time in eight it replaces the instance, which discards
      // the state built up so far; otherwise it asks for a pin count.
      if (bytes.Next() < 32) {
        op.kind = OperationKind::RECREATE;
        return op;
      }
      op.kind = OperationKind::PIN_COUNT;
      op.pin = bytes.Next() & 1;  // 0 input, 1 output
      op.value = Pick(bytes, kOddValues);
      return op;
  }
}

// Shows the operation as decoded, not as delivered: a value of 256 for a switch is printed as 256,
// though Apply narrows it to the byte 0.
std::string Operation::Describe() const {
  const std::string l = std::to_string(length), t = std::to_string(type);
  switch (kind) {
    case OperationKind::SET_PROPERTY:
      return "SetProperty(" + std::to_string(id) + ", " + std::to_string(value) + ")";
    case OperationKind::SET_PIN_FORMAT:
      return "SetProperty(" + std::to_string(id) + ", pin format of " + l + " samples, type " + t +
             ")";
    case OperationKind::OFFER_OUTPUT:
      return "offer output pin " + std::to_string(pin) + " " + l + " samples, type " + t;
    case OperationKind::OFFER_INPUT:
      return "offer input pin " + std::to_string(pin) + " " + l + " samples, type " + t;
    case OperationKind::FRAME_LENGTH:
      return "frame length " + l;
    case OperationKind::SAMPLE_RATE:
      return "sampling rate " + std::to_string(value);
    case OperationKind::START_OR_STOP:
      return "Start or Stop";
    case OperationKind::PROCESS:
      return "Process";
    case OperationKind::READ:
      return "read property " + std::to_string(id) + " and pin " + std::to_string(pin);
    case OperationKind::PIN_COUNT:
      return std::string("ask for ") + std::to_string(value) + (pin == 0 ? " input" : " output") +
             " pins";
    case OperationKind::RECREATE:
      return "destroy and make a new instance";
  }
  return "?";
}

SequenceRunner::SequenceRunner(const PluginLibrary& library)
    : m_library(library), m_watch(library) {
  Create();
}

void SequenceRunner::Create() {
  // Destroying the old session first keeps two instances from existing at once; the assignment
  // below would otherwise make the new one before releasing the old.
  m_session.reset();
  m_session = std::make_unique<Session>(m_library, 1024, 48000);
  if (m_session->created()) m_session->RegisterProperties();
}

// The list belongs to the current session and dies with it, so fetch it again after RECREATE or
// Restart.
const std::vector<Property>& SequenceRunner::properties() const { return m_session->properties(); }

// Reports the first problem and drops the rest of the batch, so that none is charged to a later
// step.
bool SequenceRunner::Judge(std::string* why) {
  std::vector<std::string> problems = m_session->TakeProblems();
  if (problems.empty()) return true;
  *why = problems.front();
  return false;
}

bool SequenceRunner::Apply(const Operation& op, std::string* why) {
  // A load that failed in Create is reported here, at the next step.
  if (!m_session->created()) {
    *why = "LoadEffect gave no instance";
    return false;
  }
  Session& s = *m_session;
  const EffectHandle& h = s.effect();
  switch (op.kind) {
    case OperationKind::SET_PROPERTY: {
      // An odd id can still match a real property, so the width written follows the descriptor,
      // not the way the id was drawn.
      const Property* p = s.Find(op.id);
      if (p != nullptr && p->descriptor.valueKind == VALUE_SWITCH) {
        s.SetByte(op.id, static_cast<uint8_t>(op.value));
      } else if (p != nullptr && p->descriptor.valueKind == VALUE_INT) {
        s.SetInt(op.id, op.value);
      } else {
        // An id without a descriptor, or a text: a buffer as large as any value.
        uint8_t value[sizeof(PinFormat) + 4] = {};
        std::memcpy(value, &op.value, sizeof op.value);
        s.SetProperty(op.id, value);
      }
      break;
    }
    case OperationKind::SET_PIN_FORMAT: {
      PinFormat format{};
      format.type = op.type;
      format.valid = 1;
      format.blockLength = op.length;
      format.bufferLength = op.length;
      s.SetProperty(op.id, &format);
      break;
    }
    case OperationKind::OFFER_OUTPUT:
      s.OfferOutput(op.pin, op.length, op.type);
      break;
    case OperationKind::OFFER_INPUT: {
      PinFormat offer{};
      offer.type = op.type;
      offer.blockLength = op.length;
      offer.bufferLength = op.length;
      // Goes straight to the handle; messages the plug-in sends in reply still reach the session,
      // where Judge finds their problems.
      h.Call<slot::OnPinFormatChange>(PIN_INPUT, op.pin, &offer);
      break;
    }
    case OperationKind::FRAME_LENGTH:
      s.ChangeFrameLength(op.length);
      break;
    case OperationKind::SAMPLE_RATE:
      s.ChangeSampleRate(op.value);
      break;
    case OperationKind::START_OR_STOP:
      if (s.started())
        s.Stop();
      else
        s.Start();
      break;
    case OperationKind::PROCESS: {
      if (!s.started()) break;
      // The running block number is the noise seed, so successive blocks carry different signals.
      const ProcessOutcome o =
          s.Process(++m_block, m_watch.available() ? &m_watch : nullptr, kMaxSamples);
      // Pins that add up to more than kMaxSamples, or a negative length, leave Process uncalled,
      // and the step goes on to Judge uncounted.
      if (!o.called) break;
      if (!Clean(o, why)) return false;
      if (o.heapCalls.total() != 0) {
        *why = std::to_string(o.heapCalls.total()) + " heap call(s) during Process";
        return false;
      }
      if (o.writtenSamples == 0) break;
      ++m_processedBlocks;
      // A processed block means the instance stands by the pins it announced.
      for (size_t p = 0; p < s.inputLengths().size(); ++p) {
        // Zeroed for each pin, so a call that fills in nothing reads as length 0 and disagrees
        // with any other announced length.
        PinFormat format{};
        h.Call<slot::GetPinFormat>(static_cast<int32_t>(p), PIN_INPUT, &format);
        if (format.blockLength != s.inputLengths()[p]) {
          *why = "input pin " + std::to_string(p) + " was announced with " +
                 std::to_string(s.inputLengths()[p]) + " samples, GetPinFormat reads " +
                 std::to_string(format.blockLength);
          return false;
        }
      }
      break;
    }
    case OperationKind::READ: {
      int32_t overrun = 0;
      const std::vector<uint8_t> bytes = s.GetProperty(op.id, &overrun);
      const Property* p = s.Find(op.id);
      if (overrun != 0) {
        *why = "property " + std::to_string(op.id) + " written " + std::to_string(overrun) +
               " byte(s) past its size";
        return false;
      }
      if (p != nullptr && p->descriptor.valueKind == VALUE_TEXT &&
          std::memchr(bytes.data(), 0, bytes.size()) == nullptr) {
        *why = "property " + std::to_string(op.id) + ": a text without its terminator";
        return false;
      }
      PinFormat format{};
      char name[LABEL_BYTES];
      std::memset(name, 0x7f, sizeof name);
      // Pins 0 to 7 are asked for, existing or not. The answers are not compared; the step is
      // judged by the messages sent meanwhile.
      h.Call<slot::GetPinFormat>(op.pin, PIN_INPUT, &format);
      h.Call<slot::GetPinName>(op.pin, PIN_INPUT, name);
      break;
    }
    case OperationKind::PIN_COUNT:
      if (op.pin == 0)
        h.Call<slot::OnInputPinCountRequest>(op.value, 0);
      else
        h.Call<slot::OnOutputPinCountRequest>(op.value, 0);
      break;
    case OperationKind::RECREATE:
      // `s` and `h` refer to the destroyed session from here on; nothing after this may use them.
      Create();
      break;
  }
  return Judge(why);
}
