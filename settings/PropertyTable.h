// The eight properties as the host learns them: the registration table, the records that
// describe each one, and the rules for the values a host may send.
//
// Nothing here talks to the host: the binding builds a property's records into storage of
// its own with BuildPropertyRecords and sends the descriptor itself.
#pragma once

#include <cstddef>
#include <cstdint>

#include "abi/Records.h"
#include "abi/SubbandMixerIds.h"

// Which half of the bank an effect runs. Both register the same eight properties; only the
// layout's label says which pins it arranges: the synthesis takes its subbands on its input
// pins, the analysis gives them on its output pins.
enum class BankHalf : int32_t {
  SYNTHESIS,  // SubbandMixer: "Input structure"
  ANALYSIS,   // SubbandSplitter: "Output structure"
};

// Which choice record goes with a property.
enum class PropertyChoices : int32_t {
  NONE,          // no record: `choices` is null
  FILTERS,       // ChoiceList of the four prototype filters
  TREE_SHAPES,   // ChoiceList of the two tree shapes
  INPUT_LAYOUT,  // SwitchLabels of the two input layouts
};

// One row of the registration table.
struct PropertyRow {
  const char* label;
  int32_t propertyId;   // PropertyId
  uint8_t editable;     // 1: SetProperty handles the id
  int32_t valueKind;    // ValueKind
  int32_t valueSize;    // bytes of the value; for a text the destination's capacity
  int32_t settingFlag;  // param1 of HOST_ADD_PROPERTY: 1 for the settings that define the bank
  PropertyChoices choices;
};

inline constexpr int32_t PROPERTY_COUNT = 8;

// The properties in the order the host is told of them.
extern const PropertyRow PROPERTY_TABLE[PROPERTY_COUNT];

// The row of `propertyId`, or null for an id outside 0 to 7.
const PropertyRow* FindProperty(int32_t propertyId);

// The capacity of the destination the host gives for a text property (its valueSize); 0
// for an id that is not a text.
size_t TextCapacity(int32_t propertyId);

// Everything that goes with one HOST_ADD_PROPERTY message. The host copies what it keeps,
// so the storage needs to live only for that one call.
struct PropertyRecords {
  PropertyDescriptor descriptor;
  ChoiceList list;
  ChoiceEntry entries[4];
  SwitchLabels labels;
};

// The label the host shows for `row` in an effect of `half`.
const char* PropertyLabel(const PropertyRow& row, BankHalf half);

// Fills `storage` for `row`: the descriptor zero-filled and then set from the row (with the
// label of `half`), its choice record (if any) built first. Choice entries point into
// `choiceValues`, the instance's six cells holding 0 to 5, which outlive the call. Returns
// the descriptor.
const PropertyDescriptor* BuildPropertyRecords(const PropertyRow& row, const int32_t* choiceValues,
                                               PropertyRecords& storage,
                                               BankHalf half = BankHalf::SYNTHESIS);

// The tree shape a value stands for: below 0 is 0 (uniform), above 1 is 1 (octave).
constexpr int32_t ClampTreeStructure(int32_t value) {
  return value < 0 ? 0 : value > 1 ? 1 : value;
}

// The stage count a value stands for: 1 to MAX_STAGES.
constexpr int32_t ClampNumStages(int32_t value) {
  return value < 1 ? 1 : value > MAX_STAGES ? MAX_STAGES : value;
}
