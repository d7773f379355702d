#include "engine/AnalysisTree.h"

#include <cstring>

#include "engine/Prototype.h"

namespace {

bool IsUsableStageCount(int32_t numStages) { return numStages >= 1 && numStages <= MAX_STAGES; }

void Copy(double* destination, const double* source, int32_t count) {
  if (count > 0) std::memcpy(destination, source, static_cast<size_t>(count) * sizeof(double));
}

// Outputs of stage k that the stage below splits: none at the deepest stage.
int32_t PassedOnCount(const BankShape& shape, int32_t k) {
  if (k >= shape.numStages - 1) return 0;
  return IsOctaveTree(shape.treeStructure) ? 1 : 2 * NodeCount(shape.treeStructure, k);
}

// Where subband p starts in the single pin's block: after the subbands below it.
int32_t SinglePinOffset(const BankShape& shape, int32_t subband) {
  if (!IsOctaveTree(shape.treeStructure))
    return subband * StageLength(shape.outputLength, shape.numStages - 1);
  // Subbands 0 … p-1 of the octave tree add up to L_(S-p), subband p's own length.
  return subband == 0 ? 0 : SubbandBlockLength(shape, subband);
}

double* SubbandDestination(const BankShape& shape, const BlockOutputs& outputs, int32_t subband) {
  if (outputs.singlePin) return outputs.pins[0] + SinglePinOffset(shape, subband);
  return outputs.pins[subband];
}

// h, the prototype of design `filterType`, and its sign-alternated copy h1. A number outside
// 0 to 3, or a tap count that is not the design's, gives all-zero taps (a silent bank), as
// BuildSynthesisTaps does.
void BuildAnalysisTaps(int32_t filterType, int32_t numTaps, double* h, double* h1) {
  if (h == nullptr || h1 == nullptr || numTaps <= 0) return;
  // The synthesis taps are exactly twice the prototype, so halving them is exact.
  BuildSynthesisTaps(filterType, numTaps, h, h1);
  for (int32_t i = 0; i < numTaps; ++i) {
    h[i] *= 0.5;
    h1[i] = (i % 2 == 0) ? h[i] : -h[i];
  }
}

// One node over a block: `x` holds 2·L inputs, `history` the N-1 inputs before them
// (oldest first), which the node replaces by the N-1 newest. `window` is scratch of
// N-1+2·L doubles; `low` and `high` receive L outputs each.
void SplitNode(const double* h, const double* h1, int32_t numTaps, double* history, const double* x,
               int32_t L, double* window, double* low, double* high) {
  if (L <= 0 || numTaps <= 0) return;
  const int32_t past = numTaps - 1;
  Copy(window, history, past);
  Copy(window + past, x, 2 * L);
  // newest[t] is x[t]; newest[t - i] reaches back into the history.
  const double* newest = window + past;
  for (int32_t m = 0; m < L; ++m) {
    const double* at = newest + 2 * m;
    double sumLow = 0.0;
    double sumHigh = 0.0;
    for (int32_t i = 0; i < numTaps; ++i) {
      sumLow += h[i] * at[-i];
      sumHigh += h1[i] * at[-i];
    }
    low[m] = sumLow;
    // Brings the mirrored upper band back into its natural order.
    high[m] = (m % 2 == 0) ? sumHigh : -sumHigh;
  }
  Copy(history, window + 2 * L, past);
}

}  // namespace

AnalysisTree* BuildAnalysisTree(const BankShape& shape, int32_t filterType,
                                const BufferHeap& heap) {
  if (!IsUsableStageCount(shape.numStages) || shape.numTaps <= 0) return nullptr;
  // Zero-filled, so that whatever is not reached yet holds null pointers, which the
  // release below skips.
  auto* tree = AllocateArray<AnalysisTree>(heap, 1);
  if (tree == nullptr) return nullptr;
  tree->lowTaps = AllocateArray<double>(heap, shape.numTaps);
  tree->highTaps = AllocateArray<double>(heap, shape.numTaps);
  tree->stages = AllocateArray<AnalysisStage>(heap, shape.numStages);
  if (tree->lowTaps == nullptr || tree->highTaps == nullptr || tree->stages == nullptr) {
    FreeAnalysisTree(tree, shape, heap);
    return nullptr;
  }
  BuildAnalysisTaps(filterType, shape.numTaps, tree->lowTaps, tree->highTaps);
  for (int32_t k = 0; k < shape.numStages; ++k) {
    AnalysisStage& stage = tree->stages[k];
    stage.length = StageLength(shape.outputLength, k);
    const int32_t nodes = NodeCount(shape.treeStructure, k);
    stage.history = AllocateArray<double*>(heap, nodes);
    if (stage.history == nullptr) {
      FreeAnalysisTree(tree, shape, heap);
      return nullptr;
    }
    for (int32_t j = 0; j < nodes; ++j) {
      stage.history[j] = AllocateArray<double>(heap, shape.numTaps - 1);
      if (stage.history[j] == nullptr) {
        FreeAnalysisTree(tree, shape, heap);
        return nullptr;
      }
    }
  }
  return tree;
}

