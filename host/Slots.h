// Calling an effect's virtual operations by their position in its table, as the host
// does: each slot has a typed function pointer (thiscall in the 32-bit build) that takes
// the instance as its first argument.
#pragma once

#include <cstdint>

#include "plugin/abi/KVEffect.h"

namespace slot {

using DeleteSelf = void*(KV_THISCALL*)(KVEffect*, uint32_t);                          // 0
using GetName = void(KV_THISCALL*)(KVEffect*, char*);                                 // 1
using Start = void(KV_THISCALL*)(KVEffect*);                                          // 2
using Process = int32_t(KV_THISCALL*)(KVEffect*, PinBuffer**, PinBuffer**, int32_t);  // 3
using Stop = void(KV_THISCALL*)(KVEffect*);                                           // 4
using GetPinName = bool(KV_THISCALL*)(KVEffect*, int32_t, int32_t, char*);            // 5
using KeepInputPins = int32_t(KV_THISCALL*)(KVEffect*);                               // 6
using KeepOutputPins = int32_t(KV_THISCALL*)(KVEffect*);                              // 7
using OnInputPinCountRequest = int32_t(KV_THISCALL*)(KVEffect*, int32_t, int32_t);    // 8
using OnOutputPinCountRequest = int32_t(KV_THISCALL*)(KVEffect*, int32_t, int32_t);   // 9
using SetProperty = void(KV_THISCALL*)(KVEffect*, int32_t, const void*, int32_t);     // 10
using GetProperty = int32_t(KV_THISCALL*)(KVEffect*, int32_t, void*);                 // 11
using GetPinFormat = int32_t(KV_THISCALL*)(KVEffect*, int32_t, int32_t, PinFormat*);  // 12
using Reserved13 = int32_t(KV_THISCALL*)(KVEffect*);                                  // 13
using Reserved14 = int32_t(KV_THISCALL*)(KVEffect*, int32_t);                         // 14
using Reserved15 = int32_t(KV_THISCALL*)(KVEffect*, int32_t, int32_t, int32_t, int32_t, int32_t,
                                         int32_t, int32_t);                                // 15
using Reserved16 = int32_t(KV_THISCALL*)(KVEffect*, int32_t, int32_t);                     // 16
using Reserved17 = void(KV_THISCALL*)(KVEffect*);                                          // 17
using Reserved18 = void(KV_THISCALL*)(KVEffect*);                                          // 18
using OnSampleRateChanged = void(KV_THISCALL*)(KVEffect*, int32_t, int32_t);               // 19
using OnFrameLengthChanged = void(KV_THISCALL*)(KVEffect*, int32_t, int32_t);              // 20
using Reserved21 = void(KV_THISCALL*)(KVEffect*, int32_t, int32_t, int32_t);               // 21
using OnPinFormatChange = int32_t(KV_THISCALL*)(KVEffect*, int32_t, int32_t, PinFormat*);  // 22
using Reserved23 = int32_t(KV_THISCALL*)(KVEffect*, int32_t, int32_t, int32_t, int32_t, int32_t,
                                         int32_t, int32_t, int32_t, int32_t, int32_t,
                                         int32_t);                                        // 23
using Reserved24 = int32_t(KV_THISCALL*)(KVEffect*, int32_t, int32_t, int32_t, int32_t);  // 24
using RegisterProperties = void(KV_THISCALL*)(KVEffect*);                                 // 25

// Entry `index` of the effect's table, as the function type `Fn`.
template <typename Fn>
Fn At(KVEffect* effect, int index) {
  void* const* table = *reinterpret_cast<void* const* const*>(effect);
  return reinterpret_cast<Fn>(table[index]);
}

}  // namespace slot
