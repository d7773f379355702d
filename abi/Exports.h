// The plug-in library's two exports, as the host resolves them by name.
#pragma once

#include <cstdint>

#include "abi/CallingConventions.h"
#include "abi/KVEffect.h"

// Creates one effect instance; messages already go through `callback` during the call.
// `hostData` and `hostContext` are kept for the host and never interpreted.
// Result: the instance, or null when it cannot be allocated.
using LoadEffectFunction = KVEffect*(KV_CDECL*)(HostCallback callback, uintptr_t hostData,
                                                uintptr_t hostContext);

// Describes the plug-in without an instance: 12 name characters (no NUL) into `name`,
// a value into `*out`, and, when `record` is not null, four 32-bit values at offsets
// 0, 4, 12 and 16 of it (at least 20 bytes). Sends no message.
using DefPropsFunction = void(KV_CDECL*)(char* name, int32_t* out, void* record);

inline constexpr const char* LOAD_EFFECT_EXPORT = "LoadEffect";    // ordinal 1
inline constexpr const char* DEF_PROPS_EXPORT = "KVDRUXDefProps";  // ordinal 2
