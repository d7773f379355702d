// What the two halves of the bank share as effects of the framework: SubbandMixer's PlugIn
// (synthesis) and SubbandSplitter's Splitter (analysis) have the same eight properties,
// registered, changed and read the same way, the same construction of the base members,
// the same destruction through slot 0 and the same answers to pin count requests. Only
// their pins and their block step differ.
//
// `Derived` provides, with these names:
//   m_frameLength, m_sampleRate, m_numSubbands, m_treeStructure, m_numStages, m_numTaps,
//   m_filterType, m_bankDelay, m_choiceValues, m_running, m_badLength;
//   BlockLength(): its M (PlugIn: the output length), Layout(): its pin layout byte;
//   FreeStages(), BuildStages(), ReleaseTaps(), AllocateTaps(), BuildFilterTaps();
//   ReleaseWorkingBuffers(), AllocateWorkingBuffers();
//   AnnouncePins(), AcceptOutputFormat(PinFormat*); and the static kHalf (BankHalf).
// No operation here is virtual beyond the framework's own 26, so the table stays the host's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "abi/KVEffect.h"
#include "abi/SubbandMixerIds.h"
#include "engine/Tree.h"
#include "settings/PropertyTable.h"

// The handshake takes an offered format whose type has bit 0x02, or bits 0x40 and 0x01
// together, in its low byte; the rest of the type means nothing to the plug-in.
inline bool IsAcceptableOutputType(int32_t type) {
  const uint32_t low = static_cast<uint32_t>(type) & 0xffu;
  return (low & 0x02u) != 0 || (low & 0x41u) == 0x41u;
}

// Sets both length fields of a pin format: the plug-in always writes them equal.
inline void SetBlockLength(PinFormat& format, int32_t length) {
  format.blockLength = length;
  format.bufferLength = length;
}

// The subband side's pins (SubbandMixer's inputs, SubbandSplitter's outputs): "All Branch"
// for the single pin, else "Branch[p]", lowest subband first. At most 16 bytes.
void WriteSubbandPinName(bool singlePin, int32_t index, char* name);
// The full-band side's pin: "Input", pin 0 only (the name is the same on both halves).
void WriteFullBandPinName(int32_t index, char* name);

// The format of subband-side pin `index`: type PIN_TYPE_SUBBAND; the single pin carries the
// whole block of M samples, a separate pin its subband's block length.
void FillSubbandPinFormat(PinFormat& format, bool singlePin, const BankShape& shape, int32_t index);

template <class Derived>
class BankEffect : public KVEffect {
 public:
  // Instances live on the C runtime's heap. A null result makes `new Derived` yield null
  // without constructing. The C++ allocation runtime would bring its exception machinery,
  // and with it per-thread storage, into the library.
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* memory) noexcept;

  // --- virtual operations both halves answer alike (slot order in KVEffect) ---
  void* DeleteSelf(uint32_t flags) override;
  // The bank decides its own pins: a host's request for another count is answered by
  // asking the host to keep the pins, through the instance's own slots.
  int32_t OnInputPinCountRequest(int32_t count, int32_t param) override;
  int32_t OnOutputPinCountRequest(int32_t count, int32_t param) override;
  void SetProperty(int32_t propertyId, const void* value, int32_t reserved) override;
  int32_t GetProperty(int32_t propertyId, void* destination) override;
  void OnSampleRateChanged(int32_t rate, int32_t kind) override;
  void RegisterProperties() override;

  // --- the bank the settings describe ---
  BankShape Shape() const;
  int32_t CountSubbands() const;
  int32_t ComputeBankDelay() const;
  bool IsBadOutputLength(int32_t length) const;

 protected:
  BankEffect() = default;
  ~BankEffect() = default;

  // The base members, in the order the host can observe, and the choice cells.
  void InitializeBase(HostCallback callback, uintptr_t hostData, uintptr_t hostContext);
  // The stage records follow the block length. Working buffers sized at Start would be too
  // small for longer stages, so a started bank gets new ones at once (and continues from
  // silence): Process must never find buffers shorter than its stage lengths, and it never
  // allocates.
  void RebuildStagesIfLengthChanged(int32_t lengthOnEntry);

 private:
  Derived& self() { return static_cast<Derived&>(*this); }
  const Derived& self() const { return static_cast<const Derived&>(*this); }
};
