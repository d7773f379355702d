#include "host/ReferenceHost.h"

#include <cstring>

namespace {

// A quiet NaN with a payload of its own: a stray write is seen bit for bit, and a stray
// read turns the output into NaN.
constexpr uint64_t kGuardBits = 0x7ff8dead0badf00dull;

double GuardValue() {
  double value;
  std::memcpy(&value, &kGuardBits, sizeof value);
  return value;
}

// Sizes used when the instance has not described a property (no RegisterProperties yet):
// the largest its destinations ever need.
constexpr size_t kUndescribedSize = 1024;

int32_t AsInt(const std::vector<uint8_t>& bytes) {
  int32_t value = 0;
  std::memcpy(&value, bytes.data(), bytes.size() < sizeof value ? bytes.size() : sizeof value);
  return value;
}

std::string AsText(const std::vector<uint8_t>& bytes) {
  const char* text = reinterpret_cast<const char*>(bytes.data());
  return std::string(text, strnlen(text, bytes.size()));
}

}  // namespace

void ReferenceHost::Block::Resize(int32_t samples) {
  length = samples > 0 ? samples : 0;
  storage.assign(static_cast<size_t>(length + 2 * kGuardSamples), 0.0);
  for (int32_t i = 0; i < kGuardSamples; ++i) {
    storage[static_cast<size_t>(i)] = GuardValue();
    storage[static_cast<size_t>(kGuardSamples + length + i)] = GuardValue();
  }
}

bool ReferenceHost::Block::GuardsIntact() const {
  for (int32_t i = 0; i < kGuardSamples; ++i) {
    uint64_t before, after;
    std::memcpy(&before, &storage[static_cast<size_t>(i)], sizeof before);
    std::memcpy(&after, &storage[static_cast<size_t>(kGuardSamples + length + i)], sizeof after);
    if (before != kGuardBits || after != kGuardBits) return false;
  }
  return true;
}

ReferenceHost::ReferenceHost(const PluginLibrary& library, int32_t frameLength, int32_t sampleRate,
                             HeapCallCounter* heapCounter)
    : m_recording(frameLength, sampleRate), m_heapCounter(heapCounter) {
  if (library.loaded()) Create(library.loadEffect(), library.defProps());
}

ReferenceHost::ReferenceHost(LoadEffectFunction loadEffect, DefPropsFunction defProps,
                             int32_t frameLength, int32_t sampleRate, HeapCallCounter* heapCounter)
    : m_recording(frameLength, sampleRate), m_heapCounter(heapCounter) {
  Create(loadEffect, defProps);
}

void ReferenceHost::Create(LoadEffectFunction loadEffect, DefPropsFunction defProps) {
  m_effect = EffectHandle(loadEffect(&RecordingHost::Callback, m_recording.hostData(), 0));
  if (!m_effect) return;

  // The pins the library describes before the instance has announced any.
  char name[16] = {};
  int32_t value = 0;
  int32_t counts[5] = {};
  defProps(name, &value, counts);
  m_recording.inputPinCount = counts[0];
  m_recording.inputPinFormats.assign(counts[0] > 0 ? static_cast<size_t>(counts[0]) : 0, {});
  for (int32_t p = 0; p < counts[0]; ++p)
    m_effect.Call<slot::GetPinFormat>(p, PIN_INPUT,
                                      &m_recording.inputPinFormats[static_cast<size_t>(p)]);
  m_recording.outputPinCount = counts[1];
  m_recording.laterOutputPinFormats.assign(counts[1] > 1 ? static_cast<size_t>(counts[1] - 1) : 0,
                                           {});
  for (int32_t p = 0; p < counts[1]; ++p) {
    PinFormat* format = p == 0 ? &m_recording.outputPinFormat
                               : &m_recording.laterOutputPinFormats[static_cast<size_t>(p - 1)];
    m_effect.Call<slot::GetPinFormat>(p, PIN_OUTPUT, format);
  }
  AfterOperation(0);
}

ReferenceHost::~ReferenceHost() {
  if (!m_effect) return;
  if (m_started) Stop();
  m_effect.Call<slot::DeleteSelf>(DELETE_RELEASE_MEMORY);
}

std::string ReferenceHost::Name() {
  char name[13] = {};
  size_t mark = m_recording.messages.size();
  m_effect.Call<slot::GetName>(name);
  AfterOperation(mark);
  return std::string(name, strnlen(name, 12));
}

