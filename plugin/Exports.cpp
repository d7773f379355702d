// SubbandMixer's two exports. They are plain C functions (cdecl); on Windows the .def file
// exports them by name with ordinals 1 and 2, natively a version script keeps every other
// symbol local.
#include <cstdint>

#include "plugin/DefaultProperties.h"
#include "plugin/PlugIn.h"

extern "C" {

KV_EXPORT KVEffect* KV_CDECL LoadEffect(HostCallback callback, uintptr_t hostData,
                                        uintptr_t hostContext) {
  return new PlugIn(callback, hostData, hostContext);
}

KV_EXPORT void KV_CDECL KVDRUXDefProps(char* name, int32_t* out, void* record) {
  WriteDefaultProperties(&PlugIn::WriteName, DEF_PROPS_INPUT_PIN_COUNT, DEF_PROPS_OUTPUT_PIN_COUNT,
                         name, out, record);
}

}  // extern "C"
