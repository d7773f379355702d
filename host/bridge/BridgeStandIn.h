// A stand-in: what the native host holds as an instance of a DLL run through the bridge.
// The host reads it as a KVEffect, its table first and the base members at KVEffect's
// offsets, and calls it by slot; each slot forwards the call to the real instance in the
// bridge (BridgedLibrary::Connection::Ask) and brings back what the operation wrote.
//
// It keeps the same picture of the pins as every host of the host side (host/PinPicture.h),
// following the plug-in's messages and the host's answers, its GetPinFormat answers and the
// host's frame-length changes, so that each Process gets blocks of the lengths the host
// gave. SetProperty sends as many bytes as the property's descriptor names (4 before the
// properties are registered). Internal to the bridged library.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "abi/KVEffect.h"
#include "host/PinPicture.h"
#include "host/PluginLibrary.h"
#include "host/bridge/BridgedLibrary.h"

// The base members as the host reads them from any instance, after its table: the same
// types in the same order as KVEffect's, so at the same offsets.
struct StandInBase {
  const void* const* table;
  HostCallback m_hostCallback;
  uint8_t m_hostBytes[12];
  uint8_t m_baseFlag;
  uint8_t m_basePad[3];
  uintptr_t m_hostData;
  int32_t m_baseReserved1;
  int32_t m_baseReserved2;
  uintptr_t m_hostContext;
  int32_t m_baseKind;
};

struct StandInState {
  BridgedLibrary::Connection* connection = nullptr;
  uint32_t remote = 0;  // the bridge's id of the instance; 0 once destroyed
  PinPicture pins;
  std::map<int32_t, int32_t> valueSizes;  // by property id, from the descriptors
  std::deque<int32_t> cells;              // the choice values, for the instance's life
};

// Standard layout, so that its address is its base's: the host holds it as a KVEffect.
struct StandIn {
  StandInBase base;
  StandInState* state;
};

inline StandIn* StandInOf(KVEffect* effect) { return reinterpret_cast<StandIn*>(effect); }
inline KVEffect* EffectOf(StandIn* standIn) { return reinterpret_cast<KVEffect*>(standIn); }

// A stand-in for an instance about to be made, with the host's callback and data, and the
// pins that the library describes (`inputPins`, `outputPins`) until the instance announces
// its own. The host's frame length is learnt from its answer when the instance asks.
StandIn* NewStandIn(BridgedLibrary::Connection* connection, HostCallback callback,
                    uintptr_t hostData, uintptr_t hostContext, int32_t inputPins,
                    int32_t outputPins);
void ReleaseStandIn(StandIn* standIn);

// What a message of the plug-in, and the host's answer to it, tell of the pins: the message
// with its first parameter, the host's result, and the pin format the plug-in sent (null
// when the message carries none).
void FollowMessage(PinPicture& pins, int32_t message, int32_t param1, int32_t result,
                   const PinFormat* sent);
// A property the instance registered: how many bytes its value has, and a lasting home
// for each choice value its descriptor points to.
void KeepValueSize(StandInState& state, const PropertyDescriptor& descriptor);
int32_t* KeepChoiceValue(StandInState& state, int32_t value);

// Process on `blocks` consecutive blocks in one round trip, through the shared blocks (see
// BridgedLibrary::ProcessBlocks).
int32_t ProcessStandInBlocks(KVEffect* effect, int32_t blocks, BlockRun<const double> inputs,
                             BlockRun<double> outputs, int32_t reserved);