void FreeAnalysisTree(AnalysisTree* tree, const BankShape& shape, const BufferHeap& heap) {
  if (tree == nullptr) return;
  if (tree->stages != nullptr) {
    for (int32_t k = 0; k < shape.numStages; ++k) {
      AnalysisStage& stage = tree->stages[k];
      if (stage.history == nullptr) continue;
      for (int32_t j = 0; j < NodeCount(shape.treeStructure, k); ++j)
        ReleaseArray(heap, stage.history[j]);
      ReleaseArray(heap, stage.history);
    }
  }
  ReleaseArray(heap, tree->stages);
  ReleaseArray(heap, tree->lowTaps);
  ReleaseArray(heap, tree->highTaps);
  heap.release(heap.context, tree);
}

void ClearAnalysisMemory(AnalysisTree* tree, const BankShape& shape) {
  if (tree == nullptr || shape.numTaps <= 1) return;
  const size_t bytes = static_cast<size_t>(shape.numTaps - 1) * sizeof(double);
  for (int32_t k = 0; k < shape.numStages; ++k)
    for (int32_t j = 0; j < NodeCount(shape.treeStructure, k); ++j)
      std::memset(tree->stages[k].history[j], 0, bytes);
}

bool AllocateAnalysisBuffers(const BankShape& shape, AnalysisBuffers* buffers,
                             const BufferHeap& heap) {
  buffers->branch = nullptr;
  buffers->window = nullptr;
  if (!IsUsableStageCount(shape.numStages) || shape.outputLength < 0 || shape.numTaps <= 0)
    return false;
  buffers->window = AllocateArray<double>(heap, int64_t{shape.numTaps} - 1 + shape.outputLength);
  buffers->branch = AllocateArray<double**>(heap, int64_t{shape.numStages} + 1);
  if (buffers->window == nullptr || buffers->branch == nullptr) {
    ReleaseAnalysisBuffers(buffers, heap);
    return false;
  }
  for (int32_t k = 0; k < shape.numStages; ++k) {
    const int32_t count = PassedOnCount(shape, k);
    double** stage = AllocateArray<double*>(heap, int64_t{count} + 1);
    buffers->branch[k] = stage;
    if (stage == nullptr) {
      ReleaseAnalysisBuffers(buffers, heap);
      return false;
    }
    for (int32_t c = 0; c < count; ++c) {
      stage[c] = AllocateArray<double>(heap, StageLength(shape.outputLength, k));
      if (stage[c] == nullptr) {
        ReleaseAnalysisBuffers(buffers, heap);
        return false;
      }
    }
  }
  return true;
}

void ReleaseAnalysisBuffers(AnalysisBuffers* buffers, const BufferHeap& heap) {
  if (buffers->branch != nullptr) {
    for (double*** stage = buffers->branch; *stage != nullptr; ++stage) {
      for (double** buffer = *stage; *buffer != nullptr; ++buffer) ReleaseArray(heap, *buffer);
      ReleaseArray(heap, *stage);
    }
    ReleaseArray(heap, buffers->branch);
  }
  ReleaseArray(heap, buffers->window);
}

void AnalyzeBlock(const BankShape& shape, AnalysisTree* tree, const AnalysisBuffers& buffers,
                  const double* input, const BlockOutputs& outputs) {
  const int32_t s = shape.numStages;
  const int32_t n = shape.numTaps;
  double*** branch = buffers.branch;
  if (IsOctaveTree(shape.treeStructure)) {
    const double* source = input;
    for (int32_t k = 0; k < s; ++k) {
      AnalysisStage& stage = tree->stages[k];
      double* low = k == s - 1 ? SubbandDestination(shape, outputs, 0) : branch[k][0];
      SplitNode(tree->lowTaps, tree->highTaps, n, stage.history[0], source, stage.length,
                buffers.window, low, SubbandDestination(shape, outputs, s - k));
      source = low;
    }
    return;
  }
  for (int32_t k = 0; k < s; ++k) {
    AnalysisStage& stage = tree->stages[k];
    for (int32_t j = 0; j < NodeCount(shape.treeStructure, k); ++j) {
      const double* source = k == 0 ? input : branch[k - 1][j];
      double* low = k == s - 1 ? SubbandDestination(shape, outputs, 2 * j) : branch[k][2 * j];
      double* high =
          k == s - 1 ? SubbandDestination(shape, outputs, 2 * j + 1) : branch[k][2 * j + 1];
      SplitNode(tree->lowTaps, tree->highTaps, n, stage.history[j], source, stage.length,
                buffers.window, low, high);
    }
  }
}
