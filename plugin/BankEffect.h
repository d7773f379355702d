// The one base of both halves of the bank as effects of the framework: SubbandMixer's PlugIn
// (synthesis) and SubbandSplitter's Splitter (analysis). The base holds what they share: the
// instance data the settings and the host's answers make, construction in the order the
// host observes, destruction through slot 0, Start, Stop and Process, the eight properties
// (registered, changed and read the same way) and the answers to pin count requests, the
// sampling rate and pin format offers. Each half adds only its own:
//
//   its name:       the static kName, the EFFECT_NAME_BYTES characters the host shows;
//   its pins:       GetPinName, GetPinFormat, OnFrameLengthChanged (slots), AnnouncePins(),
//                   AcceptOutputFormat(PinFormat*), Layout() (its pin layout byte) and the
//                   static kHalf (BankHalf);
//   its engine:     BuildStages(), FreeStages(), AllocateWorkingBuffers(),
//                   ReleaseWorkingBuffers(), HasWorkingMemory(), and, when it keeps taps
//                   apart from its stages, AllocateTaps(), BuildFilterTaps(), ReleaseTaps();
//   its block step: ProcessBlock(inputs, outputs), marked nonblocking like Process.
//
// The base calls them statically (the half is its template argument): nothing here is
// virtual beyond the framework's 26 operations, so the table stays the host's, and the
// members keep the order of the instance's data (the base's first, then the half's own).
// Every operation is tagged with the states the host may call it in, as abi/KVEffect.h
// defines them: any state, stopped only, audio thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "abi/KVEffect.h"
#include "abi/SubbandMixerIds.h"
#include "dsp/Realtime.h"
#include "engine/Tree.h"
#include "settings/PropertyTable.h"

// The handshake takes an offered format whose type has bit 0x02, or bits 0x40 and 0x01
// together, in its low byte; the rest of the type means nothing to the plug-in.
inline bool IsAcceptableOutputType(int32_t type) {  // any state
  const uint32_t low = static_cast<uint32_t>(type) & 0xffu;
  return (low & 0x02u) != 0 || (low & 0x41u) == 0x41u;
}

// Sets both length fields of a pin format: the plug-in always writes them equal.
inline void SetBlockLength(PinFormat& format, int32_t length) {  // any state
  format.blockLength = length;
  format.bufferLength = length;
}

// The subband side's pins (SubbandMixer's inputs, SubbandSplitter's outputs): "All Branch"
// for the single pin, else "Branch[p]", lowest subband first. At most 16 bytes.
void WriteSubbandPinName(bool singlePin, int32_t index, char* name);  // any state
// The full-band side's pin: "Input", pin 0 only (the name is the same on both halves).
void WriteFullBandPinName(int32_t index, char* name);  // any state

// The format of subband-side pin `index`: type PIN_TYPE_SUBBAND; the single pin carries the
// whole block of M samples, a separate pin its subband's block length.
void FillSubbandPinFormat(PinFormat& format, bool singlePin, const BankShape& shape,
                          int32_t index);  // any state

