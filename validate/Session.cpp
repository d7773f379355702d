#include "validate/Session.h"

#include <cmath>
#include <cstring>

namespace {

// What the blocks are filled with: quiet NaNs with payloads of their own, so that a stray
// write is seen bit for bit and a stray read turns an output into NaN.
constexpr uint64_t kSentinelBits = 0x7ff8badc0ffee000ull;
constexpr uint64_t kGuardBits = 0x7ff8dead0badf00dull;
constexpr uint8_t kGuardByte = 0xa5;
// The largest text destination a descriptor may ask the host for.
constexpr int32_t kMaxTextSize = 1 << 16;
constexpr int32_t kMaxChoices = 256;

double FromBits(uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

uint64_t ToBits(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

bool Terminated(const char* text, size_t capacity) {
  return std::memchr(text, 0, capacity) != nullptr;
}

// One pin's block with guard samples on both sides.
struct Block {
  int32_t length;
  std::vector<double> storage;
  double* samples() { return storage.data() + Session::kGuardSamples; }
  // The first guard sample that lost its value: negative offsets before the block,
  // offsets >= length after it; INT32_MIN when both guards are intact.
  int32_t BrokenGuard() const {
    for (int32_t i = 0; i < Session::kGuardSamples; ++i) {
      if (ToBits(storage[static_cast<size_t>(Session::kGuardSamples + length + i)]) != kGuardBits)
        return length + i;
    }
    for (int32_t i = Session::kGuardSamples - 1; i >= 0; --i) {
      if (ToBits(storage[static_cast<size_t>(i)]) != kGuardBits) return i - Session::kGuardSamples;
    }
    return INT32_MIN;
  }
};

Block MakeBlock(int32_t length, uint64_t fillBits) {
  Block b{length, std::vector<double>(static_cast<size_t>(length + 2 * Session::kGuardSamples),
                                      FromBits(kGuardBits))};
  for (int32_t i = 0; i < length; ++i) b.samples()[i] = FromBits(fillBits);
  return b;
}

std::string Where(const char* direction, size_t pin, int32_t offset, int32_t length) {
  std::string out = std::string(direction) + " pin " + std::to_string(pin) + ": ";
  if (offset >= length)
    return out + "wrote " + std::to_string(offset - length + 1) + " sample(s) past its " +
           std::to_string(length) + "-sample block";
  return out + "wrote " + std::to_string(-offset) + " sample(s) before its block";
}

}  // namespace

std::string Quoted(const char* text, size_t capacity) {
  std::string out(1, '"');
  out.append(text, strnlen(text, capacity));
  out += '"';
  return out;
}

uint64_t SplitMix(uint64_t& state) {
  uint64_t z = (state += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

std::vector<double> Noise(uint64_t seed, int32_t pin, int32_t length) {
  uint64_t state = seed * 0x100000001b3ull + static_cast<uint64_t>(pin) * 0x9e3779b9ull;
  std::vector<double> out(static_cast<size_t>(length > 0 ? length : 0));
  for (double& x : out) x = static_cast<double>(SplitMix(state) >> 11) * 0x1.0p-52 - 1.0;
  return out;
}

Session::Session(const PluginLibrary& library, int32_t frameLength, int32_t sampleRate,
                 HostAnswers how, uint64_t junkSeed)
    : answers(how), m_frameLength(frameLength), m_sampleRate(sampleRate), m_junk(junkSeed) {
  if (!library.loaded()) return;
  m_effect =
      EffectHandle(library.loadEffect()(&Session::Callback, reinterpret_cast<uintptr_t>(this), 0));
  if (!m_effect) return;
  // The pins the library describes before the instance announces any.
  char name[16] = {};
  int32_t value = 0;
  int32_t counts[8] = {};
  library.defProps()(name, &value, counts);
  auto clampCount = [](int32_t n) { return n < 0 ? 0 : n > HOST_MAX_PINS ? HOST_MAX_PINS : n; };
  m_inputLengths.assign(static_cast<size_t>(clampCount(counts[0])), 0);
  m_outputLengths.assign(static_cast<size_t>(clampCount(counts[1])), m_frameLength);
  for (size_t p = 0; p < m_inputLengths.size(); ++p) {
    PinFormat format{};
    m_effect.Call<slot::GetPinFormat>(static_cast<int32_t>(p), PIN_INPUT, &format);
    m_inputLengths[p] = format.blockLength;
  }
  for (size_t p = 0; p < m_outputLengths.size(); ++p) {
    PinFormat format{};
    m_effect.Call<slot::GetPinFormat>(static_cast<int32_t>(p), PIN_OUTPUT, &format);
    if (format.valid != 0) m_outputLengths[p] = format.blockLength;
  }
}

Session::~Session() {
  if (!m_effect) return;
  if (m_started) Stop();
  m_effect.Call<slot::DeleteSelf>(DELETE_RELEASE_MEMORY);
}

int32_t KV_CDECL Session::Callback(KVEffect* instance, int32_t message, int32_t param1,
                                   intptr_t param2) {
  auto* session = reinterpret_cast<Session*>(instance->m_hostData);
  ++session->m_messageCount;
  if (session->answers == HostAnswers::AS_A_HOST) return session->Answer(message, param1, param2);
  // A host that answers nothing or junk still keeps what the instance tells it.
  switch (message) {
    case HOST_SET_INPUT_PIN_COUNT:
    case HOST_SET_OUTPUT_PIN_COUNT:
    case HOST_SET_INPUT_PIN_FORMAT:
    case HOST_SET_OUTPUT_PIN_FORMAT:
    case HOST_ADD_PROPERTY:
      session->Answer(message, param1, param2);
      break;
    default:
      break;
  }
  return session->answers == HostAnswers::JUNK ? session->AnswerJunk(message, param2) : 0;
}

uint64_t Session::NextJunk() { return SplitMix(m_junk); }

int32_t Session::AnswerJunk(int32_t message, intptr_t param2) {
  if ((message == HOST_GET_INPUT_PIN_FORMAT || message == HOST_GET_OUTPUT_PIN_FORMAT) &&
      param2 != 0) {
    auto* bytes = reinterpret_cast<uint8_t*>(param2);
    for (size_t i = 0; i < sizeof(PinFormat); ++i) bytes[i] = static_cast<uint8_t>(NextJunk());
  }
  static constexpr int32_t kJunk[] = {0, -1, 1, INT32_MIN, INT32_MAX, 3, 1 << 30, -1024};
  const uint64_t r = NextJunk();
  return (r & 1) != 0 ? kJunk[(r >> 1) % 8] : static_cast<int32_t>(r >> 32);
}

int32_t Session::Answer(int32_t message, int32_t param1, intptr_t param2) {
  auto* format = reinterpret_cast<PinFormat*>(param2);
  auto pinIndex = [&](const std::vector<int32_t>& pins, const char* what) -> int32_t {
    if (param1 >= 0 && static_cast<size_t>(param1) < pins.size()) return param1;
    m_problems.push_back(std::string(what) + " format for pin " + std::to_string(param1) + " of " +
                         std::to_string(pins.size()) + " announced");
    return -1;
  };
  auto hostFormat = [&](int32_t length) {
    std::memset(format, 0, sizeof *format);
    format->type = kStreamType;
    format->valid = 1;
    format->blockLength = length;
    format->bufferLength = length;
  };
  switch (message) {
    case HOST_GET_SETTING:
      return param1 == SETTING_FRAME_LENGTH  ? m_frameLength
             : param1 == SETTING_SAMPLE_RATE ? m_sampleRate
                                             : 0;
    case HOST_SET_INPUT_PIN_COUNT:
    case HOST_SET_OUTPUT_PIN_COUNT: {
      if (param1 < 0 || param1 > HOST_MAX_PINS) {
        m_problems.push_back("announced " + std::to_string(param1) + " pins");
        return 0;
      }
      auto& pins = message == HOST_SET_INPUT_PIN_COUNT ? m_inputLengths : m_outputLengths;
      pins.resize(static_cast<size_t>(param1),
                  message == HOST_SET_INPUT_PIN_COUNT ? 0 : m_frameLength);
      return 1;
    }
    case HOST_KEEP_INPUT_PINS:
    case HOST_KEEP_OUTPUT_PINS:
      return 1;
    case HOST_SET_INPUT_PIN_FORMAT:
      if (format == nullptr) {
        m_problems.push_back("input pin format sent without a record");
      } else if (int32_t p = pinIndex(m_inputLengths, "input pin"); p >= 0) {
        m_inputLengths[static_cast<size_t>(p)] = format->blockLength;
      }
      return 0;
    case HOST_SET_OUTPUT_PIN_FORMAT:
      if (format == nullptr) {
        m_problems.push_back("output pin format sent without a record");
      } else if (int32_t p = pinIndex(m_outputLengths, "output pin"); p >= 0) {
        m_outputLengths[static_cast<size_t>(p)] = format->blockLength;
      }
      return 0;
    case HOST_GET_INPUT_PIN_FORMAT:
      if (format != nullptr) hostFormat(m_frameLength);
      return 0;
    case HOST_GET_OUTPUT_PIN_FORMAT:
      if (format != nullptr) {
        const size_t p = param1 >= 0 ? static_cast<size_t>(param1) : 0;
        hostFormat(p < m_outputLengths.size() ? m_outputLengths[p] : m_frameLength);
      }
      return 0;
    case HOST_ADD_PROPERTY:
      if (param2 == 0)
        m_problems.push_back("a property registered without a descriptor");
      else
        Register(reinterpret_cast<const PropertyDescriptor*>(param2));
      return 0;
    case HOST_REFRESH_PROPERTY:
      return 0;
    default:
      m_problems.push_back("unknown message " + std::to_string(message));
      return 0;
  }
}

// Judges a descriptor while its records are valid, and keeps what the host needs of it.
void Session::Register(const PropertyDescriptor* d) {
  if (!m_registering) m_problems.push_back("a property registered outside RegisterProperties");
  Property p;
  p.descriptor = *d;
  if (!Terminated(d->label, sizeof d->label)) {
    m_problems.push_back("a property label runs past its " + std::to_string(LABEL_BYTES) +
                         " bytes");
    p.descriptor.label[sizeof p.descriptor.label - 1] = 0;
  }
  const std::string name = Quoted(p.descriptor.label, sizeof p.descriptor.label);
  auto problem = [&](const std::string& what) { m_problems.push_back(name + ": " + what); };
  if (d->editable > 1) problem("editable is " + std::to_string(d->editable));
  int32_t expectedSize = -1;
  switch (d->valueKind) {
    case VALUE_INT:
      expectedSize = 4;
      break;
    case VALUE_SWITCH:
      expectedSize = 1;
      break;
    case VALUE_PIN_FORMAT:
      expectedSize = static_cast<int32_t>(sizeof(PinFormat));
      break;
    case VALUE_TEXT:
      if (d->valueSize < 1 || d->valueSize > kMaxTextSize)
        problem("a text of " + std::to_string(d->valueSize) + " bytes");
      break;
    default:
      problem("unknown value kind " + std::to_string(d->valueKind));
  }
  if (expectedSize >= 0 && d->valueSize != expectedSize)
    problem("value size " + std::to_string(d->valueSize) + " for a kind of " +
            std::to_string(expectedSize) + " bytes");
  for (const Property& q : m_properties)
    if (q.descriptor.propertyId == d->propertyId)
      problem("id " + std::to_string(d->propertyId) + " registered twice");

  if (d->choices != nullptr) {
    int32_t kind;
    std::memcpy(&kind, d->choices, sizeof kind);
    if (kind == CHOICE_LIST) {
      const auto* list = static_cast<const ChoiceList*>(d->choices);
      if (d->valueKind != VALUE_INT) problem("a choice list on a value that is not an integer");
      if (list->recordSize != static_cast<int32_t>(sizeof(ChoiceList)))
        problem("choice list of record size " + std::to_string(list->recordSize));
      if (list->count < 1 || list->count > kMaxChoices || list->entries == nullptr) {
        problem("choice list of " + std::to_string(list->count) + " entries");
      } else {
        for (int32_t i = 0; i < list->count; ++i) {
          const ChoiceEntry& e = list->entries[i];
          if (!Terminated(e.label, sizeof e.label))
            problem("choice " + std::to_string(i) + " label runs past its " +
                    std::to_string(LABEL_BYTES) + " bytes");
          if (e.value == nullptr) {
            problem("choice " + std::to_string(i) + " without a value cell");
            continue;
          }
          p.choices.push_back(*e.value);
          p.cells.push_back(e.value);
        }
      }
    } else if (kind == CHOICE_SWITCH) {
      const auto* labels = static_cast<const SwitchLabels*>(d->choices);
      if (d->valueKind != VALUE_SWITCH) problem("switch labels on a value that is not a switch");
      if (labels->recordSize != static_cast<int32_t>(sizeof(SwitchLabels)))
        problem("switch labels of record size " + std::to_string(labels->recordSize));
      if (!Terminated(labels->onLabel, sizeof labels->onLabel) ||
          !Terminated(labels->offLabel, sizeof labels->offLabel))
        problem("a switch label runs past its " + std::to_string(LABEL_BYTES) + " bytes");
    } else {
      problem("unknown choice record kind " + std::to_string(kind));
    }
  } else if (d->valueKind == VALUE_SWITCH) {
    problem("a switch without its labels");
  }
  p.descriptor.choices = nullptr;  // valid only during the call
  m_properties.push_back(p);
}

std::vector<std::string> Session::TakeProblems() {
  std::vector<std::string> out;
  out.swap(m_problems);
  return out;
}

const Property* Session::Find(int32_t id) const {
  for (const Property& p : m_properties)
    if (p.descriptor.propertyId == id) return &p;
  return nullptr;
}

void Session::RegisterProperties() {
  m_properties.clear();
  m_registering = true;
  m_effect.Call<slot::RegisterProperties>();
  m_registering = false;
}

void Session::SetProperty(int32_t id, const void* value) {
  m_effect.Call<slot::SetProperty>(id, value, 0);
}

std::vector<uint8_t> Session::GetProperty(int32_t id, int32_t* overrun) {
  const Property* p = Find(id);
  const size_t size =
      p != nullptr && p->descriptor.valueSize > 0 && p->descriptor.valueSize <= kMaxTextSize
          ? static_cast<size_t>(p->descriptor.valueSize)
          : 4;
  std::vector<uint8_t> bytes(size + kGuardBytes, kGuardByte);
  m_effect.Call<slot::GetProperty>(id, bytes.data());
  int32_t past = 0;
  for (size_t i = size; i < bytes.size(); ++i)
    if (bytes[i] != kGuardByte) past = static_cast<int32_t>(i - size + 1);
  if (overrun != nullptr) *overrun = past;
  bytes.resize(size);
  return bytes;
}

int32_t Session::GetInt(int32_t id) {
  std::vector<uint8_t> bytes = GetProperty(id);
  int32_t v = 0;
  std::memcpy(&v, bytes.data(), bytes.size() < 4 ? bytes.size() : 4);
  if (bytes.size() == 1) v = bytes[0];
  return v;
}

void Session::ChangeSampleRate(int32_t rate) {
  m_sampleRate = rate;
  m_effect.Call<slot::OnSampleRateChanged>(rate, 1);
}

void Session::ChangeFrameLength(int32_t length) {
  // The host's streams take the new length, and so the output pins that carry them; a
  // length that is not new changes no stream.
  if (length != m_frameLength)
    for (int32_t& l : m_outputLengths) l = length;
  m_frameLength = length;
  m_effect.Call<slot::OnFrameLengthChanged>(length, 1);
}

void Session::OfferOutput(int32_t pin, int32_t blockLength, int32_t type) {
  PinFormat offer{};
  offer.type = type;
  offer.blockLength = blockLength;
  offer.bufferLength = blockLength;
  m_effect.Call<slot::OnPinFormatChange>(PIN_OUTPUT, pin, &offer);
}

void Session::Start() {
  m_effect.Call<slot::Start>();
  m_started = true;
}

void Session::Stop() {
  m_effect.Call<slot::Stop>();
  m_started = false;
}

ProcessOutcome Session::Process(uint64_t seed, HeapCallCounter* counter, int64_t maxSamples) {
  int64_t total = 0;
  for (int32_t l : m_inputLengths) total += l < 0 ? maxSamples + 1 : l;
  for (int32_t l : m_outputLengths) total += l < 0 ? maxSamples + 1 : l;
  if (total > maxSamples) return ProcessOutcome{};
  std::vector<std::vector<double>> signals;
  for (size_t p = 0; p < m_inputLengths.size(); ++p)
    signals.push_back(Noise(seed, static_cast<int32_t>(p), m_inputLengths[p]));
  return ProcessBlocks(signals, counter);
}

ProcessOutcome Session::Process(const std::vector<std::vector<double>>& signals) {
  if (signals.size() != m_inputLengths.size()) return ProcessOutcome{};
  for (size_t p = 0; p < signals.size(); ++p)
    if (static_cast<int64_t>(signals[p].size()) != m_inputLengths[p]) return ProcessOutcome{};
  for (int32_t l : m_outputLengths)
    if (l < 0 || l > kMaxProcessSamples) return ProcessOutcome{};
  return ProcessBlocks(signals, nullptr);
}

ProcessOutcome Session::ProcessBlocks(const std::vector<std::vector<double>>& copies,
                                      HeapCallCounter* counter) {
  ProcessOutcome outcome;
  std::vector<Block> inputs;
  for (size_t p = 0; p < m_inputLengths.size(); ++p) {
    inputs.push_back(MakeBlock(m_inputLengths[p], 0));
    if (!copies[p].empty())
      std::memcpy(inputs.back().samples(), copies[p].data(), copies[p].size() * sizeof(double));
  }
  std::vector<Block> outputs;
  for (int32_t l : m_outputLengths) outputs.push_back(MakeBlock(l, kSentinelBits));
  std::vector<PinBuffer> inRecords(inputs.size()), outRecords(outputs.size());
  std::vector<PinBuffer*> inPointers, outPointers;
  for (size_t p = 0; p < inputs.size(); ++p) {
    inRecords[p].samples = inputs[p].samples();
    inPointers.push_back(&inRecords[p]);
  }
  for (size_t p = 0; p < outputs.size(); ++p) {
    outRecords[p].samples = outputs[p].samples();
    outPointers.push_back(&outRecords[p]);
  }
  inPointers.push_back(nullptr);
  outPointers.push_back(nullptr);

  outcome.called = true;
  if (counter != nullptr) counter->Begin();
  m_effect.Call<slot::Process>(inPointers.data(), outPointers.data(), 0);
  if (counter != nullptr) outcome.heapCalls = counter->End();

  for (size_t p = 0; p < inputs.size(); ++p) {
    const int32_t broken = inputs[p].BrokenGuard();
    if (broken != INT32_MIN) outcome.faults.push_back(Where("input", p, broken, inputs[p].length));
    for (int32_t i = 0; i < inputs[p].length; ++i) {
      if (ToBits(inputs[p].samples()[i]) != ToBits(copies[p][static_cast<size_t>(i)])) {
        outcome.faults.push_back("input pin " + std::to_string(p) + ": sample " +
                                 std::to_string(i) + " modified");
        break;
      }
    }
  }
  for (size_t p = 0; p < outputs.size(); ++p) {
    Block& b = outputs[p];
    const int32_t broken = b.BrokenGuard();
    if (broken != INT32_MIN) outcome.faults.push_back(Where("output", p, broken, b.length));
    outcome.outputSamples += b.length;
    bool reported = false;
    for (int32_t i = 0; i < b.length; ++i) {
      const double x = b.samples()[i];
      if (ToBits(x) == kSentinelBits) continue;
      ++outcome.writtenSamples;
      if (!std::isfinite(x) && !reported) {
        outcome.faults.push_back("output pin " + std::to_string(p) + ": sample " +
                                 std::to_string(i) + " is " + (std::isnan(x) ? "NaN" : "infinite"));
        reported = true;
      }
    }
    outcome.outputs.emplace_back(b.samples(), b.samples() + b.length);
  }
  return outcome;
}
