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
};