template <class Half>
class BankEffect : public KVEffect {
 public:
  // Instances live on the C runtime's heap. A null result makes `new Half` yield null
  // without constructing. The C++ allocation runtime would bring its exception machinery,
  // and with it per-thread storage, into the library.
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* memory) noexcept;

  // --- virtual operations both halves answer alike (slot order in KVEffect) ---
  // Releases the stages, the taps and, for a host that destroys a started instance, the
  // working buffers, then the instance.
  void* DeleteSelf(uint32_t flags) override;  // any state
  // Writes the half's EFFECT_NAME_BYTES characters (Half::kName) into `name`, without a
  // terminating NUL: the answer of GetName and of KVDRUXDefProps.
  static void WriteName(char* name) {  // any state
    std::memcpy(name, Half::kName, EFFECT_NAME_BYTES);
  }
  void GetName(char* name) override { WriteName(name); }  // any state
  // Allocates the working buffers and clears every filter memory. A bank whose buffers
  // could not be made is started all the same (the host sees no failure); its blocks are
  // skipped.
  void Start() override;  // stopped only
  // Outside Start … Stop, with a length the tree cannot split, or without the memory to run
  // the tree, the block is skipped: nothing is read or written. Otherwise the half's block
  // step runs with flush-to-zero set, the host's floating-point state given back after it.
  // Returns 1.
  int32_t Process(PinBuffer** inputs, PinBuffer** outputs,
                  int32_t reserved) SUBBANDMIXER_NONBLOCKING override;  // audio thread
  // Releases the working buffers.
  void Stop() override;  // audio thread
  // The bank decides its own pins: a host's request for another count is answered by
  // asking the host to keep the pins, through the instance's own slots.
  int32_t OnInputPinCountRequest(int32_t count, int32_t param) override;   // any state
  int32_t OnOutputPinCountRequest(int32_t count, int32_t param) override;  // any state
  // Tree, stages and filter are refused while started; the layout and the output pin type
  // are taken in any state.
  void SetProperty(int32_t propertyId, void* value, int32_t reserved) override;  // any state
  int32_t GetProperty(int32_t propertyId, void* destination) override;           // any state
  void OnSampleRateChanged(int32_t rate, int32_t kind) override;                 // any state
  // An offer for the output pin runs the half's handshake; other offers are ignored.
  int32_t OnPinFormatChange(int32_t direction, int32_t index,
                            PinFormat* format) override;  // any state
  void RegisterProperties() override;                     // any state

  // --- the bank the settings describe ---
  BankShape Shape() const;                       // any state
  int32_t CountSubbands() const;                 // any state
  int32_t ComputeBankDelay() const;              // any state
  bool IsBadOutputLength(int32_t length) const;  // any state

  // The value cells of the choice lists: one per value a choice may stand for (0 to 5).
  static constexpr int32_t kChoiceCells = 6;

  // --- instance data, in this order after the base members ---
  int32_t m_frameLength;      // the host's frame length
  int32_t m_sampleRate;       // the host's sampling rate, Hz
  int32_t m_numSubbands = 0;  // S+1 (octave) or 2^S (uniform); set by the pins and Start
  int32_t m_treeStructure;    // 1 octave-spaced, 0 uniform
  int32_t m_numStages;        // S, 1 to MAX_STAGES
  int32_t m_numTaps;          // N: 64 for filter 3, else 32
  // M, the full-band block the stage lengths derive from: SubbandMixer's output pin,
  // SubbandSplitter's input pin. The host's frame length, or the block length the output
  // pin type offers (on both halves).
  int32_t m_outputLength;
  int32_t m_filterType;  // prototype filter, 0 to 3 (other values stored as given)
  int32_t m_bankDelay;   // delay of analysis and synthesis together, full-rate samples
  int32_t m_choiceValues[kChoiceCells];  // 0 … 5, the cells choice lists point to; never changed
  bool m_running;                        // true from Start to Stop
  bool m_badLength;                      // M is not a multiple of 2^S: Process skips its blocks

 protected:
  BankEffect() = default;
  ~BankEffect() = default;

  // Construction with the default settings (octave tree, 4 stages, filter 32C, one pin per
  // subband), asking the host for its frame length and sampling rate: messages 11 (0, 1),
  // 11 (1, 1), 29 (2, 0). The half's constructor calls it first, once its own members hold
  // their initial values; the order of fields and messages is what the host can observe.
  void Construct(HostCallback callback, uintptr_t hostData, uintptr_t hostContext);
  // The stage records follow the block length. Working buffers sized at Start would be too
  // small for longer stages, so a started bank gets new ones at once (and continues from
  // silence): Process must never find buffers shorter than its stage lengths, and it never
  // allocates.
  void RebuildStagesIfLengthChanged(int32_t lengthOnEntry);  // any state
  // Announces the subband side's pins through `countMessage` and `formatMessage` (the input
  // pin messages on SubbandMixer, the output pin messages on SubbandSplitter): the count,
  // then each pin's format, lowest subband first. Every nonzero layout byte is the single
  // pin of M samples, as Process and the pin names take it. Sets m_numSubbands.
  void AnnounceSubbandPins(int32_t countMessage, int32_t formatMessage);  // any state

  // A half whose stages own their taps keeps none apart: these do nothing for it.
  void AllocateTaps() {}
  void BuildFilterTaps() {}
  void ReleaseTaps() {}

 private:
  Half& self() { return static_cast<Half&>(*this); }
  const Half& self() const { return static_cast<const Half&>(*this); }
};
