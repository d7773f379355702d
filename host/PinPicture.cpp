/*
 * Pins live in two vectors of formats, one per direction, and a direction's count is its vector's
 * size. Follow takes a callback message and hands announcements to Keep, which passes them to
 * SetCount or SetFormat; requests are answered from the same vectors, the stream settings and
 * inputStream. Describe overwrites both vectors, so it has to run before the announcements that
 * should last. A refused announcement comes back as text and leaves the picture as it was.
 */
#include "host/PinPicture.h"

#include "host/PluginLibrary.h"  // HOST_MAX_PINS

namespace {

const char* Named(int32_t direction) { return direction == PIN_INPUT ? "input" : "output"; }

bool IsDirection(int32_t direction) { return direction == PIN_INPUT || direction == PIN_OUTPUT; }

// Describe has no way to report a breach, so a count out of range is bent into it: -3 becomes 0
// and 5000 becomes 4096.
int32_t Clamped(int32_t count) {
  return count < 0 ? 0 : count > HOST_MAX_PINS ? HOST_MAX_PINS : count;
}

}  // namespace

PinPicture::PinPicture(int32_t frameLength, int32_t sampleRate)
    : inputStream(StreamFormat(frameLength)),
      m_frameLength(frameLength),
      m_sampleRate(sampleRate),
      m_outputs{StreamFormat(frameLength)} {}

PinFormat PinPicture::StreamFormat(int32_t blockLength) {
  PinFormat format{};
  format.type = kStreamType;
  format.valid = 1;
  format.blockLength = blockLength;
  format.bufferLength = blockLength;
  return format;
}

void PinPicture::ChangeFrameLength(int32_t length) {
  // Without this return, an output pin 0 announced at 512 would be put back to 1024 by a host that
  // repeats its current 1024.
  if (length == m_frameLength) return;
  m_frameLength = length;
  inputStream.blockLength = inputStream.bufferLength = length;
  if (!m_outputs.empty()) m_outputs[0].blockLength = m_outputs[0].bufferLength = length;
}

// Anything but PIN_INPUT selects the outputs, so callers must rule out an unknown direction first.
std::vector<PinFormat>& PinPicture::Pins(int32_t direction) {
  return direction == PIN_INPUT ? m_inputs : m_outputs;
}

const std::vector<PinFormat>& PinPicture::Pins(int32_t direction) const {
  return direction == PIN_INPUT ? m_inputs : m_outputs;
}

int32_t PinPicture::Count(int32_t direction) const {
  return IsDirection(direction) ? static_cast<int32_t>(Pins(direction).size()) : 0;
}

PinFormat PinPicture::Format(int32_t direction, int32_t pin) const {
  // An unknown direction counts 0 pins, so this test refuses it too, before Pins could take it for
  // the outputs.
  if (pin < 0 || pin >= Count(direction)) return PinFormat{};
  return Pins(direction)[static_cast<size_t>(pin)];
}

int32_t PinPicture::BlockLength(int32_t direction, int32_t pin) const {
  return Format(direction, pin).blockLength;
}

std::vector<int32_t> PinPicture::BlockLengths(int32_t direction) const {
  std::vector<int32_t> lengths;
  for (int32_t p = 0; p < Count(direction); ++p) lengths.push_back(BlockLength(direction, p));
  return lengths;
}

void PinPicture::Describe(const EffectHandle& effect, DefPropsFunction defProps) {
  char name[EFFECT_NAME_BYTES + 4] = {};
  int32_t value = 0;
  // Zeroed so that a count the library leaves unwritten reads as no pins. The record's offsets are
  // in bytes, hence the divisions below.
  int32_t record[DEF_PROPS_RECORD_BYTES / sizeof(int32_t)] = {};
  defProps(name, &value, record);
  m_inputs.assign(static_cast<size_t>(Clamped(record[DEF_PROPS_INPUT_PINS / sizeof(int32_t)])),
                  PinFormat{});
  m_outputs.assign(static_cast<size_t>(Clamped(record[DEF_PROPS_OUTPUT_PINS / sizeof(int32_t)])),
                   StreamFormat(m_frameLength));
  // Both vectors have their final size by now, so GetPinFormat can write straight into the
  // elements. Its result is ignored: fields it leaves alone keep the default.
  for (int32_t direction : {PIN_INPUT, PIN_OUTPUT}) {
    std::vector<PinFormat>& pins = Pins(direction);
    for (size_t p = 0; p < pins.size(); ++p)
      effect.Call<slot::GetPinFormat>(static_cast<int32_t>(p), direction, &pins[p]);
  }
}

