// The analysis tree, the mirror of the synthesis tree: it splits a full-band block of M
// samples into the subbands that the synthesis takes back, so that analysis followed by
// synthesis returns the input delayed by ComputeBankDelay.
//
// Every node splits its input x (2·L samples per block) with the prototype h (N taps, half
// the low synthesis taps) and h1[i] = (-1)^i·h[i]:
//   low[m]  = Σ_i h[i]·x[2m-i]
//   high[m] = (-1)^m · Σ_i h1[i]·x[2m-i]          m = 0 … L-1
// with m counted from the start of each block, whatever the parity of L (the synthesis
// counts its own sign the same way), and x[t] for t < 0 the previous blocks' inputs.
// Each sum is taken in ascending i from 0.0, so a stream split in blocks of any length
// gives the same subbands bit for bit.
//
// Stage k (k = 0 splits the full-band input) takes 2·L_k samples per node and block and
// gives L_k per branch (L_k as in engine/Tree.h). Octave tree: stage k splits the low output
// of stage k-1; its high output is subband S-k, the deepest low output subband 0. Uniform
// tree: node j of stage k feeds nodes 2j (low) and 2j+1 (high) of stage k+1; the deepest
// outputs are subbands 0 … 2^S-1 in frequency order.
#pragma once

#include <cstdint>

#include "engine/Heap.h"
#include "engine/Tree.h"

// One stage k of the analysis tree.
struct AnalysisStage {
  int32_t length;    // L_k: samples per branch per block leaving the stage
  double** history;  // one per node: 1 (octave) or 2^k (uniform), N-1 doubles each
};

// The analysis tree: its taps and stages, built for one BankShape and filter.
struct AnalysisTree {
  double* lowTaps;        // h, N doubles
  double* highTaps;       // h1, N doubles
  AnalysisStage* stages;  // S stages
};

// Builds the tree for `shape` from design `filterType`: taps, stage lengths and zero-filled
// node histories. All or nothing: on any failure (a stage count outside 1 to MAX_STAGES,
// no taps, no memory) nothing stays allocated and the result is null.
AnalysisTree* BuildAnalysisTree(const BankShape& shape, int32_t filterType, const BufferHeap& heap);

// Releases a tree built for the same tree shape and stage count; null does nothing.
void FreeAnalysisTree(AnalysisTree* tree, const BankShape& shape, const BufferHeap& heap);

// Back to the state of a bank that has only seen silence.
void ClearAnalysisMemory(AnalysisTree* tree, const BankShape& shape);

// The working buffers of block analysis.
//   branch[k][c]  output c of stage k < S-1 for the stage below it (octave: the low output
//                 only; uniform: 2j low and 2j+1 high of node j), L_k doubles; both levels
//                 end with a null entry, so they are released without knowing the shape
//   window        N-1+M doubles, the scratch every node works in
struct AnalysisBuffers {
  double*** branch;
  double* window;
};

// Allocates zero-filled working buffers for `shape`. All or nothing: on failure (an
// unusable shape, a negative length, no memory) both pointers are null. Returns whether
// they were made.
bool AllocateAnalysisBuffers(const BankShape& shape, AnalysisBuffers* buffers,
                             const BufferHeap& heap);
void ReleaseAnalysisBuffers(AnalysisBuffers* buffers, const BufferHeap& heap);

// Where the subbands of one block go.
//   pins[p]  the first sample of output pin p; with `singlePin` only pins[0] is written,
//            with every subband one after another, subband 0 first (SubbandBlockLength
//            samples each), as the synthesis' single input pin reads them.
struct BlockOutputs {
  double* const* pins;
  bool singlePin;
};

// Splits one block of M input samples (`input`) into every subband. The tree and buffers
// must have been made for `shape`. audio thread: no heap work, no locks, no I/O.
void AnalyzeBlock(const BankShape& shape, AnalysisTree* tree, const AnalysisBuffers& buffers,
                  const double* input, const BlockOutputs& outputs);
