// The plug-in's instance: the synthesis half of a two-channel QMF bank, rebuilding one
// full-band signal from S+1 octave-spaced or 2^S uniform subbands.
//
// The host holds it as a KVEffect and reaches it only through the table of virtual
// operations; the members below are the plug-in's own (the host never reads them).
// Unless marked otherwise, an operation may be called in any state, never concurrently.
#pragma once

#include <cstdint>

#include "abi/KVEffect.h"
#include "abi/SubbandMixerIds.h"
#include "dsp/Realtime.h"
#include "engine/Stages.h"
#include "engine/Tree.h"
#include "plugin/BankEffect.h"

// The properties, destruction, the pin count requests and the sampling rate are answered
// as the analysis half answers them (plugin/BankEffect.h).
class PlugIn final : public BankEffect<PlugIn> {
 public:
  // Constructs the instance with the default settings, asking the host for its frame length
  // and sampling rate through `callback` (messages 11 (0, 1), 11 (1, 1), 29 (2, 0)).
  PlugIn(HostCallback callback, uintptr_t hostData, uintptr_t hostContext);
  static constexpr BankHalf kHalf = BankHalf::SYNTHESIS;

  // --- virtual operations (slot order in KVEffect) ---
  void GetName(char* name) override;
  void Start() override;  // stopped only
  int32_t Process(PinBuffer** inputs, PinBuffer** outputs,
                  int32_t reserved)
      SUBBANDMIXER_NONBLOCKING override;  // audio thread, started only
  void Stop() override;
  bool GetPinName(int32_t index, int32_t direction, char* name) override;
  int32_t GetPinFormat(int32_t index, int32_t direction, PinFormat* format) override;
  void OnFrameLengthChanged(int32_t length, int32_t kind) override;
  int32_t OnPinFormatChange(int32_t direction, int32_t index, PinFormat* format) override;

  // --- prototype filters ---
  // Fills m_lowTaps and m_highTaps (m_numTaps each, already allocated) from m_filterType.
  void BuildFilterTaps();
  // Releases and reallocates both tap arrays, zero-filled, for m_numTaps.
  void AllocateTaps();
  void ReleaseTaps();

  // --- tree topology and buffers ---
  // Builds m_stages from the current settings; no records may exist. On a failed
  // allocation nothing stays allocated and m_stages is null.
  void BuildStages();
  // Releases m_stages with everything it owns; walks it with the current S and tree.
  void FreeStages();
  // Allocates the working buffers for the current stage records and clears every filter
  // memory and compensation delay; on a failed allocation none stay allocated.
  void AllocateWorkingBuffers();
  void ReleaseWorkingBuffers();

  // --- pins ---
  // Tells the host the number and formats of the input pins and sets m_numSubbands.
  void AnnounceInputPins();
  // The output pin is the host's to size, so only the input pins are announced.
  void AnnouncePins() { AnnounceInputPins(); }
  // The output format handshake for an offered `format` (the host's record).
  void AcceptOutputFormat(PinFormat* format);

  // --- instance data (types and meaning: see the notes at each) ---
  int32_t m_frameLength;    // the host's frame length
  int32_t m_sampleRate;     // the host's sampling rate, Hz
  int32_t m_numSubbands;    // S+1 (octave) or 2^S (uniform); set by the pin announcement and Start
  int32_t m_treeStructure;  // 1 octave-spaced, 0 uniform
  int32_t m_numStages;      // S, 1 to 8
  int32_t m_numTaps;        // N: 64 for filter 3, else 32
  int32_t m_outputLength;   // M: samples per block on the output pin
  int32_t m_filterType;     // prototype filter, 0 to 3 (other values stored as given)
  int32_t m_bankDelay;      // delay of analysis and synthesis together, full-rate samples
  int32_t m_choiceValues[6];  // 0 … 5, cells the property choice lists point to; never changed
  bool m_running;             // true from Start to Stop
  bool m_badLength;           // M is not a multiple of 2^S: Process skips its blocks
  double*** m_branchBuffers;  // [k][b]: 2·L_k doubles each; Start to Stop only
  double* m_scratch;          // max(M, D_0) doubles for the compensation delay; Start to Stop only
  uint8_t m_inputStructure;   // 0 one pin per subband, any other value all subbands on pin 0
  double* m_lowTaps;          // N low-branch synthesis taps
  double* m_highTaps;         // N high-branch synthesis taps
  StageRecord* m_stages;      // S stage records

  // M, which the stage lengths derive from, and the layout byte, as the shared property
  // handling names them.
  int32_t BlockLength() const { return m_outputLength; }
  int32_t& BlockLength() { return m_outputLength; }
  uint8_t& Layout() { return m_inputStructure; }
  uint8_t Layout() const { return m_inputStructure; }

 private:
  friend class BankEffect<PlugIn>;
  ~PlugIn();
  // After a handshake or a frame-length change has set m_outputLength and m_badLength:
  // for a suitable length, reads back the length the host gave the output pin, judges it
  // and announces the input pins; either way rebuilds the stages when the length moved.
  void FollowOutputLength(int32_t lengthOnEntry);
  // The single-pin layout: every nonzero input-structure byte.
  bool IsSinglePinLayout() const { return m_inputStructure != 0; }
};
