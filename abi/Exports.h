// The plug-in library's two exports, as the host resolves them by name.
#pragma once

#include <cstdint>

#include "abi/CallingConventions.h"
#include "abi/KVEffect.h"

// Creates one effect instance; messages already go through `callback` during the call.
// `hostData` and `hostContext` are kept for the host and never interpreted.
// Result: the instance, or null when it cannot be allocated.
using LoadEffectFunction = KVEffect*(KV_CDECL*)(HostCallback callback, uintptr_t hostData,
                                                uintptr_t hostContext);  // any state

// Describes the plug-in without an instance, at any time: EFFECT_NAME_BYTES name characters
// (no NUL) into `name`, a value into `*out`, and, when `record` is not null, four 32-bit
// values at the DefPropsField offsets of it (DEF_PROPS_RECORD_BYTES at least; offset 8 is left
// as it was). All three
// buffers are the host's. Sends no message.
using DefPropsFunction = void(KV_CDECL*)(char* name, int32_t* out, void* record);  // any state

inline constexpr const char* LOAD_EFFECT_EXPORT = "LoadEffect";    // ordinal 1
inline constexpr const char* DEF_PROPS_EXPORT = "KVDRUXDefProps";  // ordinal 2

// The bytes of KVDRUXDefProps' record that the plug-in may write: offsets 0 to 19.
inline constexpr int32_t DEF_PROPS_RECORD_BYTES = 20;

// The fields of KVDRUXDefProps' record, by byte offset. The host lays out a plug-in's pins
// from the two pin counts before it creates an instance; the instance's own announcements
// replace them. The other two values are the host's, passed through unexamined here.
enum DefPropsField : int32_t {
  DEF_PROPS_INPUT_PINS = 0,   // input pins an instance has with its default settings
  DEF_PROPS_OUTPUT_PINS = 4,  // output pins an instance has with its default settings
  DEF_PROPS_FIELD_12 = 12,    // the host's
  DEF_PROPS_FIELD_16 = 16,    // the host's
};
