#include "engine/NodeMemory.h"

#include "engine/NodeKernels.h"

namespace {

// Room for the placement clear of the output, in doubles: each copy moves on by less than
// the aliasing period.
constexpr int64_t kPlacementDoubles = ALIAS_PERIOD_BYTES / sizeof(double);

}  // namespace

int64_t FusedWorkLength(int32_t pairCount, int32_t L) {
  // The history and the block, the doubles to the stream boundary, and the placement.
  return 2 * int64_t{pairCount} + 2 * int64_t{L} + STREAM_BOUNDARY_ROOM + kPlacementDoubles;
}

// The history, the room, and the doubles to the boundary the stream starts on.
int64_t OwnStreamLength(int32_t pairCount) {
  return 2 * int64_t{pairCount} + OWN_ROOM_DOUBLES + STREAM_BOUNDARY_ROOM;
}

int64_t DelayLineLength(int32_t L, int32_t D) {
  return HasDelayInLine(L, D) ? int64_t{D} + DelayLineRoom(D) : D;
}
