// The plug-in's instance: the synthesis half of a two-channel QMF bank, rebuilding one
// full-band signal from S+1 octave-spaced or 2^S uniform subbands.
//
// The host holds it as a KVEffect and reaches it only through the table of virtual
// operations; the members are the plug-in's own (the host never reads them). What both
// halves share, the settings' data and the lifecycle, is the base's (plugin/BankEffect.h);
// this class adds the synthesis pins, the synthesis tree and its block step.
#pragma once

#include <cstddef>
#include <cstdint>

#include "abi/KVEffect.h"
#include "dsp/Realtime.h"
#include "engine/Stages.h"
#include "plugin/BankEffect.h"

class PlugIn final : public BankEffect<PlugIn> {
 public:
  // Constructs the instance with the default settings, asking the host for its frame length
  // and sampling rate through `callback` (HOST_GET_SETTING for each, then
  // HOST_REFRESH_PROPERTY of PROP_INFO).
  PlugIn(HostCallback callback, uintptr_t hostData, uintptr_t hostContext);
  static constexpr BankHalf kHalf = BankHalf::SYNTHESIS;
  // The name the host shows: exactly 12 characters, never NUL-terminated.
  static constexpr char kName[EFFECT_NAME_BYTES] = {'S', 'u', 'b', 'b', 'a', 'n',
                                                    'd', 'M', 'i', 'x', 'e', 'r'};

  // --- virtual operations (slot order in KVEffect) ---
  bool GetPinName(int32_t index, int32_t direction, char* name) override;  // any state
  int32_t GetPinFormat(int32_t index, int32_t direction,
                       PinFormat* format) override;                  // any state
  void OnFrameLengthChanged(int32_t length, int32_t kind) override;  // any state

  // --- prototype filters ---
  // Fills m_lowTaps and m_highTaps (m_numTaps each, already allocated) from m_filterType.
  void BuildFilterTaps();  // any state
  // Releases and reallocates both tap arrays, zero-filled, for m_numTaps.
  void AllocateTaps();  // any state
  void ReleaseTaps();   // any state

  // --- tree topology and buffers ---
  // Builds m_stages from the current settings; no records may exist. On a failed
  // allocation nothing stays allocated and m_stages is null.
  void BuildStages();  // any state
  // Releases m_stages with everything it owns; walks it with the current S and tree.
  void FreeStages();  // any state
  // Allocates the working buffers for the current stage records and clears every filter
  // memory and compensation delay; on a failed allocation none stay allocated.
  void AllocateWorkingBuffers();  // any state
  void ReleaseWorkingBuffers();   // any state
  // Whether the stage records and the working buffers are there for Process to run.
  bool HasWorkingMemory() const {  // audio thread
    return m_stages != nullptr && m_branchBuffers != nullptr && m_scratch != nullptr;
  }

  // --- pins ---
  // Tells the host the number and formats of the input pins and sets m_numSubbands.
  void AnnounceInputPins();  // any state
  // The output pin is the host's to size, so only the input pins are announced.
  void AnnouncePins() { AnnounceInputPins(); }  // any state
  // The output format handshake for an offered `format` (the host's record).
  void AcceptOutputFormat(PinFormat* format);  // any state
  // The pin layout byte, as the shared property handling names it.
  uint8_t& Layout() { return m_inputStructure; }
  uint8_t Layout() const { return m_inputStructure; }

  // --- instance data, after the base's (types and meaning: see the notes at each) ---
  double*** m_branchBuffers = nullptr;  // [k][b]: 2·L_k doubles each; Start to Stop only
  // The work area of the compensation delay and of the fused node forms (its size: the
  // working buffers in engine/Tree.h); Start to Stop only.
  double* m_scratch = nullptr;
  uint8_t m_inputStructure;         // 0 one pin per subband, any other value all subbands on pin 0
  double* m_lowTaps = nullptr;      // N low-branch synthesis taps
  double* m_highTaps = nullptr;     // N high-branch synthesis taps
  StageRecord* m_stages = nullptr;  // S stage records

 private:
  friend class BankEffect<PlugIn>;
  ~PlugIn() = default;
  // The block step: the subbands from the input pins (or the single pin's slices) through
  // the tree into output pin 0's block.
  void ProcessBlock(PinBuffer** inputs,
                    PinBuffer** outputs) SUBBANDMIXER_NONBLOCKING;  // audio thread
  // After a handshake or a frame-length change has set m_outputLength and m_badLength:
  // for a suitable length, reads back the length the host gave the output pin, judges it
  // and announces the input pins; either way rebuilds the stages when the length moved.
  void FollowOutputLength(int32_t lengthOnEntry);  // any state
  // The single-pin layout: every nonzero input-structure byte.
  bool IsSinglePinLayout() const { return m_inputStructure != 0; }
};

// The instance's data follows the base members in the order of its table: first what both
// halves share (plugin/BankEffect.h), then SubbandMixer's own.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(PlugIn, m_frameLength) > offsetof(KVEffect, m_baseKind) &&
                  offsetof(PlugIn, m_sampleRate) > offsetof(PlugIn, m_frameLength) &&
                  offsetof(PlugIn, m_numSubbands) > offsetof(PlugIn, m_sampleRate) &&
                  offsetof(PlugIn, m_treeStructure) > offsetof(PlugIn, m_numSubbands) &&
                  offsetof(PlugIn, m_numStages) > offsetof(PlugIn, m_treeStructure) &&
                  offsetof(PlugIn, m_numTaps) > offsetof(PlugIn, m_numStages) &&
                  offsetof(PlugIn, m_outputLength) > offsetof(PlugIn, m_numTaps) &&
                  offsetof(PlugIn, m_filterType) > offsetof(PlugIn, m_outputLength) &&
                  offsetof(PlugIn, m_bankDelay) > offsetof(PlugIn, m_filterType) &&
                  offsetof(PlugIn, m_choiceValues) > offsetof(PlugIn, m_bankDelay) &&
                  offsetof(PlugIn, m_running) > offsetof(PlugIn, m_choiceValues) &&
                  offsetof(PlugIn, m_badLength) > offsetof(PlugIn, m_running) &&
                  offsetof(PlugIn, m_branchBuffers) > offsetof(PlugIn, m_badLength) &&
                  offsetof(PlugIn, m_scratch) > offsetof(PlugIn, m_branchBuffers) &&
                  offsetof(PlugIn, m_inputStructure) > offsetof(PlugIn, m_scratch) &&
                  offsetof(PlugIn, m_lowTaps) > offsetof(PlugIn, m_inputStructure) &&
                  offsetof(PlugIn, m_highTaps) > offsetof(PlugIn, m_lowTaps) &&
                  offsetof(PlugIn, m_stages) > offsetof(PlugIn, m_highTaps),
              "PlugIn's members keep the order of the instance's data");
#pragma GCC diagnostic pop