std::string PinPicture::SetCount(int32_t direction, int32_t count) {
  if (!IsDirection(direction)) return "pins announced in direction " + std::to_string(direction);
  if (count < 0 || count > HOST_MAX_PINS)
    return "announced " + std::to_string(count) + " " + Named(direction) + " pins";
  // The fill value reaches new pins only: going from 1 output to 3 keeps pin 0 and adds two at the
  // current frame length.
  Pins(direction).resize(static_cast<size_t>(count),
                         direction == PIN_INPUT ? PinFormat{} : StreamFormat(m_frameLength));
  return {};
}

std::string PinPicture::SetFormat(int32_t direction, int32_t pin, const PinFormat* format) {
  if (!IsDirection(direction)) return "a pin format sent in direction " + std::to_string(direction);
  if (format == nullptr) return std::string(Named(direction)) + " pin format sent without a record";
  // The count has to be announced before the formats: with 2 pins, indexes 0 and 1 pass and 2 is
  // refused.
  if (pin < 0 || pin >= Count(direction))
    return std::string(Named(direction)) + " pin format for pin " + std::to_string(pin) + " of " +
           std::to_string(Count(direction)) + " announced";
  Pins(direction)[static_cast<size_t>(pin)] = *format;
  return {};
}

bool PinPicture::Tells(int32_t message) {
  switch (message) {
    case HOST_SET_INPUT_PIN_COUNT:
    case HOST_SET_OUTPUT_PIN_COUNT:
    case HOST_SET_INPUT_PIN_FORMAT:
    case HOST_SET_OUTPUT_PIN_FORMAT:
      return true;
    default:
      return false;
  }
}

// param1 is a count or a pin index, and param2 matters to the format messages only. A message
// added here belongs in Tells and Follow too.
std::string PinPicture::Keep(int32_t message, int32_t param1, intptr_t param2) {
  const auto* format = reinterpret_cast<const PinFormat*>(param2);
  switch (message) {
    case HOST_SET_INPUT_PIN_COUNT:
      return SetCount(PIN_INPUT, param1);
    case HOST_SET_OUTPUT_PIN_COUNT:
      return SetCount(PIN_OUTPUT, param1);
    case HOST_SET_INPUT_PIN_FORMAT:
      return SetFormat(PIN_INPUT, param1, format);
    case HOST_SET_OUTPUT_PIN_FORMAT:
      return SetFormat(PIN_OUTPUT, param1, format);
    default:
      return {};
  }
}

bool PinPicture::Answers(int32_t message) {
  switch (message) {
    case HOST_GET_SETTING:
    case HOST_GET_INPUT_PIN_FORMAT:
    case HOST_GET_OUTPUT_PIN_FORMAT:
    case HOST_KEEP_INPUT_PINS:
    case HOST_KEEP_OUTPUT_PINS:
      return true;
    default:
      return Tells(message);
  }
}

PinPicture::Answer PinPicture::Follow(int32_t message, int32_t param1, intptr_t param2) {
  auto* format = reinterpret_cast<PinFormat*>(param2);
  Answer answer;
  switch (message) {
    case HOST_GET_SETTING:
      answer.result = param1 == SETTING_FRAME_LENGTH  ? m_frameLength
                      : param1 == SETTING_SAMPLE_RATE ? m_sampleRate
                                                      : 0;
      break;
    case HOST_SET_INPUT_PIN_COUNT:
    case HOST_SET_OUTPUT_PIN_COUNT:
      answer.problem = Keep(message, param1, param2);
      // A refused count answers 0 whatever the setting; an accepted one stays stored even when
      // pinRequestAnswer is 0.
      answer.result = answer.problem.empty() ? pinRequestAnswer : 0;
      break;
    case HOST_KEEP_INPUT_PINS:
    case HOST_KEEP_OUTPUT_PINS:
      answer.result = pinRequestAnswer;
      break;
    case HOST_SET_INPUT_PIN_FORMAT:
    case HOST_SET_OUTPUT_PIN_FORMAT:
      answer.problem = Keep(message, param1, param2);
      break;
    case HOST_GET_INPUT_PIN_FORMAT:
      if (format == nullptr) {
        answer.problem = "the input pin format asked for without a record";
        break;
      }
      *format = inputStream;
      break;
    case HOST_GET_OUTPUT_PIN_FORMAT:
      if (format == nullptr) {
        answer.problem = "the output pin format asked for without a record";
        break;
      }
      *format = param1 >= 0 && param1 < Count(PIN_OUTPUT) ? Format(PIN_OUTPUT, param1)
                                                          : StreamFormat(m_frameLength);
      // Comes last so that it covers the fallback as well. Only the caller's record changes: with
      // a pin kept at 1024 and 512 set here, BlockLength still gives 1024.
      if (reportedOutputLength >= 0)
        format->blockLength = format->bufferLength = reportedOutputLength;
      break;
    default:
      break;
  }
  return answer;
}
