/*
 * Drives one effect instance through its slots and reacts afterwards as a host would. An operation
 * notes the length of the message log, calls its slot and hands that mark to AfterOperation, which
 * picks out the refresh notices logged since, reads those properties into the value map and fits
 * the pin blocks to the pin picture. The picture itself changes earlier, while the callback runs.
 * The mark is an index, so the log must not be cleared during an operation.
 */
#include "host/ReferenceHost.h"

#include <cstring>

namespace {

// Sizes used when the instance has not described a property (no RegisterProperties yet):
// the largest its destinations ever need.
constexpr size_t kUndescribedSize = 1024;

// Fewer than four bytes leave the rest of the integer zero: on a little-endian machine the single
// byte 5 gives 5. Bytes after the fourth are ignored.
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
  // The instance keeps the address of m_recording, so this object must stay where it is for as
  // long as the instance lives.
  m_effect = EffectHandle(loadEffect(&RecordingHost::Callback, m_recording.hostData(), 0));
  if (!m_effect) return;

  // The pins the library describes before the instance has announced any.
  m_recording.pins.Describe(m_effect, defProps);
  // Mark 0 takes in the messages that the instance sent while LoadEffect was still running.
  AfterOperation(0);
}

ReferenceHost::~ReferenceHost() {
  if (!m_effect) return;
  if (m_started) Stop();
  // The members are destroyed only after this body, so m_recording can still answer messages sent
  // during Stop and DeleteSelf.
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
  // The picture can be changed through recording() between operations, so the blocks are fitted
  // once more before the effect starts.
  FollowPins();
  m_effect.Call<slot::Start>();
  m_started = true;
  AfterOperation(mark);
}

int32_t ReferenceHost::Process() {
  size_t mark = m_recording.messages.size();
  // The counter brackets the slot call alone, which keeps the host's own rereads and block changes
  // out of the sum.
  if (m_heapCounter != nullptr) m_heapCounter->Begin();
  int32_t result = m_effect.Call<slot::Process>(m_inputPins.records(), m_outputPins.records(), 0);
  if (m_heapCounter != nullptr) m_heapCalls += m_heapCounter->End();
  // The flag stays false after the first damage. The guards are checked before AfterOperation,
  // which may refit the blocks.
  m_guardsIntact = m_guardsIntact && m_outputPins.intact() && m_inputPins.intact();
  // The host changes nothing of its own here: only messages sent from Process could.
  if (m_recording.messages.size() != mark) AfterOperation(mark);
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
  // The name is handed over whatever the result, and is empty if the effect wrote nothing.
  if (name != nullptr) *name = std::string(buffer, strnlen(buffer, sizeof buffer));
  return result;
}

// The caller must supply as many bytes as the property takes. SetInt and SetByte pass the address
// of their own parameter, which ends with the call.
void ReferenceHost::SetProperty(int32_t propertyId, void* value) {
  size_t mark = m_recording.messages.size();
  m_effect.Call<slot::SetProperty>(propertyId, value, 0);
  AfterOperation(mark);
}

// The slot is not told `size`, so it must cover all that the effect writes for this property. The
// bytes are only returned; Read is what also stores them.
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
  // The picture changes before the instance is told, so a query sent from inside the notice
  // already gets the new rate.
  m_recording.pins.ChangeSampleRate(rate);
  size_t mark = m_recording.messages.size();
  m_effect.Call<slot::OnSampleRateChanged>(rate, 1);
  AfterOperation(mark);
}

void ReferenceHost::ChangeFrameLength(int32_t length) {
  // As with the rate, the new length must be in place before the instance can ask for it.
  m_recording.pins.ChangeFrameLength(length);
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
  // The slot's own result is dropped, and `offer` lives only until this function returns.
  m_effect.Call<slot::OnPinFormatChange>(PIN_OUTPUT, 0, &offer);
  AfterOperation(mark);
}

void ReferenceHost::RegisterProperties() {
  size_t mark = m_recording.messages.size();
  m_effect.Call<slot::RegisterProperties>();
  // The new descriptors must be in place before AfterOperation, which takes its buffer sizes from
  // them. Clearing also ends the life of pointers that Property gave out earlier.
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
  // A described valueSize of 4 reads into 4 bytes; a missing descriptor or a size of 0 or less
  // falls back to 1024.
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
  // A property without a descriptor is shown as text, so the cases below that use `p` are reached
  // only when it is set. Read leaves m_properties alone, so `p` stays valid.
  const int32_t kind = p != nullptr ? p->descriptor.valueKind : VALUE_TEXT;
  switch (kind) {
    case VALUE_INT: {
      int32_t value = AsInt(bytes);
      // Compares with the values copied at registration. If a choice was recorded with value 2,
      // the integer 2 gives its label; an integer that no choice has is shown as a number.
      for (const RecordedProperty::Choice& c : p->choices)
        if (c.value == value) return c.label;
      return std::to_string(value);
    }
    case VALUE_SWITCH:
      // Only the first byte decides the state.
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
  // With a mark of 10 and refresh notices for 3 and 7 logged as messages 10 and 11, `pending`
  // becomes 3, 7. An id named twice is read twice.
  for (size_t i = firstMessage; i < m_recording.messages.size(); ++i)
    if (m_recording.messages[i].message == HOST_REFRESH_PROPERTY)
      pending.push_back(m_recording.messages[i].param1);
  // Notices logged by these reads are not added to `pending`, so the loop always ends.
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
  // Comes last because the reads above may also have changed the picture.
  FollowPins();
}

void ReferenceHost::FollowPins() {
  m_inputPins.Follow(m_recording.pins, PIN_INPUT);
  // The 1 keeps at least one output block, which Output() relies on.
  m_outputPins.Follow(m_recording.pins, PIN_OUTPUT, 1);
}