void ReferenceHost::Start() {
  size_t mark = m_recording.messages.size();
  FollowPins();
  m_effect.Call<slot::Start>();
  m_started = true;
  AfterOperation(mark);
}

int32_t ReferenceHost::Process() {
  size_t mark = m_recording.messages.size();
  if (m_heapCounter != nullptr) m_heapCounter->Begin();
  int32_t result =
      m_effect.Call<slot::Process>(m_inputPins.pointers.data(), m_outputPins.pointers.data(), 0);
  if (m_heapCounter != nullptr) m_heapCalls += m_heapCounter->End();
  bool intact = true;
  for (const Block& b : m_outputPins.blocks) intact = intact && b.GuardsIntact();
  for (const Block& b : m_inputPins.blocks) intact = intact && b.GuardsIntact();
  m_guardsIntact = m_guardsIntact && intact;
  AfterOperation(mark);
  return result;
}

void ReferenceHost::Stop() {
  size_t mark = m_recording.messages.size();
  m_effect.Call<slot::Stop>();
  m_started = false;
  AfterOperation(mark);
}

bool ReferenceHost::PinName(int32_t index, int32_t direction, std::string* name) {
  char buffer[LABEL_BYTES] = {};
  size_t mark = m_recording.messages.size();
  bool result = m_effect.Call<slot::GetPinName>(index, direction, buffer);
  AfterOperation(mark);
  if (name != nullptr) *name = std::string(buffer, strnlen(buffer, sizeof buffer));
  return result;
}

void ReferenceHost::SetProperty(int32_t propertyId, const void* value) {
  size_t mark = m_recording.messages.size();
  m_effect.Call<slot::SetProperty>(propertyId, value, 0);
  AfterOperation(mark);
}

std::vector<uint8_t> ReferenceHost::GetProperty(int32_t propertyId, size_t size, int32_t* result) {
  std::vector<uint8_t> bytes(size, 0);
  size_t mark = m_recording.messages.size();
  int32_t answer = m_effect.Call<slot::GetProperty>(propertyId, bytes.data());
  if (result != nullptr) *result = answer;
  AfterOperation(mark);
  return bytes;
}

int32_t ReferenceHost::GetPinFormat(int32_t index, int32_t direction, PinFormat* format) {
  size_t mark = m_recording.messages.size();
  int32_t result = m_effect.Call<slot::GetPinFormat>(index, direction, format);
  AfterOperation(mark);
  return result;
}

void ReferenceHost::ChangeSampleRate(int32_t rate) {
  m_recording.sampleRate = rate;
  size_t mark = m_recording.messages.size();
  m_effect.Call<slot::OnSampleRateChanged>(rate, 1);
  AfterOperation(mark);
}

void ReferenceHost::ChangeFrameLength(int32_t length) {
  m_recording.frameLength = length;
  m_recording.inputPinFormat.blockLength = length;
  m_recording.inputPinFormat.bufferLength = length;
  m_recording.outputPinFormat.blockLength = length;
  m_recording.outputPinFormat.bufferLength = length;
  size_t mark = m_recording.messages.size();
  m_effect.Call<slot::OnFrameLengthChanged>(length, 1);
  AfterOperation(mark);
}

void ReferenceHost::OfferOutputFormat(int32_t blockLength, int32_t type) {
  PinFormat offer{};
  offer.type = type;
  offer.blockLength = blockLength;
  offer.bufferLength = blockLength;
  // The host gives the pin what the instance confirms (message 7); until then it keeps
  // the old format, and it reports the confirmed one back (message 9).
  size_t mark = m_recording.messages.size();
  m_effect.Call<slot::OnPinFormatChange>(PIN_OUTPUT, 0, &offer);
  AfterOperation(mark);
}

void ReferenceHost::RegisterProperties() {
  size_t mark = m_recording.messages.size();
  m_effect.Call<slot::RegisterProperties>();
  m_properties.clear();
  for (size_t i = mark; i < m_recording.messages.size(); ++i)
    if (m_recording.messages[i].hasProperty)
      m_properties.push_back(m_recording.messages[i].property);
  AfterOperation(mark);
}

