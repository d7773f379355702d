// The ids SubbandMixer publishes to its host, beside the framework's own records: its
// property ids and the pin types it writes. A host that drives this plug-in by name uses
// them; a generic host never needs them.
#pragma once

#include <cstdint>

// Pin types the plug-in writes; the handshake tests only bit 0x02 and bits 0x41 together
// in the low byte of what the host offers.
enum PinType : int32_t {
  PIN_TYPE_OUTPUT = 2,    // full-band output stream
  PIN_TYPE_SUBBAND = 65,  // 0x41, a subband input stream
};

// The eight properties; the ids are shared with the host.
enum PropertyId : int32_t {
  PROP_TREE_STRUCTURE = 0,       // int: 1 octave-spaced, 0 uniform
  PROP_NUM_STAGE = 1,            // int: synthesis stages, 1 to 8
  PROP_INFO = 2,                 // text: bank delay or output-length warning
  PROP_QMF_FILTER = 3,           // int: prototype filter, 0 to 3
  PROP_OUTPUT_PIN_TYPE = 4,      // PinFormat of the output pin
  PROP_INPUT_STRUCTURE = 5,      // byte: 0 one pin per subband, 1 all subbands on one pin
  PROP_SUBBAND_SAMPLE_RATE = 6,  // text: sampling rate of every subband
  PROP_SUBBAND_RANGE = 7,        // text: frequency range of every subband
};

// What KVDRUXDefProps reports: the value written to `*out`, and the record's fields
// (DefPropsField). The pin counts are those of the default bank: octave tree, 4 stages,
// one input pin per subband.
inline constexpr int32_t DEF_PROPS_OUT_VALUE = 75;
inline constexpr int32_t DEF_PROPS_INPUT_PIN_COUNT = 5;
inline constexpr int32_t DEF_PROPS_OUTPUT_PIN_COUNT = 1;
inline constexpr int32_t DEF_PROPS_FIELD_12_VALUE = 7;
inline constexpr int32_t DEF_PROPS_FIELD_16_VALUE = 1;
