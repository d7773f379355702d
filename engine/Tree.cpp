/*
 * Works out the sizes of a synthesis tree from its shape and allocates, clears and releases the
 * memory that its stages need. The record builder and the working-buffer builder store each
 * pointer before testing it and undo a failure through their own release function, which copes
 * with a half-built result because the arrays start zero-filled. Stage records carry no count of
 * their nodes, so clearing and releasing them needs the tree and stage count that they were built
 * with. Working buffers end in null entries instead.
 */
#include "engine/Tree.h"

#include <cstring>

#include "dsp/Fir.h"
#include "engine/NodeMemory.h"

namespace {

int32_t BranchBufferCount(int32_t treeStructure, int32_t k) {
  return 2 * NodeCount(treeStructure, k);
}

// The fused forms hold the high taps to be the low taps with every even one negated, so
// that one filter over the merged stream serves both branches.
bool HighTapsMirrorLowTaps(const double* lowTaps, const double* highTaps, int32_t numTaps) {
  // The comparison is exact, so one tap that differs by a rounding error rules the fused forms
  // out. Low taps {1, 2, 3} need high taps {-1, 2, -3}.
  for (int32_t i = 0; i < numTaps; ++i)
    if (highTaps[i] != (i % 2 == 0 ? -lowTaps[i] : lowTaps[i])) return false;
  return true;
}

// Leaves the record's pair taps null when the fused forms cannot run these taps; false only
// when the heap has no room.
bool BuildPairTaps(StageRecord& record, const double* lowTaps, const double* highTaps,
                   int32_t numTaps, const BufferHeap& heap) {
  // Set before the mirror test, because the histories and streams are sized from it even when the
  // pair taps stay null.
  record.pairCount = PairCount(numTaps);
  record.pairTaps = nullptr;
  if (!HighTapsMirrorLowTaps(lowTaps, highTaps, numTaps)) return true;
  // Two slots per pair, so an odd tap count leaves the last slot at zero: 5 taps give 3 pairs and
  // 6 slots.
  record.pairTaps = AllocateArray<double>(heap, 2 * int64_t{record.pairCount});
  if (record.pairTaps == nullptr) return false;
  for (int32_t i = 0; i < numTaps; ++i) record.pairTaps[i] = lowTaps[i];
  return true;
}

}  // namespace

bool IsUsableStageCount(int32_t numStages) { return numStages >= 1 && numStages <= MAX_STAGES; }

int32_t CountSubbands(int32_t treeStructure, int32_t numStages) {
  if (!IsUsableStageCount(numStages)) return 0;
  // With 3 stages the octave tree splits only the low branch again and gives 4 subbands; the
  // uniform tree gives 8.
  return IsOctaveTree(treeStructure) ? numStages + 1 : int32_t{1} << numStages;
}

int32_t ComputeBankDelay(int32_t numTaps, int32_t numStages) {
  if (!IsUsableStageCount(numStages)) return 0;
  // For 5 taps and 3 stages this is 4 * 7 = 28 samples.
  return (numTaps - 1) * ((int32_t{1} << numStages) - 1);
}

bool IsBadOutputLength(int32_t length, int32_t numStages) {
  if (!IsUsableStageCount(numStages)) return true;
  // A negative length is no block at all, even when the remainder happens to be zero.
  return length < 0 || length % (int32_t{1} << numStages) != 0;
}

int32_t SubbandBlockLength(const BankShape& shape, int32_t subband) {
  const int32_t s = shape.numStages;
  // With M = 16 and 3 stages, octave subbands 0 to 3 get 2, 2, 4 and 8 samples, 16 together.
  if (!IsOctaveTree(shape.treeStructure) || subband == 0)
    return StageLength(shape.outputLength, s - 1);
  // Past the last stage the shift in StageLength would turn negative, so such subbands must leave
  // here.
  if (subband < 0 || subband > s) return 0;
  return StageLength(shape.outputLength, s - subband);
}

int32_t PairCount(int32_t numTaps) { return numTaps > 0 ? (numTaps + 1) / 2 : 0; }

int32_t StageDelayLength(const BankShape& shape, int32_t k) {
  // The uniform tree sends both branches through equally many stages, and below the deepest stage
  // there is nothing to wait for. With 3 stages and 5 taps the octave delays are 12, 4 and 0.
  if (!IsOctaveTree(shape.treeStructure) || k >= shape.numStages - 1) return 0;
  const int32_t below = shape.numStages - k - 1;
  return ((int32_t{1} << below) - 1) * (shape.numTaps - 1);
}

StageRecord* BuildStageRecords(const BankShape& shape, const double* lowTaps,
                               const double* highTaps, const BufferHeap& heap) {
  if (!IsUsableStageCount(shape.numStages) || lowTaps == nullptr || highTaps == nullptr ||
      shape.numTaps <= 0) {
    return nullptr;
  }
  // Zero-filled, so that a record or pair not reached yet holds null pointers, which the
  // release below skips.
  StageRecord* records = AllocateArray<StageRecord>(heap, shape.numStages);
  if (records == nullptr) return nullptr;
  for (int32_t k = 0; k < shape.numStages; ++k) {
    StageRecord& record = records[k];
    record.length = StageLength(shape.outputLength, k);
    record.delayLength = StageDelayLength(shape, k);
    record.delayLine =
        AllocateArray<double>(heap, DelayLineLength(record.length, record.delayLength));
    const int32_t nodes = NodeCount(shape.treeStructure, k);
    // Each node gets its own pair, as the filters keep a memory between blocks and nodes cannot
    // share it.
    record.filters = AllocateArray<FilterPair>(heap, nodes);
    if (record.delayLine == nullptr || record.filters == nullptr ||
        !BuildPairTaps(record, lowTaps, highTaps, shape.numTaps, heap)) {
      FreeStageRecords(records, shape, heap);
      return nullptr;
    }
    for (int32_t j = 0; j < nodes; ++j) {
      FilterPair& pair = record.filters[j];
      pair.history = AllocateArray<double>(heap, 2 * int64_t{record.pairCount});
      // Stages without a stream of their own keep a null pointer here, so null counts as a failure
      // only where HasOwnStream holds.
      if (HasOwnStream(record.length))
        pair.stream = AllocateArray<double>(heap, OwnStreamLength(record.pairCount));
      if (pair.history == nullptr || (HasOwnStream(record.length) && pair.stream == nullptr) ||
          FirCreate(&pair.low, lowTaps, shape.numTaps, nullptr) != STATUS_OK ||
          FirCreate(&pair.high, highTaps, shape.numTaps, nullptr) != STATUS_OK) {
        FreeStageRecords(records, shape, heap);
        return nullptr;
      }
    }
  }
  return records;
}