const RecordedProperty* ReferenceHost::Property(int32_t propertyId) const {
  for (const RecordedProperty& p : m_properties)
    if (p.descriptor.propertyId == propertyId) return &p;
  return nullptr;
}

std::vector<uint8_t> ReferenceHost::Read(int32_t propertyId) {
  const RecordedProperty* p = Property(propertyId);
  size_t size = p != nullptr && p->descriptor.valueSize > 0
                    ? static_cast<size_t>(p->descriptor.valueSize)
                    : kUndescribedSize;
  std::vector<uint8_t> bytes = GetProperty(propertyId, size);
  RecordValue(propertyId, bytes);
  return bytes;
}

int32_t ReferenceHost::ReadInt(int32_t propertyId) { return AsInt(Read(propertyId)); }

std::string ReferenceHost::ReadText(int32_t propertyId) { return AsText(Read(propertyId)); }

std::string ReferenceHost::Show(int32_t propertyId) {
  const RecordedProperty* p = Property(propertyId);
  std::vector<uint8_t> bytes = Read(propertyId);
  const int32_t kind = p != nullptr ? p->descriptor.valueKind : VALUE_TEXT;
  switch (kind) {
    case VALUE_INT: {
      int32_t value = AsInt(bytes);
      for (const RecordedProperty::Choice& c : p->choices)
        if (c.value == value) return c.label;
      return std::to_string(value);
    }
    case VALUE_SWITCH:
      return bytes.empty() ? std::string() : bytes[0] != 0 ? p->onLabel : p->offLabel;
    case VALUE_PIN_FORMAT: {
      PinFormat format{};
      std::memcpy(&format, bytes.data(),
                  bytes.size() < sizeof format ? bytes.size() : sizeof format);
      return std::to_string(format.blockLength) + " samples per block (type " +
             std::to_string(format.type) + ")";
    }
    default:
      return AsText(bytes);
  }
}

void ReferenceHost::RecordValue(int32_t propertyId, std::vector<uint8_t> bytes) {
  m_values[propertyId] = std::move(bytes);
}

void ReferenceHost::AfterOperation(size_t firstMessage) {
  // Collect first: reading a property may itself send messages (the output pin type asks
  // the host for the pin's format).
  std::vector<int32_t> pending;
  for (size_t i = firstMessage; i < m_recording.messages.size(); ++i)
    if (m_recording.messages[i].message == HOST_REFRESH_PROPERTY)
      pending.push_back(m_recording.messages[i].param1);
  for (int32_t id : pending) {
    m_refreshNotices.push_back(id);
    if (rereadOnRefresh && m_effect) {
      const RecordedProperty* p = Property(id);
      size_t size = p != nullptr && p->descriptor.valueSize > 0
                        ? static_cast<size_t>(p->descriptor.valueSize)
                        : kUndescribedSize;
      std::vector<uint8_t> bytes(size, 0);
      m_effect.Call<slot::GetProperty>(id, bytes.data());
      RecordValue(id, std::move(bytes));
    }
  }
  FollowPins();
}

template <typename LengthOf>
void ReferenceHost::Pins::Follow(size_t count, LengthOf lengthOf) {
  bool changed = blocks.size() != count || pointers.empty();
  blocks.resize(count);
  for (size_t p = 0; p < count; ++p) {
    const int32_t length = lengthOf(p);
    if (blocks[p].storage.empty() || blocks[p].length != length) {
      blocks[p].Resize(length);
      changed = true;
    }
  }
  if (!changed) return;
  records.resize(count);
  pointers.assign(count > 0 ? count : 1, nullptr);
  for (size_t p = 0; p < count; ++p) {
    records[p].samples = blocks[p].samples();
    pointers[p] = &records[p];
  }
}

void ReferenceHost::FollowPins() {
  const RecordingHost& r = m_recording;
  m_inputPins.Follow(r.inputPinCount > 0 ? static_cast<size_t>(r.inputPinCount) : 0,
                     [&r](size_t p) {
                       return p < r.inputPinFormats.size() ? r.inputPinFormats[p].blockLength : 0;
                     });
  // At least the one output pin every effect has, so Output() always has a block.
  m_outputPins.Follow(
      r.outputPinCount > 1 ? static_cast<size_t>(r.outputPinCount) : 1,
      [&r](size_t p) { return r.OutputPinFormat(static_cast<int32_t>(p)).blockLength; });
}
