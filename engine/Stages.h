// The records of the synthesis tree.
#pragma once

#include <cstdint>

#include "dsp/Fir.h"

// The two filters of one synthesis node; every node owns its own pair, so each keeps its
// own memory from block to block.
struct FilterPair {
  FirState* low;   // low-branch filter, from the low synthesis taps
  FirState* high;  // high-branch filter, from the high synthesis taps
};

// One stage k of the tree (k = 0 produces the full-rate output).
struct StageRecord {
  int32_t length;       // L_k = M / 2^(k+1): samples per branch per block entering the stage
  FilterPair* filters;  // one pair per node: 1 (octave) or 2^k (uniform)
  int32_t delayLength;  // D_k: compensation delay of the high branch (octave tree), in samples
  double* delayLine;    // D_k doubles, the newest D_k samples of the high branch, oldest first
};
