// The block step of the synthesis tree. audio thread: no heap work, no locks, no I/O.
#pragma once

#include <cstdint>

#include "engine/NodeForms.h"
#include "engine/NodeMemory.h"  // the sizes of the memory a fused node is given
#include "engine/Stages.h"
#include "engine/Tree.h"

// Holds the first L samples of `x` back by D samples, continuing the stream that `delayLine`
// (D doubles, the D most recent samples, oldest first) carries from block to block:
// afterwards x holds the block delayed by D and the delay line its D newest samples.
// `scratch` holds at least min(L, D) doubles. Nothing happens when D is 0.
void RunCompensationDelay(double* x, int32_t L, double* delayLine, int32_t D,
                          double* scratch);  // audio thread

// One two-channel synthesis node over a block of L samples per branch:
//   up_low[2n]  = low[n],                 up_low[2n+1]  = 0
//   up_high[2n] = sigma·(-1)^n·high[n],   up_high[2n+1] = 0
//   destination[i] = (g_low ∗ up_low)[i] + (g_high ∗ up_high)[i],  i = 0 … 2L-1
// with n counted from the start of the block, whatever the parity of L. Both branch
// buffers hold 2L doubles and are overwritten (the upsampling works in place); `pair`
// carries each filter's memory on to the next block. `destination` may not overlap them.
void RunSynthesisNode(FilterPair& pair, int32_t L, double sigma, double* low, double* high,
                      double* destination);  // audio thread

// The same node in one pass, by a fused form (not the generic one). With g the low taps and
// the high taps g_h[i] = (-1)^(i+1)·g[i], the upsampled zeros drop out of both sums and the
// two branches share their taps:
//   s[n] = sigma·(-1)^n·high[n],  w[2n] = low[n] - s[n],  w[2n+1] = low[n] + s[n]
// (the merge) and then (the pair filter)
//   destination[i] = Σ_q g[2q + (i mod 2)]·w[i - 2q],  q = 0 … Q-1
// which is the generic node's result up to rounding. The node's memory is `history`, the
// 2Q newest values of w, oldest first (FilterPair::history); `pairTaps` and `pairCount` as in
// StageRecord. `work` holds FusedWorkLength(pairCount, L) doubles (w behind its history,
// placed for the pair filter's reads and clear of `destination` modulo 4096 bytes); low and
// high (L samples each) are only read.
// destination may not overlap low, high or work.
void RunFusedSynthesisNode(const NodeForm& form, const double* pairTaps, int32_t pairCount,
                           double* history, int32_t L, double sigma, const double* low,
                           const double* high, double* work, double* destination);  // audio thread

// The sign of a stage's high branch: +1 at the deepest stage, -1 at every other one, where
// the high branch arrives after an odd delay (its own compensation delay in the octave tree,
// the stages below in the uniform tree).
inline double HighBranchSign(int32_t numStages, int32_t k) {  // any state
  return k == numStages - 1 ? 1.0 : -1.0;
}

// Where the subbands of one block are read.
//   pins[p]  the first sample of input pin p; with `singlePin` only pins[0] is read, and
//            holds every subband one after another, subband 0 first.
// Subband p (0 the lowest) carries L_(S-1) samples in the uniform tree; in the octave tree
// subband 0 carries L_(S-1) and subband p >= 1 carries L_(S-p).
struct BlockInputs {
  const double* const* pins;
  bool singlePin;
};

// Turns one block of every subband into M output samples: runs the stages from the deepest
// out, each node writing straight into the next stage's branch buffer and stage 0 into
// `output` (M doubles). The generic form first gathers the subbands into the branch buffers,
// which it upsamples in place; a fused node reads the host's blocks where they are, the
// octave tree's delayed high branch straight from its ring and the block, or its line.
// Every input is read before `output` is written, so it may be one of the input blocks.
// The records and working buffers must have been made for `shape`. Every node runs the
// active form (ActiveNodeForm), or the generic one where the records have no pair taps.
void SynthesizeBlock(const BankShape& shape, StageRecord* records, const WorkingBuffers& buffers,
                     const BlockInputs& inputs, double* output);  // audio thread
// The same with every node in `form`, which must be available on this processor. A bank
// keeps to one form from Start on: the generic form and the fused ones keep their memory
// apart.
void SynthesizeBlockInForm(const NodeForm& form, const BankShape& shape, StageRecord* records,
                           const WorkingBuffers& buffers, const BlockInputs& inputs,
                           double* output);  // audio thread
