/*
 * Turns each message from an instance into a record that can still be read once the call is over.
 * The callback finds its host through the instance, lets Answer reply and copy what the message's
 * address points to, reads the property text if this host wants it, and appends the record last.
 * Describe works from the stored copies alone and never follows an address that the instance sent.
 */
#include "host/RecordingHost.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/Slots.h"

namespace {

RecordedProperty CopyProperty(const PropertyDescriptor* descriptor) {
  RecordedProperty copy;
  copy.descriptor = *descriptor;
  if (descriptor->choices == nullptr) return copy;
  int32_t kind;
  // The first four bytes give the record's kind, so they are read before the address is cast to
  // either record type. An unknown kind keeps its number, with a record size of 0.
  std::memcpy(&kind, descriptor->choices, sizeof kind);
  copy.choiceRecordKind = kind;
  if (kind == CHOICE_LIST) {
    const auto* list = static_cast<const ChoiceList*>(descriptor->choices);
    copy.choiceRecordSize = list->recordSize;
    for (int32_t i = 0; i < list->count; ++i) {
      const ChoiceEntry& entry = list->entries[i];
      // strnlen stops at the field's end, so a label that fills its field without a terminator is
      // copied whole. The cell must not be null, because its present value is read here.
      copy.choices.push_back({std::string(entry.label, strnlen(entry.label, sizeof entry.label)),
                              entry.value, *entry.value});
    }
  } else if (kind == CHOICE_SWITCH) {
    const auto* labels = static_cast<const SwitchLabels*>(descriptor->choices);
    copy.choiceRecordSize = labels->recordSize;
    copy.onLabel.assign(labels->onLabel, strnlen(labels->onLabel, sizeof labels->onLabel));
    copy.offLabel.assign(labels->offLabel, strnlen(labels->offLabel, sizeof labels->offLabel));
  }
  return copy;
}

}  // namespace

int32_t KV_CDECL RecordingHost::Callback(KVEffect* instance, int32_t message, int32_t param1,
                                         intptr_t param2) {
  auto* host = reinterpret_cast<RecordingHost*>(instance->m_hostData);
  RecordedMessage record;
  record.message = message;
  record.param1 = param1;
  record.param2 = param2;
  int32_t answer = host->Answer(record, param2);
  if (message == HOST_REFRESH_PROPERTY &&
      std::find(host->textsToRead.begin(), host->textsToRead.end(), param1) !=
          host->textsToRead.end()) {
    std::vector<char> text(1024, '\0');
    EffectHandle(instance).Call<slot::GetProperty>(param1, static_cast<void*>(text.data()));
    record.hasText = true;
    record.text.assign(text.data(), strnlen(text.data(), text.size()));
  }
  // GetProperty above may send messages of its own. Those callbacks run nested and append first,
  // so their records stand before the notice that led to them.
  host->messages.push_back(std::move(record));
  return answer;
}

int32_t RecordingHost::Answer(RecordedMessage& record, intptr_t param2) {
  if (record.message == HOST_ADD_PROPERTY) {
    if (param2 == 0) return 0;
    record.hasProperty = true;
    record.property = CopyProperty(reinterpret_cast<const PropertyDescriptor*>(param2));
    return 0;
  }
  // The picture must answer before the switch below, so that a requested format is copied as
  // answered and not as the instance passed it in.
  const int32_t answer = pins.Follow(record.message, record.param1, param2).result;
  switch (record.message) {
    case HOST_SET_INPUT_PIN_FORMAT:  // the record as sent
    case HOST_SET_OUTPUT_PIN_FORMAT:
    case HOST_GET_INPUT_PIN_FORMAT:  // as answered
    case HOST_GET_OUTPUT_PIN_FORMAT:
      if (param2 == 0) break;
      record.hasPinFormat = true;
      record.pinFormat = *reinterpret_cast<const PinFormat*>(param2);
      break;
    default:
      break;
  }
  return answer;
}

std::string RecordingHost::Describe() const { return Describe(messages); }

std::string RecordingHost::Describe(const std::vector<RecordedMessage>& messages) {
  std::string out;
  for (const RecordedMessage& m : messages) {
    if (!out.empty()) out += "; ";
    std::string second;
    switch (m.message) {
      case HOST_SET_INPUT_PIN_FORMAT:
      case HOST_SET_OUTPUT_PIN_FORMAT:
        second = std::to_string(m.pinFormat.blockLength);
        break;
      case HOST_GET_INPUT_PIN_FORMAT:
      case HOST_GET_OUTPUT_PIN_FORMAT:
        second = "record";  // the address means nothing from run to run
        break;
      case HOST_ADD_PROPERTY:
        second = m.property.descriptor.label;
        break;
      default:
        second = std::to_string(static_cast<long long>(m.param2));
    }
    out += std::to_string(m.message) + " (" + std::to_string(m.param1) + ", " + second + ")";
  }
  return out;
}
