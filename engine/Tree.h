// The synthesis tree: its shape, its stage records with their filter pairs and compensation
// delays, and the working buffers that exist while blocks are processed.
//
// Stages are numbered k = 0 (the stage that produces the full-rate output) to S-1 (the
// deepest). With M the output block length:
//   L_k = M / 2^(k+1)          samples per branch per block entering stage k
//   nodes                      1 (octave-spaced), 2^k (uniform)
//   branch buffers B_k         2 per node, 2·L_k doubles each (room to upsample in place)
//   D_k (octave-spaced only)   (2^(S-k-1) - 1)·(N - 1) for k < S-1, 0 for k = S-1
// D_k is the delay that the low branch of stage k picked up in the S-k-1 stages below it
// (analysis and synthesis together, at stage k's input rate); the high branch is held back
// by as much so that both meet in step.
#pragma once

#include <cstdint>

#include "abi/SubbandMixerIds.h"  // MAX_STAGES, MAX_SUBBANDS: the bank's published limits
#include "engine/Heap.h"
#include "engine/Stages.h"

// The settings a bank is built from.
struct BankShape {
  int32_t treeStructure;  // nonzero octave-spaced, 0 uniform
  int32_t numStages;      // S, 1 to MAX_STAGES
  int32_t numTaps;        // N
  int32_t outputLength;   // M
};

// Every nonzero tree number is the octave-spaced tree, wherever the shape is read.
inline bool IsOctaveTree(int32_t treeStructure) { return treeStructure != 0; }  // any state

// Whether a tree of `numStages` stages can be built: 1 to MAX_STAGES. Both trees, synthesis and
// analysis, refuse every other count.
bool IsUsableStageCount(int32_t numStages);  // any state

// S+1 (octave-spaced) or 2^S (uniform); 0 for a stage count outside 1 to MAX_STAGES.
int32_t CountSubbands(int32_t treeStructure, int32_t numStages);  // any state

// (N-1)·(2^S-1): the delay of analysis and synthesis together, in full-rate samples, the
// same for both trees. 0 for a stage count outside 1 to MAX_STAGES.
int32_t ComputeBankDelay(int32_t numTaps, int32_t numStages);  // any state

// True when `length` cannot be split by the tree: not a multiple of 2^S, or negative.
// True as well for a stage count outside 1 to MAX_STAGES.
bool IsBadOutputLength(int32_t length, int32_t numStages);  // any state

// Inline, as the block steps ask them in their node loops.
inline int32_t NodeCount(int32_t treeStructure, int32_t k) {  // any state
  return IsOctaveTree(treeStructure) ? 1 : int32_t{1} << k;
}
inline int32_t StageLength(int32_t outputLength, int32_t k) {  // any state
  return outputLength / (int32_t{1} << (k + 1));
}

// Samples per block of subband p (0 the lowest) for an output block of M samples: the
// deepest stage's L_(S-1) for every uniform subband and for octave subband 0, L_(S-p) for
// octave subband p >= 1. They add up to M when M is a multiple of 2^S; 0 for an octave
// subband outside 0 to S.
int32_t SubbandBlockLength(const BankShape& shape, int32_t subband);  // any state
int32_t StageDelayLength(const BankShape& shape, int32_t k);          // any state
// Q = ceil(N/2): the tap pairs of a fused node form (0 for N <= 0).
int32_t PairCount(int32_t numTaps);  // any state

// Builds the S stage records: lengths, delay lines (zero-filled), the fused forms' tap
// pairs, and per node a pair of filter states made from N low and N high taps and the
// fused forms' history (zero-filled). All or nothing: on any failure
// (a stage count outside 1 to MAX_STAGES, null taps, no memory) nothing stays allocated
// and the result is null.
StageRecord* BuildStageRecords(const BankShape& shape, const double* lowTaps,
                               const double* highTaps, const BufferHeap& heap);  // any state

// Releases records built for the same tree and stage count; null does nothing.
void FreeStageRecords(StageRecord* records, const BankShape& shape,
                      const BufferHeap& heap);  // any state

// Back to the state of a bank that has only seen silence: every filter memory (the FIR
// states and the fused forms' histories) and every delay line cleared.
void ClearBankMemory(StageRecord* records, const BankShape& shape);  // any state

// The working buffers of block processing.
//   branch[k][b]  stage k's branch buffer b (2j low and 2j+1 high input of node j),
//                 2·L_k doubles; both levels end with a null entry, so they are released
//                 without knowing the shape they were made for
//   scratch       max(FusedWorkLength(Q, L_0), D_0) doubles: the compensation delay's
//                 (generic form), and the work area of a fused node form (its merged
//                 stream, with room to place it; engine/NodeMemory.h)
struct WorkingBuffers {
  double*** branch;
  double* scratch;
};

// Allocates zero-filled working buffers for `shape`. All or nothing: on failure (an
// unusable shape, a negative length, no memory) both pointers are null. Returns whether
// they were made.
bool AllocateWorkingBuffers(const BankShape& shape, WorkingBuffers* buffers,
                            const BufferHeap& heap);                          // any state
void ReleaseWorkingBuffers(WorkingBuffers* buffers, const BufferHeap& heap);  // any state
