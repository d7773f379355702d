// The sizes of a fused synthesis node's memory, which the records and working buffers are
// built with (engine/Tree.cpp) and the block step lays out (engine/Synthesis.cpp): one place
// for both, so that neither reads the other.
#pragma once

#include <cstdint>

#include "engine/NodeKernels.h"  // OWN_ROOM_LONGEST, OWN_ROOM_DOUBLES

// The doubles of a fused node's work area for blocks of up to L samples per branch: its
// merged stream behind a copy of its history, with room to place it on a stream boundary
// clear of the node's output.
int64_t FusedWorkLength(int32_t pairCount, int32_t L);  // any state

// In the block step, a fused node of a stage whose blocks are short keeps its merged stream
// in memory of its own (FilterPair::stream) instead of the shared work area: each block is
// merged behind the one before, so its history is already in place, and only when the
// stream reaches the end of its room are the 2Q newest values moved back to the front. For
// short blocks those moves, not the filter, were most of a node's work. True for stages of
// L samples per branch that get one; OwnStreamLength is the doubles to allocate.
// Inline: the block step asks for every stage of every block.
inline bool HasOwnStream(int32_t L) {  // any state
  return L > 0 && 2 * int64_t{L} <= OWN_ROOM_LONGEST;
}
int64_t OwnStreamLength(int32_t pairCount);  // any state

// Whether an octave stage of L samples a branch keeps its compensation delay of D samples in
// a line with room for the blocks behind it (DelayLineLength doubles in all) rather than a
// ring of D: for short blocks the ring's wrap cut the delayed branch into stretches of odd
// lengths, each merged on its own, and a line moves its D samples once in many blocks.
// DelayLineRoom is the room past the D samples: at least as many as it moves, so that the
// moves cost less than the blocks' own copies.
inline bool HasDelayInLine(int32_t L, int32_t D) { return D > 0 && HasOwnStream(L); }  // any state
int64_t DelayLineLength(int32_t L, int32_t D);                                         // any state
inline int32_t DelayLineRoom(int32_t D) { return D + OWN_ROOM_DOUBLES; }               // any state
