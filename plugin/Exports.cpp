// The library's two exports. They are plain C functions (cdecl); on Windows the .def file
// exports them by name with ordinals 1 and 2, natively a version script keeps every other
// symbol local.
#include <cstdint>
#include <cstring>

#include "abi/Exports.h"
#include "plugin/PlugIn.h"
#include "plugin/PlugInName.h"

#if defined(_WIN32)
#define KV_EXPORT  // the .def file names the exports
#else
#define KV_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

KV_EXPORT KVEffect* KV_CDECL LoadEffect(HostCallback callback, uintptr_t hostData,
                                        uintptr_t hostContext) {
  return new PlugIn(callback, hostData, hostContext);
}

KV_EXPORT void KV_CDECL KVDRUXDefProps(char* name, int32_t* out, void* record) {
  WritePlugInName(name);
  *out = DEF_PROPS_OUT_VALUE;
  if (record != nullptr) {
    struct Slot {
      int32_t offset;
      int32_t value;
    };
    constexpr Slot slots[] = {{DEF_PROPS_INPUT_PINS, DEF_PROPS_INPUT_PIN_COUNT},
                              {DEF_PROPS_OUTPUT_PINS, DEF_PROPS_OUTPUT_PIN_COUNT},
                              {DEF_PROPS_FIELD_12, DEF_PROPS_FIELD_12_VALUE},
                              {DEF_PROPS_FIELD_16, DEF_PROPS_FIELD_16_VALUE}};
    auto* bytes = static_cast<unsigned char*>(record);
    for (const Slot& s : slots) std::memcpy(bytes + s.offset, &s.value, sizeof s.value);
  }
}

}  // extern "C"
