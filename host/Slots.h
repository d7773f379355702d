// The effect's table of virtual operations as the host calls it: each slot's index, name
// and function type bound together once, here, and one handle that calls them. No call site
// names a slot by its number, and the bridge makes its forwarding from the same table. Member
// operations are thiscall in the 32-bit build, so each entry takes the instance as its first
// argument.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

#include "abi/KVEffect.h"

namespace slot {

// A slot's name, as a template argument.
template <size_t N>
struct Name {
  constexpr Name(const char (&given)[N]) { std::copy_n(given, N, text); }
  char text[N];
};

// One slot: its index in the table, its name, its result and its arguments after the
// instance. Everything the host side does by slot is made from these: the typed calls
// (EffectHandle), and the bridge's forwarding of every slot whose arguments are integers.
template <int Index, Name N, typename R, typename... Args>
struct Slot {
  static constexpr int index = Index;
  static constexpr const char* name = N.text;
  using Result = R;
  using Arguments = std::tuple<Args...>;
  using Type = R(KV_THISCALL*)(KVEffect*, Args...);
  // Every argument a 32-bit integer: the bridge carries the call as its integers and its
  // result alone. The others move records or buffers, and each has code of its own there.
  static constexpr bool integersOnly = (std::is_same_v<Args, int32_t> && ...);
};

// clang-format off
using DeleteSelf              = Slot<0,  "DeleteSelf",              void*,   uint32_t>;
using GetName                 = Slot<1,  "GetName",                 void,    char*>;
using Start                   = Slot<2,  "Start",                   void>;
using Process                 = Slot<3,  "Process",                 int32_t, PinBuffer**, PinBuffer**, int32_t>;
using Stop                    = Slot<4,  "Stop",                    void>;
using GetPinName              = Slot<5,  "GetPinName",              bool,    int32_t, int32_t, char*>;
using KeepInputPins           = Slot<6,  "KeepInputPins",           int32_t>;
using KeepOutputPins          = Slot<7,  "KeepOutputPins",          int32_t>;
using OnInputPinCountRequest  = Slot<8,  "OnInputPinCountRequest",  int32_t, int32_t, int32_t>;
using OnOutputPinCountRequest = Slot<9,  "OnOutputPinCountRequest", int32_t, int32_t, int32_t>;
using SetProperty             = Slot<10, "SetProperty",             void,    int32_t, void*, int32_t>;
using GetProperty             = Slot<11, "GetProperty",             int32_t, int32_t, void*>;
using GetPinFormat            = Slot<12, "GetPinFormat",            int32_t, int32_t, int32_t, PinFormat*>;
using Reserved13              = Slot<13, "Reserved13",              int32_t>;
using Reserved14              = Slot<14, "Reserved14",              int32_t, int32_t>;
using Reserved15              = Slot<15, "Reserved15",              int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t>;
using Reserved16              = Slot<16, "Reserved16",              int32_t, int32_t, int32_t>;
using Reserved17              = Slot<17, "Reserved17",              void>;
using Reserved18              = Slot<18, "Reserved18",              void>;
using OnSampleRateChanged     = Slot<19, "OnSampleRateChanged",     void,    int32_t, int32_t>;
using OnFrameLengthChanged    = Slot<20, "OnFrameLengthChanged",    void,    int32_t, int32_t>;
using Reserved21              = Slot<21, "Reserved21",              void,    int32_t, int32_t, int32_t>;
using OnPinFormatChange       = Slot<22, "OnPinFormatChange",       int32_t, int32_t, int32_t, PinFormat*>;
using Reserved23              = Slot<23, "Reserved23",              int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t>;
using Reserved24              = Slot<24, "Reserved24",              int32_t, int32_t, int32_t, int32_t, int32_t>;
using RegisterProperties      = Slot<25, "RegisterProperties",      void>;

// The whole table, in slot order.
using Table = std::tuple<DeleteSelf, GetName, Start, Process, Stop, GetPinName, KeepInputPins,
                         KeepOutputPins, OnInputPinCountRequest, OnOutputPinCountRequest,
                         SetProperty, GetProperty, GetPinFormat, Reserved13, Reserved14,
                         Reserved15, Reserved16, Reserved17, Reserved18, OnSampleRateChanged,
                         OnFrameLengthChanged, Reserved21, OnPinFormatChange, Reserved23,
                         Reserved24, RegisterProperties>;
// clang-format on

static_assert(std::tuple_size_v<Table> == KV_EFFECT_SLOT_COUNT,
              "the table names every slot the host expects");
static_assert(
    []<size_t... I>(std::index_sequence<I...>) {
      return ((std::tuple_element_t<I, Table>::index == static_cast<int>(I)) && ...);
    }(std::make_index_sequence<KV_EFFECT_SLOT_COUNT>{}),
    "each slot sits at its own index");

// Calls `visit.template operator()<S>()` for every slot S, in slot order.
template <typename Visit>
constexpr void ForEach(Visit&& visit) {
  [&visit]<size_t... I>(std::index_sequence<I...>) {
    (visit.template operator()<std::tuple_element_t<I, Table>>(), ...);
  }
  (std::make_index_sequence<KV_EFFECT_SLOT_COUNT>{});
}

// The name of slot `index`; "?" outside the table.
constexpr const char* NameOf(int index) {
  const char* found = "?";
  ForEach([&]<typename S>() {
    if (S::index == index) found = S::name;
  });
  return found;
}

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
