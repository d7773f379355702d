// A test-only build of SubbandSplitter with one seeded fault, chosen by the compile
// definition SUBBANDSPLITTER_SEEDED_FAULT, made the way SeededFault.cpp makes SubbandMixer's:
// the real instance, its table copied with one entry replaced by a faulty wrapper.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "FaultTable.h"  // beside this file: the builds see only the plug-in's folders
#include "abi/Exports.h"
#include "abi/SubbandMixerIds.h"
#include "host/Slots.h"
#include "plugin/Splitter.h"
#include "settings/PropertyTable.h"

#define FAULT_SWAPPED_BANDS 1
#define FAULT_DELAY_TEXT 2

#if !defined(SUBBANDSPLITTER_SEEDED_FAULT)
#error "a seeded-fault build names its fault"
#endif

namespace {

[[maybe_unused]] int32_t KV_THISCALL FaultyProcess(KVEffect* self, PinBuffer** inputs,
                                                   PinBuffer** outputs, int32_t reserved) {
  auto& s = *static_cast<Splitter*>(self);
  const int32_t result = Original<slot::Process>()(self, inputs, outputs, reserved);
#if SUBBANDSPLITTER_SEEDED_FAULT == FAULT_SWAPPED_BANDS
  // The two lowest subbands leave on each other's pins (they have the same length).
  if (s.m_running && !s.m_badLength && s.m_outputStructure == 0 && outputs[1] != nullptr)
    std::swap_ranges(outputs[0]->samples, outputs[0]->samples + SubbandBlockLength(s.Shape(), 0),
                     outputs[1]->samples);
#else
  (void)s;
#endif
  return result;
}

[[maybe_unused]] int32_t KV_THISCALL FaultyGetProperty(KVEffect* self, int32_t id,
                                                       void* destination) {
  const int32_t result = Original<slot::GetProperty>()(self, id, destination);
#if SUBBANDSPLITTER_SEEDED_FAULT == FAULT_DELAY_TEXT
  // The delay text one sample off.
  auto& s = *static_cast<Splitter*>(self);
  if (id == PROP_INFO && !s.m_badLength)
    std::snprintf(static_cast<char*>(destination), TextCapacity(PROP_INFO),
                  "A/S Bank delay: %d samples", static_cast<int>(s.m_bankDelay + 1));
#endif
  return result;
}

}  // namespace

extern "C" KV_EXPORT KVEffect* KV_CDECL LoadEffect(HostCallback callback, uintptr_t hostData,
                                                   uintptr_t hostContext) {
  KVEffect* effect = RealLoadEffect(callback, hostData, hostContext);
  if (effect == nullptr) return nullptr;
  CopyTable(effect);
  g_table[slot::Process::index] = reinterpret_cast<void*>(&FaultyProcess);
  g_table[slot::GetProperty::index] = reinterpret_cast<void*>(&FaultyGetProperty);
  UseTable(effect);
  return effect;
}
