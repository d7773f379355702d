// One two-channel analysis node: splits a stream into its decimated low and high bands,
// block by block, carrying the stream's newest samples from one block to the next.
//
// With h the prototype (N taps, unscaled) and h1[i] = (-1)^i·h[i]:
//   low[m]  = Σ_i h[i]·x[2m-i]
//   high[m] = (-1)^m · Σ_i h1[i]·x[2m-i]
// where x is the whole stream (silence before the first block) and m counts the outputs
// from the start of each block, as the synthesis counts its own sign. The generic form
// computes exactly these sums, i = 0 … N-1 in order. A fused form splits the taps by parity
// instead, so that no product is formed for an output the decimation drops and both bands
// share the same two sums:
//   A[m] = Σ_p h[2p]·x[2m-2p],   B[m] = Σ_p h[2p+1]·x[2m-2p-1],   p = 0 … Q-1
//   low[m] = A[m] + B[m],   high[m] = (-1)^m·(A[m] - B[m])
// which equals the generic form up to rounding. Both forms keep the same memory, so a node
// may change form between blocks.
//
// Life of a node: CreateAnalysisNode, then any number of RunAnalysisNode and
// ResetAnalysisNode calls, then FreeAnalysisNode. Running does no heap work, takes no
// lock and does no I/O (audio thread); creating and freeing use the heap given.
#pragma once

#include <cstdint>

#include "engine/Heap.h"
#include "engine/NodeForms.h"

// One node and its memory, in one block from the heap (the record first).
struct AnalysisNode {
  int32_t numTaps;         // N >= 1
  int32_t pairCount;       // Q = ceil(N/2)
  int32_t maxInputLength;  // the longest block the node takes, in input samples
  double* taps;            // N doubles: h
  double* pairTaps;        // 2Q doubles: h[0 … 2Q-1] (0 past N-1), read as pairs
  double* line;            // the 2Q newest inputs, oldest first, then room for the block
                           // being split (at least maxInputLength doubles)
  double* sums;            // maxInputLength doubles: a fused form's A[m], B[m+1] pairs;
                           // sums[-1] holds B[0] of the next block, carried over
  // Where the history starts in the line: 0 but for a node of short blocks, which takes
  // each block behind the one before and moves its history back to the front only when the
  // next would not fit (engine/NodeKernels.h, PlaceInOwnRoom).
  int32_t lineAt;
};

// A node for prototype h[0 … numTaps-1] (copied) taking blocks of at most maxInputLength
// samples, from silence; or null for null taps, numTaps < 1, maxInputLength < 0, a size
// beyond MAX_BUFFER_BYTES or a heap without room (nothing stays allocated then).
AnalysisNode* CreateAnalysisNode(const double* prototype, int32_t numTaps, int32_t maxInputLength,
                                 const BufferHeap& heap);  // any state

// Back to a node that has only seen silence. Null does nothing.
void ResetAnalysisNode(AnalysisNode* node);  // any state

// Splits `length` input samples (even, 2 to maxInputLength) into length/2 samples of `low`
// and of `high`, in the active form (ActiveNodeForm). Any other length, or a null pointer,
// does nothing. `input` may be `low` or `high`; low and high do not overlap each other.
void RunAnalysisNode(AnalysisNode* node, const double* input, int32_t length, double* low,
                     double* high);  // audio thread
// The same in `form`, which must be available on this processor.
void RunAnalysisNodeInForm(const NodeForm& form, AnalysisNode* node, const double* input,
                           int32_t length, double* low, double* high);  // audio thread

// Releases a node made with the same heap; null does nothing.
void FreeAnalysisNode(AnalysisNode* node, const BufferHeap& heap);  // any state
