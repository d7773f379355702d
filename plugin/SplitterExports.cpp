// SubbandSplitter's two exports, the same as SubbandMixer's: plain C functions (cdecl),
// exported by name with ordinals 1 and 2 through the .def file on Windows, by a version
// script natively.
#include <cstdint>

#include "plugin/DefaultProperties.h"
#include "plugin/Splitter.h"

extern "C" {

KV_EXPORT KVEffect* KV_CDECL LoadEffect(HostCallback callback, uintptr_t hostData,
                                        uintptr_t hostContext) {
  return new Splitter(callback, hostData, hostContext);
}

KV_EXPORT void KV_CDECL KVDRUXDefProps(char* name, int32_t* out, void* record) {
  WriteDefaultProperties(&Splitter::WriteName, SPLITTER_DEF_PROPS_INPUT_PIN_COUNT,
                         SPLITTER_DEF_PROPS_OUTPUT_PIN_COUNT, name, out, record);
}

}  // extern "C"
