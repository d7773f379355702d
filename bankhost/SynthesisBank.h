// The synthesis half of the bank as the host side runs it: a SubbandMixer instance (see
// HostedHalf) that rebuilds one full-band block from the subbands of a block, the pins laid
// out as the settings say: one input pin per subband, or all subbands one after another on
// a single pin (the bank puts them there; callers always pass them one by one).
#pragma once

#include <cstdint>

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
};
