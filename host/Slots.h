// The effect's table of virtual operations as the host calls it: each slot's index bound
// to its function type once, here, and one handle that calls them. No call site names a
// slot by its number. Member operations are thiscall in the 32-bit build, so each entry
// takes the instance as its first argument.
#pragma once

#include <cstdint>

#include "abi/KVEffect.h"

namespace slot {

template <int Index, typename Fn>
struct Slot {
  static constexpr int index = Index;
  using Type = Fn;
};

// clang-format off
using DeleteSelf              = Slot<0,  void*(KV_THISCALL*)(KVEffect*, uint32_t)>;
using GetName                 = Slot<1,  void(KV_THISCALL*)(KVEffect*, char*)>;
using Start                   = Slot<2,  void(KV_THISCALL*)(KVEffect*)>;
using Process                 = Slot<3,  int32_t(KV_THISCALL*)(KVEffect*, PinBuffer**, PinBuffer**, int32_t)>;
using Stop                    = Slot<4,  void(KV_THISCALL*)(KVEffect*)>;
using GetPinName              = Slot<5,  bool(KV_THISCALL*)(KVEffect*, int32_t, int32_t, char*)>;
using KeepInputPins           = Slot<6,  int32_t(KV_THISCALL*)(KVEffect*)>;
using KeepOutputPins          = Slot<7,  int32_t(KV_THISCALL*)(KVEffect*)>;
using OnInputPinCountRequest  = Slot<8,  int32_t(KV_THISCALL*)(KVEffect*, int32_t, int32_t)>;
using OnOutputPinCountRequest = Slot<9,  int32_t(KV_THISCALL*)(KVEffect*, int32_t, int32_t)>;
using SetProperty             = Slot<10, void(KV_THISCALL*)(KVEffect*, int32_t, void*, int32_t)>;
using GetProperty             = Slot<11, int32_t(KV_THISCALL*)(KVEffect*, int32_t, void*)>;
using GetPinFormat            = Slot<12, int32_t(KV_THISCALL*)(KVEffect*, int32_t, int32_t, PinFormat*)>;
using Reserved13              = Slot<13, int32_t(KV_THISCALL*)(KVEffect*)>;
using Reserved14              = Slot<14, int32_t(KV_THISCALL*)(KVEffect*, int32_t)>;
using Reserved15              = Slot<15, int32_t(KV_THISCALL*)(KVEffect*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t)>;
using Reserved16              = Slot<16, int32_t(KV_THISCALL*)(KVEffect*, int32_t, int32_t)>;
using Reserved17              = Slot<17, void(KV_THISCALL*)(KVEffect*)>;
using Reserved18              = Slot<18, void(KV_THISCALL*)(KVEffect*)>;
using OnSampleRateChanged     = Slot<19, void(KV_THISCALL*)(KVEffect*, int32_t, int32_t)>;
using OnFrameLengthChanged    = Slot<20, void(KV_THISCALL*)(KVEffect*, int32_t, int32_t)>;
using Reserved21              = Slot<21, void(KV_THISCALL*)(KVEffect*, int32_t, int32_t, int32_t)>;
using OnPinFormatChange       = Slot<22, int32_t(KV_THISCALL*)(KVEffect*, int32_t, int32_t, PinFormat*)>;
using Reserved23              = Slot<23, int32_t(KV_THISCALL*)(KVEffect*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t)>;
using Reserved24              = Slot<24, int32_t(KV_THISCALL*)(KVEffect*, int32_t, int32_t, int32_t, int32_t)>;
using RegisterProperties      = Slot<25, void(KV_THISCALL*)(KVEffect*)>;
// clang-format on

static_assert(RegisterProperties::index + 1 == KV_EFFECT_SLOT_COUNT,
              "the table above names every slot the host expects");

}  // namespace slot

// One instance as the host holds it: calls go through its table by position.
class EffectHandle {
 public:
  explicit EffectHandle(KVEffect* effect = nullptr) : m_effect(effect) {}

  KVEffect* get() const { return m_effect; }
  explicit operator bool() const { return m_effect != nullptr; }

  // The table entry of slot `S`, as its function type.
  template <typename S>
  typename S::Type Entry() const {
    void* const* table = *reinterpret_cast<void* const* const*>(m_effect);
    return reinterpret_cast<typename S::Type>(table[S::index]);
  }

  // Calls slot `S` with `args` after the instance: handle.Call<slot::GetName>(name).
  template <typename S, typename... Args>
  auto Call(Args... args) const {
    return Entry<S>()(m_effect, args...);
  }

 private:
  KVEffect* m_effect;
};
