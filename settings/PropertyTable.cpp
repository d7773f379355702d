/*
 * Holds the eight properties as a constant table and turns a row into the records the host is
 * sent. BuildPropertyRecords clears the caller's storage, builds the choice record the row names,
 * if any, and then fills the descriptor that points to it. The records point at each other inside
 * that storage and at the instance's value cells, so both must stay in place while the descriptor
 * is used.
 */
#include "settings/PropertyTable.h"

#include <cstring>

namespace {

// The names of the prototype filters, in the order of their numbers 0 to 3.
constexpr const char* kFilterLabels[] = {
    "32 Taps - Johnston 'C'",
    "32 Taps - Johnston 'D'",
    "32 Taps - Johnston 'E'",
    "64 Taps - Johnston 'E'",
};

// The tree shapes are listed octave first, although octave is the value 1.
struct TreeChoice {
  const char* label;
  // Index into choiceValues, whose cell n holds the number n, so cell 1 yields the value 1 for
  // octave.
  int32_t cell;
};
constexpr TreeChoice kTreeChoices[] = {{"Octave Spaced", 1}, {"Uniform Spaced", 0}};

// Copies at most LABEL_BYTES - 1 characters and leaves the last byte alone, so the destination
// must be zeroed beforehand for a long label to end in NUL.
void CopyLabel(char (&destination)[LABEL_BYTES], const char* text) {
  std::strncpy(destination, text, sizeof destination - 1);
}

}  // namespace

const PropertyRow PROPERTY_TABLE[PROPERTY_COUNT] = {
    {"Info DRUX", PROP_INFO, 0, VALUE_TEXT, INFO_TEXT_BYTES, 0, PropertyChoices::NONE},
    {"Subband Range", PROP_SUBBAND_RANGE, 0, VALUE_TEXT, SUBBAND_TEXT_BYTES, 0,
     PropertyChoices::NONE},
    {"Subband Sample Rate", PROP_SUBBAND_SAMPLE_RATE, 0, VALUE_TEXT, SUBBAND_TEXT_BYTES, 0,
     PropertyChoices::NONE},
    {"Num Stage", PROP_NUM_STAGE, 1, VALUE_INT, 4, 1, PropertyChoices::NONE},
    {"QMF filter", PROP_QMF_FILTER, 1, VALUE_INT, 4, 1, PropertyChoices::FILTERS},
    {"Input structure", PROP_INPUT_STRUCTURE, 1, VALUE_SWITCH, 1, 1, PropertyChoices::INPUT_LAYOUT},
    {"Tree structure", PROP_TREE_STRUCTURE, 1, VALUE_INT, 4, 1, PropertyChoices::TREE_SHAPES},
    {"Output Pin Type", PROP_OUTPUT_PIN_TYPE, 1, VALUE_PIN_FORMAT, 60, 0, PropertyChoices::NONE},
};

const PropertyRow* FindProperty(int32_t propertyId) {
  for (const PropertyRow& row : PROPERTY_TABLE)
    if (row.propertyId == propertyId) return &row;
  return nullptr;
}

// 0 covers both an unknown id and a property that is not a text; the text formatters write nothing
// at a capacity of 0.
size_t TextCapacity(int32_t propertyId) {
  const PropertyRow* row = FindProperty(propertyId);
  if (row == nullptr || row->valueKind != VALUE_TEXT) return 0;
  return static_cast<size_t>(row->valueSize);
}

const char* PropertyLabel(const PropertyRow& row, BankHalf half) {
  if (half == BankHalf::ANALYSIS && row.propertyId == PROP_INPUT_STRUCTURE)
    return "Output structure";
  return row.label;
}

const PropertyDescriptor* BuildPropertyRecords(const PropertyRow& row, const int32_t* choiceValues,
                                               PropertyRecords& storage, BankHalf half) {
  // Must come first: CopyLabel relies on zeroed labels, and the tree shapes fill just two of the
  // four entries.
  std::memset(&storage, 0, sizeof storage);
  const void* choices = nullptr;
  switch (row.choices) {
    case PropertyChoices::NONE:
      break;
    case PropertyChoices::FILTERS:
    case PropertyChoices::TREE_SHAPES: {
      int32_t count = 0;
      if (row.choices == PropertyChoices::FILTERS) {
        for (const char* label : kFilterLabels) {
          CopyLabel(storage.entries[count].label, label);
          storage.entries[count].value = &choiceValues[count];
          ++count;
        }
      } else {
        for (const TreeChoice& choice : kTreeChoices) {
          CopyLabel(storage.entries[count].label, choice.label);
          // Entry 0, octave, points at cell 1 and entry 1, uniform, at cell 0: list position and
          // value differ here, unlike for the filters.
          storage.entries[count].value = &choiceValues[choice.cell];
          ++count;
        }
      }
      storage.list.recordKind = CHOICE_LIST;
      storage.list.recordSize = static_cast<int32_t>(sizeof(ChoiceList));
      storage.list.count = count;
      // Points into the same storage, so a copy of the records would still refer to the first
      // one's entries.
      storage.list.entries = storage.entries;
      choices = &storage.list;
      break;
    }
    case PropertyChoices::INPUT_LAYOUT:
      storage.labels.recordKind = CHOICE_SWITCH;
      storage.labels.recordSize = static_cast<int32_t>(sizeof(SwitchLabels));
      CopyLabel(storage.labels.onLabel, "Serial");
      CopyLabel(storage.labels.offLabel, "Parallel");
      choices = &storage.labels;
      break;
  }

  PropertyDescriptor& d = storage.descriptor;
  CopyLabel(d.label, PropertyLabel(row, half));
  d.editable = row.editable;
  d.valueKind = row.valueKind;
  d.valueSize = row.valueSize;
  d.propertyId = row.propertyId;
  d.choices = choices;
  return &d;
}
