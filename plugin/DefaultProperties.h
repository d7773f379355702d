// What KVDRUXDefProps writes, shared by both libraries: the name, DEF_PROPS_OUT_VALUE, and
// the record's four fields, whose two pin counts are those of an instance with the default
// settings (octave tree, 4 stages, one pin per subband).
#pragma once

#include <cstdint>
#include <cstring>

#include "abi/Exports.h"
#include "abi/SubbandMixerIds.h"

#if defined(_WIN32)
#define KV_EXPORT  // the .def file names the exports
#else
#define KV_EXPORT __attribute__((visibility("default")))
#endif

inline void WriteDefaultProperties(void (*writeName)(char*), int32_t inputPins, int32_t outputPins,
                                   char* name, int32_t* out, void* record) {  // any state
  writeName(name);
  *out = DEF_PROPS_OUT_VALUE;
  if (record != nullptr) {
    struct Slot {
      int32_t offset;
      int32_t value;
    };
    const Slot slots[] = {{DEF_PROPS_INPUT_PINS, inputPins},
                          {DEF_PROPS_OUTPUT_PINS, outputPins},
                          {DEF_PROPS_FIELD_12, DEF_PROPS_FIELD_12_VALUE},
                          {DEF_PROPS_FIELD_16, DEF_PROPS_FIELD_16_VALUE}};
    auto* bytes = static_cast<unsigned char*>(record);
    for (const Slot& s : slots) std::memcpy(bytes + s.offset, &s.value, sizeof s.value);
  }
}
