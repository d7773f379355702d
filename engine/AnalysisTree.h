// The analysis tree, the mirror of the synthesis tree: it splits a full-band block of M
// samples into the subbands that the synthesis takes back, so that analysis followed by
// synthesis returns the input delayed by ComputeBankDelay.
//
// Every node is an analysis node of engine/Analysis.h over the prototype h of the bank's
// design (N taps, half the low synthesis taps):
//   low[m]  = Σ_i h[i]·x[2m-i]
//   high[m] = (-1)^m · Σ_i (-1)^i·h[i]·x[2m-i]          m = 0 … L-1
// with m counted from the start of each block, whatever the parity of L (the synthesis
// counts its own sign the same way), and x[t] for t < 0 the previous blocks' inputs.
//
// Stage k (k = 0 splits the full-band input) takes 2·L_k samples per node and block and
// gives L_k per branch (L_k as in engine/Tree.h). Octave tree: stage k splits the low output
// of stage k-1; its high output is subband S-k, the deepest low output subband 0. Uniform
// tree: node j of stage k feeds nodes 2j (low) and 2j+1 (high) of stage k+1; the deepest
// outputs are subbands 0 … 2^S-1 in frequency order.
#pragma once

#include <cstdint>

#include "engine/Analysis.h"
#include "engine/Heap.h"
#include "engine/NodeForms.h"
#include "engine/Tree.h"

// One stage k of the analysis tree.
struct AnalysisStage {
  int32_t length;        // L_k: samples per branch per block leaving the stage
  AnalysisNode** nodes;  // 1 (octave) or 2^k (uniform), each taking 2·L_k inputs per block
};

// The analysis tree, built for one BankShape and design: S stages.
struct AnalysisTree {
  AnalysisStage* stages;
};

// Builds the tree for `shape` from design `filterType`: stage lengths and one node per
// place, from silence. A number outside 0 to 3, or a tap count that is not the design's,
// gives all-zero taps (a silent bank), as BuildSynthesisTaps does. All or nothing: on any
// failure (a stage count outside 1 to MAX_STAGES, no taps, a negative length, no memory)
// nothing stays allocated and the result is null.
AnalysisTree* BuildAnalysisTree(const BankShape& shape, int32_t filterType,
                                const BufferHeap& heap);  // any state

// Releases a tree built for the same tree shape and stage count; null does nothing.
void FreeAnalysisTree(AnalysisTree* tree, const BankShape& shape,
                      const BufferHeap& heap);  // any state

// Back to the state of a bank that has only seen silence.
void ClearAnalysisMemory(AnalysisTree* tree, const BankShape& shape);  // any state

// The working buffers of block analysis.
//   branch[k][c]  output c of stage k < S-1 for the stage below it (octave: the low output
//                 only; uniform: 2j low and 2j+1 high of node j), L_k doubles; both levels
//                 end with a null entry, so they are released without knowing the shape
struct AnalysisBuffers {
  double*** branch;
};

// Allocates zero-filled working buffers for `shape`. All or nothing: on failure (an
// unusable shape, a negative length, no memory) the pointer is null. Returns whether they
// were made.
bool AllocateAnalysisBuffers(const BankShape& shape, AnalysisBuffers* buffers,
                             const BufferHeap& heap);                           // any state
void ReleaseAnalysisBuffers(AnalysisBuffers* buffers, const BufferHeap& heap);  // any state

// Where the subbands of one block go.
//   pins[p]  the first sample of output pin p; with `singlePin` only pins[0] is written,
//            with every subband one after another, subband 0 first (SubbandBlockLength
//            samples each), as the synthesis' single input pin reads them.
struct BlockOutputs {
  double* const* pins;
  bool singlePin;
};

// Splits one block of M input samples (`input`) into every subband, every node in the
// active form (ActiveNodeForm). The tree and buffers must have been made for `shape`.
// audio thread: no heap work, no locks, no I/O.
void AnalyzeBlock(const BankShape& shape, AnalysisTree* tree, const AnalysisBuffers& buffers,
                  const double* input, const BlockOutputs& outputs);  // audio thread
// The same with every node in `form`, which must be available on this processor.
void AnalyzeBlockInForm(const NodeForm& form, const BankShape& shape, AnalysisTree* tree,
                        const AnalysisBuffers& buffers, const double* input,
                        const BlockOutputs& outputs);  // audio thread
