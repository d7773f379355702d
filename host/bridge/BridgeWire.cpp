/*
 * Moves frames over the bridge's pipe pair and flattens property descriptors into payloads that
 * can be rebuilt on the other side. Send and Receive both go through Move, which leaves a broken
 * pipe marked as broken. PutDescriptor and ReceivedDescriptor::Read form a pair: the payload has
 * no field tags, so both must handle the same fields in the same order and widths. Link comes
 * last, once the entries have their value cells.
 */
#include "host/bridge/BridgeWire.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace bridge {

#if defined(_WIN32)
// The end of the pipe, or its reader gone, is the host's end; any other error is not.
void Channel::Broken(unsigned long error) {
  // Nothing clears this flag, so every later Move returns false without touching the pipe.
  m_broken = true;
  if (error != ERROR_SUCCESS && error != ERROR_BROKEN_PIPE && error != ERROR_NO_DATA &&
      error != ERROR_HANDLE_EOF && error != ERROR_PIPE_NOT_CONNECTED)
    m_failure = error;
}

// One call may move only part of the data, hence the loop: if 3 bytes of an 8-byte header arrive,
// the next pass asks for the remaining 5. A size of 0 makes no call and succeeds unless the pipe
// is already broken.
bool Channel::Move(bool write, void* data, size_t size) {
  auto* at = static_cast<uint8_t*>(data);
  while (size > 0 && !m_broken) {
    DWORD moved = 0;
    const DWORD asked = static_cast<DWORD>(size);
    const bool done =
        write ? WriteFile(reinterpret_cast<HANDLE>(m_output), at, asked, &moved, nullptr)
              : ReadFile(reinterpret_cast<HANDLE>(m_input), at, asked, &moved, nullptr);
    // Zero bytes moved counts as the end even when the call succeeded; otherwise the loop would
    // never advance.
    if (!done || moved == 0) {
      Broken(done ? ERROR_SUCCESS : GetLastError());
      break;
    }
    at += moved;
    size -= static_cast<size_t>(moved);
  }
  return !m_broken;
}

bool Channel::Send(Writer& frame) {
  const std::vector<uint8_t>& bytes = frame.Finish();
  return Move(true, const_cast<uint8_t*>(bytes.data()), bytes.size());
}

bool Channel::Receive(FrameKind* kind, std::vector<uint8_t>* payload) {
  uint32_t header[2];
  if (!Move(false, header, sizeof header)) return false;
  *kind = static_cast<FrameKind>(header[0]);
  payload->resize(header[1]);
  // The kind and payload size are already set here, so the caller may use them only when this
  // returns true.
  return Move(false, payload->data(), payload->size());
}
#endif

void PutDescriptor(Writer& out, const PropertyDescriptor& d) {
  out.Put(d.label, sizeof d.label);
  out.Value(d.editable);
  out.Put(d.reserved, sizeof d.reserved);
  out.Value(d.valueKind);
  out.Value(d.valueSize);
  out.Value(d.propertyId);
  int32_t kind = 0;
  if (d.choices != nullptr) std::memcpy(&kind, d.choices, sizeof kind);
  // Tells a null pointer from a record whose kind word is 0.
  out.Value(static_cast<uint8_t>(d.choices != nullptr));
  out.Value(kind);
  if (kind == CHOICE_LIST) {
    const auto* list = static_cast<const ChoiceList*>(d.choices);
    out.Value(list->recordSize);
    out.Value(list->count);
    for (int32_t i = 0; i < list->count; ++i) {
      const ChoiceEntry& entry = list->entries[i];
      out.Put(entry.label, sizeof entry.label);
      out.Value(*entry.value);
      out.Value(entry.reserved);
    }
  } else if (kind == CHOICE_SWITCH) {
    out.Put(d.choices, sizeof(SwitchLabels));
  }
}

void ReceivedDescriptor::Read(Reader& in) {
  in.Get(m_descriptor.label, sizeof m_descriptor.label);
  m_descriptor.editable = in.Value<uint8_t>();
  in.Get(m_descriptor.reserved, sizeof m_descriptor.reserved);
  m_descriptor.valueKind = in.Value<int32_t>();
  m_descriptor.valueSize = in.Value<int32_t>();
  m_descriptor.propertyId = in.Value<int32_t>();
  const bool hasChoices = in.Value<uint8_t>() != 0;
  const int32_t kind = in.Value<int32_t>();
  // Link reads -1 as a null choices pointer.
  m_choiceKind = hasChoices ? kind : -1;
  if (!hasChoices) return;
  if (kind == CHOICE_LIST) {
    m_list.recordKind = kind;
    m_list.recordSize = in.Value<int32_t>();
    m_list.count = in.Value<int32_t>();
    // A negative count would become a huge size_t, so it yields no entries.
    const size_t count = m_list.count > 0 && in.ok() ? static_cast<size_t>(m_list.count) : 0;
    m_entries.assign(count, ChoiceEntry{});
    m_values.assign(count, 0);
    for (size_t i = 0; i < count; ++i) {
      in.Get(m_entries[i].label, sizeof m_entries[i].label);
      m_values[i] = in.Value<int32_t>();
      m_entries[i].reserved = in.Value<int32_t>();
    }
  } else if (kind == CHOICE_SWITCH) {
    in.Get(&m_labels, sizeof m_labels);
  } else {
    m_unknownKind = kind;
  }
}

// The pointers set here lead into this object itself, so a copy would still point into the
// original.
void ReceivedDescriptor::Link() {
  switch (m_choiceKind) {
    case -1:
      m_descriptor.choices = nullptr;
      break;
    case CHOICE_LIST:
      m_list.entries = m_entries.data();
      m_descriptor.choices = &m_list;
      break;
    case CHOICE_SWITCH:
      m_descriptor.choices = &m_labels;
      break;
    default:
      // A record of a kind this host does not know: only its kind word crosses.
      m_descriptor.choices = &m_unknownKind;
  }
}

}  // namespace bridge
