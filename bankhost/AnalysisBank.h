// The analysis bank as the host side runs it: a SubbandSplitter instance, the analysis half
// of this bank, loaded from its library and driven by slot through the reference host like
// any plug-in. It splits a full-band signal block by block into the subbands SubbandMixer
// takes back, so that analysis followed by synthesis returns the input delayed by the bank
// delay both report. Subband 0 is the lowest; the octave tree gives S+1 subbands of halving
// width, the uniform tree 2^S of equal width, in frequency order.
#pragma once

#include <cstdint>
#include <string>

#include "bankhost/Bank.h"
#include "host/PluginLibrary.h"
#include "host/ReferenceHost.h"

class AnalysisBank {
 public:
  // An instance of `splitter` (the SubbandSplitter library, which must outlive the bank)
  // set to `settings` with blocks of `blockLength` samples (a multiple of 2^stages), one
  // output pin per subband whatever the settings' layout, and started. ready() tells
  // whether it took them; error() says why not.
  AnalysisBank(const PluginLibrary& splitter, const BankSettings& settings, int32_t blockLength,
               int32_t sampleRate = 48000);
  ~AnalysisBank();
  AnalysisBank(const AnalysisBank&) = delete;
  AnalysisBank& operator=(const AnalysisBank&) = delete;

  bool ready() const { return m_ready; }
  const std::string& error() const { return m_error; }
  // True once the splitter's library has failed (a DLL through the bridge whose process
  // ended, crashed or stopped answering); its error() says what happened. Process then
  // writes nothing.
  bool failed() const { return m_splitter.failed(); }

  int32_t SubbandCount() const { return m_host.OutputPinCount(); }
  // Samples per block of subband p; they add up to the block length.
  int32_t SubbandLength(int32_t p) const { return m_host.OutputBlockLength(p); }
  // Splits one block of `blockLength` samples; subbands[p] receives SubbandLength(p)
  // samples. Does nothing when the bank is not ready or has failed.
  void Process(const double* input, double* const* subbands);
  // Back to the state of a bank that has only seen silence (the instance stopped and
  // started again).
  void Reset();

 private:
  const PluginLibrary& m_splitter;
  ReferenceHost m_host;
  int32_t m_blockLength;
  bool m_ready = false;
  std::string m_error;
};
