// SubbandSplitter's instance: the analysis half of the two-channel QMF bank, splitting one
// full-band signal into the S+1 octave-spaced or 2^S uniform subbands that SubbandMixer
// takes back, with the same settings, delay, subband order and signs.
//
// Its pins mirror SubbandMixer's: one input pin, "Input", carries the full-band block of
// M samples; the output pins carry the subbands, one pin per subband ("Branch[p]", the
// subband's own block length) or all of them one after another on one pin ("All Branch",
// M samples), laid out exactly as SubbandMixer's single input pin reads them. M is the
// host's frame length, or the block length a handshake on the output pin type offers.
//
// The host holds it as a KVEffect and reaches it only through the table of virtual
// operations. What both halves share, the settings' data and the lifecycle, is the base's
// (plugin/BankEffect.h); this class adds the analysis pins, the analysis tree and its block
// step.
#pragma once

#include <cstdint>

#include "abi/KVEffect.h"
#include "dsp/Realtime.h"
#include "engine/AnalysisTree.h"
#include "plugin/BankEffect.h"

class Splitter final : public BankEffect<Splitter> {
 public:
  static constexpr BankHalf kHalf = BankHalf::ANALYSIS;
  // The name the host shows: the framework shows 12 name characters, never NUL-terminated,
  // so the library's name is cut to fit.
  static constexpr char kName[EFFECT_NAME_BYTES] = {'S', 'u', 'b', 'b', 'a', 'n',
                                                    'd', 'S', 'p', 'l', 'i', 't'};

  // Constructs the instance with the default settings (octave tree, 4 stages, filter 32C,
  // one output pin per subband), asking the host for its frame length and sampling rate:
  // HOST_GET_SETTING for each, then HOST_REFRESH_PROPERTY of PROP_INFO, as SubbandMixer does.
  Splitter(HostCallback callback, uintptr_t hostData, uintptr_t hostContext);

  // --- virtual operations (slot order in KVEffect) ---
  bool GetPinName(int32_t index, int32_t direction, char* name) override;  // any state
  int32_t GetPinFormat(int32_t index, int32_t direction,
                       PinFormat* format) override;                  // any state
  void OnFrameLengthChanged(int32_t length, int32_t kind) override;  // any state

  // --- the analysis tree (it owns its taps, so there are none to keep apart from it) ---
  // Builds m_tree (taps and stages) from the current settings; none may exist. On a failed
  // allocation nothing stays allocated and m_tree is null.
  void BuildStages();  // any state
  void FreeStages();   // any state
  // Allocates the working buffers for the current tree and clears every node's memory; on
  // a failed allocation none stay allocated.
  void AllocateWorkingBuffers();  // any state
  void ReleaseWorkingBuffers();   // any state
  // Whether the tree and the working buffers are there for Process to run.
  bool HasWorkingMemory() const {  // audio thread
    return m_tree != nullptr && m_buffers.branch != nullptr;
  }

  // --- pins ---
  // Tells the host its pins: HOST_SET_INPUT_PIN_COUNT (1, 0) and HOST_SET_INPUT_PIN_FORMAT
  // (0, M); then, mirrored, HOST_SET_OUTPUT_PIN_COUNT (count, 0) and one
  // HOST_SET_OUTPUT_PIN_FORMAT (p, format) per output pin. Sets m_numSubbands.
  void AnnouncePins();  // any state
  // The handshake for an offered `format` (the host's record): its block length becomes M.
  void AcceptOutputFormat(PinFormat* format);  // any state
  // The pin layout byte, as the shared property handling names it.
  uint8_t& Layout() { return m_outputStructure; }
  uint8_t Layout() const { return m_outputStructure; }

  // --- instance data, after the base's ---
  uint8_t m_outputStructure;       // 0 one output pin per subband, any other value all on pin 0
  AnalysisTree* m_tree = nullptr;  // taps and stages
  AnalysisBuffers m_buffers{};     // Start to Stop only

 private:
  friend class BankEffect<Splitter>;
  ~Splitter() = default;
  // The block step: input pin 0's block through the tree into the subband pins (or the
  // single pin's slices).
  void ProcessBlock(PinBuffer** inputs,
                    PinBuffer** outputs) SUBBANDMIXER_NONBLOCKING;  // audio thread
  bool IsSinglePinLayout() const { return m_outputStructure != 0; }
};
