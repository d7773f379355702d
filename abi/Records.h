// Records exchanged with the host by address. The host reads them by offset, so in the
// 32-bit build their sizes and field offsets are pinned below; natively, the fields that
// carry an address are pointer-sized and the records grow accordingly.
#pragma once

#include <cstddef>
#include <cstdint>

// The size of every label the framework exchanges: a property's, a choice's, a switch
// state's, and a pin's name as GetPinName writes it. NUL-terminated within these bytes.
inline constexpr int32_t LABEL_BYTES = 280;

// One pin's block in a Process call; the plug-in reads only the sample address. The
// block holds the pin's `blockLength` doubles.
struct PinBuffer {
  double* samples;
};

// Pin directions as the host passes them.
enum PinDirection : int32_t {
  PIN_INPUT = 0,
  PIN_OUTPUT = 1,
};

// A pin's format, 60 bytes. The plug-in writes `type`, `valid`, `blockLength` and
// `bufferLength` and reads back only `blockLength` (and the low byte of `type` of offers).
struct PinFormat {
  int32_t reserved0;       // +0, neither written nor read; 0 in the records the plug-in builds
  int32_t type;            // +4, PinType
  uint8_t valid;           // +8, 1 in every record the plug-in fills or sends
  uint8_t reserved9[3];    // +9
  int32_t blockLength;     // +12, samples per block on the pin
  int32_t bufferLength;    // +16, always written equal to blockLength
  uint8_t reserved20[40];  // +20
};

// What a property's value is.
enum ValueKind : int32_t {
  VALUE_INT = 4,          // a 32-bit signed integer, named by a ChoiceList when it has one
  VALUE_TEXT = 8,         // a NUL-terminated text of at most valueSize bytes
  VALUE_SWITCH = 9,       // one byte, 0 or 1, named by SwitchLabels
  VALUE_PIN_FORMAT = 10,  // a 60-byte PinFormat
};

// Kinds of choice record a descriptor's `choices` may point to.
enum ChoiceRecordKind : int32_t {
  CHOICE_LIST = 2,    // ChoiceList
  CHOICE_SWITCH = 4,  // SwitchLabels
};

// The record of HOST_ADD_PROPERTY, 300 bytes in the host's process; zero-filled before
// its fields are set.
struct PropertyDescriptor {
  char label[LABEL_BYTES];  // +0, NUL-terminated, the rest zero
  uint8_t editable;         // +280, 1 when the user may change the value
  uint8_t reserved[3];      // +281
  int32_t valueKind;        // +284, ValueKind
  int32_t valueSize;        // +288, bytes SetProperty reads and GetProperty writes
  int32_t propertyId;       // +292, PropertyId
  const void* choices;      // +296, ChoiceList or SwitchLabels, or null
};

// One named value of a VALUE_INT property, 288 bytes in the host's process.
struct ChoiceEntry {
  char label[LABEL_BYTES];  // +0, NUL-terminated
  const int32_t* value;     // +280, a cell of the instance that holds the value; valid for its life
  int32_t reserved;         // +284, not set
};

// The named values of a VALUE_INT property, 16 bytes in the host's process.
struct ChoiceList {
  int32_t recordKind;          // +0, CHOICE_LIST
  int32_t recordSize;          // +4, the size of this record
  int32_t count;               // +8, number of entries
  const ChoiceEntry* entries;  // +12, `count` consecutive entries
};

// The two state names of a VALUE_SWITCH property, 572 bytes, zero-filled first.
struct SwitchLabels {
  int32_t recordKind;          // +0, CHOICE_SWITCH
  int32_t recordSize;          // +4, the size of this record
  char onLabel[LABEL_BYTES];   // +8, the state whose byte is 1
  char offLabel[LABEL_BYTES];  // +288, the state whose byte is 0
  int32_t reserved;            // +568, zero
};

// The host reads these records by offset: never reorder a field.
#if defined(__i386__) || defined(_M_IX86)
static_assert(sizeof(PinFormat) == 60, "the host exchanges 60-byte pin formats");
static_assert(offsetof(PinFormat, type) == 4 && offsetof(PinFormat, valid) == 8 &&
                  offsetof(PinFormat, blockLength) == 12 && offsetof(PinFormat, bufferLength) == 16,
              "the host reads PinFormat fields by offset");
static_assert(sizeof(PropertyDescriptor) == 300, "the host reads 300-byte descriptors");
static_assert(offsetof(PropertyDescriptor, editable) == LABEL_BYTES &&
                  offsetof(PropertyDescriptor, valueKind) == 284 &&
                  offsetof(PropertyDescriptor, valueSize) == 288 &&
                  offsetof(PropertyDescriptor, propertyId) == 292 &&
                  offsetof(PropertyDescriptor, choices) == 296,
              "the host reads PropertyDescriptor fields by offset");
static_assert(sizeof(ChoiceList) == 16 && offsetof(ChoiceList, entries) == 12,
              "the host reads 16-byte choice lists");
static_assert(sizeof(ChoiceEntry) == 288 && offsetof(ChoiceEntry, value) == LABEL_BYTES,
              "the host reads 288-byte choice entries");
static_assert(sizeof(SwitchLabels) == 572 && offsetof(SwitchLabels, offLabel) == 288 &&
                  offsetof(SwitchLabels, reserved) == 568,
              "the host reads 572-byte switch labels");
#endif
static_assert(sizeof(PinFormat) == 60, "PinFormat carries no address and is 60 bytes everywhere");