void FreeStageRecords(StageRecord* records, const BankShape& shape, const BufferHeap& heap) {
  if (records == nullptr) return;
  for (int32_t k = 0; k < shape.numStages; ++k) {
    StageRecord& record = records[k];
    ReleaseArray(heap, record.delayLine);
    // Null for a stage that the builder did not reach or whose filter array found no room.
    if (record.filters != nullptr) {
      for (int32_t j = 0; j < NodeCount(shape.treeStructure, k); ++j) {
        FilterPair& pair = record.filters[j];
        if (pair.low != nullptr) FirFree(pair.low);
        pair.low = nullptr;
        if (pair.high != nullptr) FirFree(pair.high);
        pair.high = nullptr;
        ReleaseArray(heap, pair.history);
        ReleaseArray(heap, pair.stream);
      }
    }
    ReleaseArray(heap, record.filters);
    ReleaseArray(heap, record.pairTaps);
  }
  // Goes last, since the loop above reads every other pointer out of it.
  heap.release(heap.context, records);
}

void ClearBankMemory(StageRecord* records, const BankShape& shape) {
  if (records == nullptr) return;
  for (int32_t k = 0; k < shape.numStages; ++k) {
    StageRecord& record = records[k];
    for (int32_t j = 0; j < NodeCount(shape.treeStructure, k); ++j) {
      FirSetDelayLine(record.filters[j].low, nullptr);
      FirSetDelayLine(record.filters[j].high, nullptr);
      FilterPair& pair = record.filters[j];
      std::memset(pair.history, 0, static_cast<size_t>(2 * record.pairCount) * sizeof(double));
      if (pair.stream != nullptr)
        std::memset(pair.stream, 0,
                    static_cast<size_t>(OwnStreamLength(record.pairCount)) * sizeof(double));
      // The position returns to 0 with the contents, as in a newly built record; the delay head
      // below does too.
      pair.streamAt = 0;
    }
    if (record.delayLength > 0)
      std::memset(
          record.delayLine, 0,
          static_cast<size_t>(DelayLineLength(record.length, record.delayLength)) * sizeof(double));
    record.delayHead = 0;
  }
}

bool AllocateWorkingBuffers(const BankShape& shape, WorkingBuffers* buffers,
                            const BufferHeap& heap) {
  // Cleared first, so that the early return leaves nulls and the release function never meets an
  // unset pointer.
  buffers->branch = nullptr;
  buffers->scratch = nullptr;
  if (!IsUsableStageCount(shape.numStages) || shape.outputLength < 0) return false;

  // Stage 0 has the most stages below it and so the longest delay, which makes one scratch buffer
  // long enough for every stage.
  const int64_t firstDelay = StageDelayLength(shape, 0);
  const int32_t m = shape.outputLength;
  // A fused node's work area at the longest stage, L_0.
  const int64_t fusedWork = FusedWorkLength(PairCount(shape.numTaps), StageLength(m, 0));
  buffers->scratch = AllocateArray<double>(heap, fusedWork > firstDelay ? fusedWork : firstDelay);
  // The extra entry stays null and ends the list. Stages not reached yet are null too, so a
  // release after a failure stops at the right place.
  buffers->branch = AllocateArray<double**>(heap, int64_t{shape.numStages} + 1);
  if (buffers->scratch == nullptr || buffers->branch == nullptr) {
    ReleaseWorkingBuffers(buffers, heap);
    return false;
  }
  for (int32_t k = 0; k < shape.numStages; ++k) {
    const int32_t count = BranchBufferCount(shape.treeStructure, k);
    double** stage = AllocateArray<double*>(heap, int64_t{count} + 1);
    buffers->branch[k] = stage;
    if (stage == nullptr) {
      ReleaseWorkingBuffers(buffers, heap);
      return false;
    }
    // Doubled in 64 bits, so that a long block cannot overflow the 32-bit length.
    const int64_t length = 2 * int64_t{StageLength(m, k)};
    for (int32_t b = 0; b < count; ++b) {
      stage[b] = AllocateArray<double>(heap, length);
      if (stage[b] == nullptr) {
        ReleaseWorkingBuffers(buffers, heap);
        return false;
      }
    }
  }
  return true;
}

void ReleaseWorkingBuffers(WorkingBuffers* buffers, const BufferHeap& heap) {
  if (buffers->branch != nullptr) {
    // Both loops stop at the first null, so the entries must be filled from the front without
    // gaps.
    for (double*** stage = buffers->branch; *stage != nullptr; ++stage) {
      for (double** buffer = *stage; *buffer != nullptr; ++buffer) ReleaseArray(heap, *buffer);
      ReleaseArray(heap, *stage);
    }
    ReleaseArray(heap, buffers->branch);
  }
  ReleaseArray(heap, buffers->scratch);
}
