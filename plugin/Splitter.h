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
// operations. Unless marked otherwise, an operation may be called in any state, never
// concurrently.
#pragma once

#include <cstdint>

#include "abi/KVEffect.h"
#include "engine/AnalysisTree.h"
#include "plugin/BankEffect.h"

class Splitter final : public BankEffect<Splitter> {
 public:
  static constexpr BankHalf kHalf = BankHalf::ANALYSIS;

  // Constructs the instance with the default settings (octave tree, 4 stages, filter 32C,
  // one output pin per subband), asking the host for its frame length and sampling rate:
  // messages 11 (0, 1), 11 (1, 1), 29 (2, 0), as SubbandMixer does.
  Splitter(HostCallback callback, uintptr_t hostData, uintptr_t hostContext);

  // --- virtual operations (slot order in KVEffect) ---
  void GetName(char* name) override;
  void Start() override;  // stopped only
  int32_t Process(PinBuffer** inputs, PinBuffer** outputs,
                  int32_t reserved) override;  // audio thread, started only
  void Stop() override;
  bool GetPinName(int32_t index, int32_t direction, char* name) override;
  int32_t GetPinFormat(int32_t index, int32_t direction, PinFormat* format) override;
  void OnFrameLengthChanged(int32_t length, int32_t kind) override;
  int32_t OnPinFormatChange(int32_t direction, int32_t index, PinFormat* format) override;

  // --- the analysis tree ---
  // Builds m_tree (taps and stages) from the current settings; none may exist. On a failed
  // allocation nothing stays allocated and m_tree is null.
  void BuildStages();
  void FreeStages();
  // The tree owns its taps, so there are none to keep apart from it.
  void ReleaseTaps() {}
  void AllocateTaps() {}
  void BuildFilterTaps() {}
  // Allocates the working buffers for the current tree and clears every node's memory; on
  // a failed allocation none stay allocated.
  void AllocateWorkingBuffers();
  void ReleaseWorkingBuffers();

  // --- pins ---
  // Tells the host its pins: HOST_SET_INPUT_PIN_COUNT (1, 0) and HOST_SET_INPUT_PIN_FORMAT
  // (0, M); then, mirrored, HOST_SET_OUTPUT_PIN_COUNT (count, 0) and one
  // HOST_SET_OUTPUT_PIN_FORMAT (p, format) per output pin. Sets m_numSubbands.
  void AnnouncePins();
  // The handshake for an offered `format` (the host's record): its block length becomes M.
  void AcceptOutputFormat(PinFormat* format);

  int32_t BlockLength() const { return m_blockLength; }
  int32_t& BlockLength() { return m_blockLength; }
  uint8_t& Layout() { return m_outputStructure; }
  uint8_t Layout() const { return m_outputStructure; }

  // --- instance data ---
  int32_t m_frameLength;      // the host's frame length
  int32_t m_sampleRate;       // the host's sampling rate, Hz
  int32_t m_numSubbands;      // S+1 (octave) or 2^S (uniform); set by the announcement and Start
  int32_t m_treeStructure;    // 1 octave-spaced, 0 uniform
  int32_t m_numStages;        // S, 1 to 8
  int32_t m_numTaps;          // N: 64 for filter 3, else 32
  int32_t m_blockLength;      // M: full-band samples per block, the input pin's length
  int32_t m_filterType;       // prototype filter, 0 to 3 (other values stored as given)
  int32_t m_bankDelay;        // delay of analysis and synthesis together, full-rate samples
  int32_t m_choiceValues[6];  // 0 … 5, cells the property choice lists point to; never changed
  bool m_running;             // true from Start to Stop
  bool m_badLength;           // M is not a multiple of 2^S: Process skips its blocks
  uint8_t m_outputStructure;  // 0 one output pin per subband, any other value all on pin 0
  AnalysisTree* m_tree;       // taps and stages
  AnalysisBuffers m_buffers;  // Start to Stop only

 private:
  friend class BankEffect<Splitter>;
  ~Splitter();
  bool IsSinglePinLayout() const { return m_outputStructure != 0; }
};
