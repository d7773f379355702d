// What KVDRUXDefProps writes, shared by both libraries: the name, the value 75, and the
// record's four values, whose first two are the pin counts of an instance with the default
// settings (octave tree, 4 stages, one pin per subband).
#pragma once

#include <cstdint>
#include <cstring>

#if defined(_WIN32)
#define KV_EXPORT  // the .def file names the exports
#else
#define KV_EXPORT __attribute__((visibility("default")))
#endif

inline void WriteDefaultProperties(void (*writeName)(char*), int32_t inputPins, int32_t outputPins,
                                   char* name, int32_t* out, void* record) {
  writeName(name);
  *out = 75;
  if (record != nullptr) {
    // Offset 8 is left alone; 7 and the last 1 match nothing in the plug-in.
    struct Slot {
      int offset;
      int32_t value;
    };
    const Slot slots[] = {{0, inputPins}, {4, outputPins}, {12, 7}, {16, 1}};
    auto* bytes = static_cast<unsigned char*>(record);
    for (const Slot& s : slots) std::memcpy(bytes + s.offset, &s.value, sizeof s.value);
  }
}
