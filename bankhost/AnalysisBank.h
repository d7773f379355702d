// The analysis half of the bank as the host side runs it: a SubbandSplitter instance (see
// HostedHalf) that splits a full-band signal block by block into the subbands SubbandMixer
// takes back, so that analysis followed by synthesis returns the input delayed by the bank
// delay both report. Its subbands leave on one output pin each, whatever the settings'
// layout.
#pragma once

#include <cstdint>

#include "bankhost/HostedHalf.h"

class AnalysisBank : public HostedHalf {
 public:
  // An instance of `splitter` (the SubbandSplitter library, which must outlive the bank)
  // set to `settings` with blocks of `blockLength` samples (a multiple of 2^stages), and
  // started. ready() tells whether it took them; error() says why not.
  AnalysisBank(const PluginLibrary& splitter, const BankSettings& settings, int32_t blockLength,
               int32_t sampleRate = 48000);

  // Splits one block of blockLength() samples; subbands[p] receives SubbandLength(p)
  // samples. Returns what the plug-in's Process answered (1 for a block done); does
  // nothing and returns 0 when the bank is not ready, and writes nothing once it has failed.
  int32_t Process(const double* input, double* const* subbands);

  // The same in place, without a copy: fill Input() with blockLength() samples (it is the
  // host's pin block), call Process(), read SubbandLength(p) samples at Subband(p). Null
  // when the bank is not ready; valid for the bank's life.
  double* Input();
  const double* Subband(int32_t p) const;
  int32_t Process();

  // Splits `blocks` consecutive blocks in one call: `input` holds blocks × blockLength()
  // samples, subbands[p] receives blocks × SubbandLength(p). Through the bridge this is one
  // round trip instead of one per block (see PluginLibrary::ProcessBlocks), for callers
  // that have the blocks ready. Returns the blocks done; 0, writing nothing, when the bank
  // is not ready or the plug-in failed.
  int32_t ProcessBlocks(int32_t blocks, const double* input, double* const* subbands);
};
