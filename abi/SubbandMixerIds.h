// The ids SubbandMixer and its analysis half SubbandSplitter publish to their host, beside
// the framework's own records: their property ids (the same eight in both), the pin types
// they write, the sizes of their texts and the limits of the bank. A host that drives these
// plug-ins by name uses them; a generic host never needs them.
#pragma once

#include <cstdint>

// Pin types the plug-in writes; the handshake tests only bit 0x02 and bits 0x41 together
// in the low byte of what the host offers.
enum PinType : int32_t {
  PIN_TYPE_OUTPUT = 2,    // a full-band stream: SubbandMixer's output, SubbandSplitter's input
  PIN_TYPE_SUBBAND = 65,  // 0x41, a subband: SubbandMixer's inputs, SubbandSplitter's outputs
};

// The eight properties; the ids are shared with the host.
enum PropertyId : int32_t {
  PROP_TREE_STRUCTURE = 0,       // int: 1 octave-spaced, 0 uniform
  PROP_NUM_STAGE = 1,            // int: stages of the tree, 1 to 8
  PROP_INFO = 2,                 // text: bank delay or output-length warning
  PROP_QMF_FILTER = 3,           // int: prototype filter, 0 to 3
  PROP_OUTPUT_PIN_TYPE = 4,      // PinFormat of output pin 0; setting it offers the block length
  PROP_INPUT_STRUCTURE = 5,      // byte: 0 one pin per subband, 1 all subbands on one pin
                                 // (SubbandMixer's inputs, SubbandSplitter's outputs)
  PROP_SUBBAND_SAMPLE_RATE = 6,  // text: sampling rate of every subband
  PROP_SUBBAND_RANGE = 7,        // text: frequency range of every subband
};

// The limits of the bank: the stage count the property takes (other values are clamped), the
// subbands of the widest tree (uniform, MAX_STAGES stages), and so the most pins either half
// has on its subband side.
inline constexpr int32_t MAX_STAGES = 8;
inline constexpr int32_t MAX_SUBBANDS = 1 << MAX_STAGES;
inline constexpr int32_t MAX_PINS = MAX_SUBBANDS;

// The valueSize the text properties announce, and so the host's buffer for each: the bank
// delay text (PROP_INFO) and the two per-subband texts (PROP_SUBBAND_SAMPLE_RATE,
// PROP_SUBBAND_RANGE). The longest text either half writes stays below 200 bytes.
inline constexpr int32_t INFO_TEXT_BYTES = 512;
inline constexpr int32_t SUBBAND_TEXT_BYTES = 1024;

// What KVDRUXDefProps reports: the value written to `*out`, and the record's fields
// (DefPropsField). The pin counts are those of the default bank: octave tree, 4 stages,
// one input pin per subband.
inline constexpr int32_t DEF_PROPS_OUT_VALUE = 75;
inline constexpr int32_t DEF_PROPS_INPUT_PIN_COUNT = 5;
inline constexpr int32_t DEF_PROPS_OUTPUT_PIN_COUNT = 1;
inline constexpr int32_t DEF_PROPS_FIELD_12_VALUE = 7;
inline constexpr int32_t DEF_PROPS_FIELD_16_VALUE = 1;

// SubbandSplitter's pin counts with the default settings: the full-band input pin, and one
// output pin per subband of the default tree.
inline constexpr int32_t SPLITTER_DEF_PROPS_INPUT_PIN_COUNT = 1;
inline constexpr int32_t SPLITTER_DEF_PROPS_OUTPUT_PIN_COUNT = 5;
