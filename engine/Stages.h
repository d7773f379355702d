// The records of the synthesis tree.
#pragma once

#include <cstdint>

#include "dsp/Fir.h"

// The memory of one synthesis node; every node owns its own, so each keeps its state from
// block to block. The generic form filters with the two FIR states, a fused form keeps the
// newest samples of the node's merged stream instead (engine/Synthesis.h).
struct FilterPair {
  FirState* low;    // low-branch filter, from the low synthesis taps
  FirState* high;   // high-branch filter, from the high synthesis taps
  double* history;  // fused forms: the 2Q newest merged samples, oldest first (Q = ceil(N/2))
  // Fused forms, stages of short blocks only (else null): the node's own merged stream,
  // OwnStreamLength doubles, its history at streamAt (see engine/NodeMemory.h).
  double* stream;
  int32_t streamAt;
};

// One stage k of the tree (k = 0 produces the full-rate output).
struct StageRecord {
  int32_t length;       // L_k = M / 2^(k+1): samples per branch per block entering the stage
  FilterPair* filters;  // one pair per node: 1 (octave) or 2^k (uniform)
  int32_t delayLength;  // D_k: compensation delay of the high branch (octave tree), in samples
  // DelayLineLength doubles; the newest D_k samples of the high branch, oldest first from
  // delayHead on: the fused forms keep them as a ring of D_k (and around), or for short
  // blocks as a line with room for the blocks behind them (HasDelayInLine); the generic
  // form keeps them in the first D_k with delayHead at 0.
  double* delayLine;
  // The fused forms' taps, 2Q doubles: g[2q], g[2q+1] for q = 0 … Q-1, g the low synthesis
  // taps (0 past N-1). Null when the high taps are not the low taps with every even one
  // negated: the fused forms rely on that, so such a bank always runs the generic form.
  double* pairTaps;
  int32_t pairCount;  // Q
  // Where the oldest sample of delayLine lies: 0 … D_k-1 in a ring, 0 … OWN_ROOM_DOUBLES in
  // a line (0 when D_k is 0).
  int32_t delayHead;
};
