// The synthesis half of the bank as the host side runs it: a SubbandMixer instance (see
// HostedHalf) that rebuilds one full-band block from the subbands of a block, the pins laid
// out as the settings say: one input pin per subband, or all subbands one after another on
// a single pin. Callers always see the subbands one by one; the bank knows where each lies.
#pragma once

#include <cstdint>
#include <vector>

#include "bankhost/HostedHalf.h"

class SynthesisBank : public HostedHalf {
 public:
  // An instance of `mixer` (the SubbandMixer library, which must outlive the bank) set to
  // `settings` with output blocks of `blockLength` samples (a multiple of 2^stages), and
  // started. ready() tells whether it took them; error() says why not.
  SynthesisBank(const PluginLibrary& mixer, const BankSettings& settings, int32_t blockLength,
                int32_t sampleRate = 48000);

  // Rebuilds one block: subbands[p] holds SubbandLength(p) samples of subband p, `output`
  // receives blockLength() samples. Returns what the plug-in's Process answered (1 for a
  // block done); does nothing and returns 0 when the bank is not ready, and writes nothing
  // once it has failed.
  int32_t Process(const double* const* subbands, double* output);

  // The same in place, without a copy: fill Subband(p) with SubbandLength(p) samples for
  // every p (it lies on the host's pin block), call Process(), read blockLength() samples
  // at Output(). Null when the bank is not ready; valid for the bank's life.
  double* Subband(int32_t p);
  const double* Output() const;
  int32_t Process();

  // Rebuilds `blocks` consecutive blocks in one call: subbands[p] holds blocks ×
  // SubbandLength(p) samples of subband p, `output` receives blocks × blockLength()
  // samples. Through the bridge this is one round trip instead of one per block (see
  // PluginLibrary::ProcessBlocks), for callers that have the blocks ready. Returns the
  // blocks done; 0, writing nothing, when the bank is not ready or the plug-in failed.
  int32_t ProcessBlocks(int32_t blocks, const double* const* subbands, double* output);

 private:
  std::vector<double> m_onePin;  // the blocks as the single pin takes them
};
