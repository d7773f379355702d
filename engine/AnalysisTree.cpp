/*
 * Runs a bank of two-channel analysis nodes as a tree, turning one input block into a block per
 * subband, either on separate pins or end to end on a single pin. Each stage halves the length of
 * what it splits and hands its outputs down through the branch buffers, while the deepest stage
 * writes straight to the subband destinations. History between blocks lives in the nodes alone;
 * branch buffers are filled anew before the next stage reads them. Tree and buffers are allocated
 * ahead and sized from the same shape, which must also accompany every later call on the tree.
 */
#include "engine/AnalysisTree.h"

#include "engine/Prototype.h"

namespace {

// Outputs of stage k that the stage below splits: none at the deepest stage.
int32_t PassedOnCount(const BankShape& shape, int32_t k) {
  if (k >= shape.numStages - 1) return 0;
  // An octave tree splits only the low output further, so one buffer is enough; otherwise both
  // outputs of every node go down.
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

// h, the prototype of design `filterType`: the synthesis taps are exactly twice it, so
// halving them is exact. `scratch` holds N more doubles for the high synthesis taps.
void BuildPrototype(int32_t filterType, int32_t numTaps, double* h, double* scratch) {
  BuildSynthesisTaps(filterType, numTaps, h, scratch);
  for (int32_t i = 0; i < numTaps; ++i) h[i] *= 0.5;
}

}  // namespace

AnalysisTree* BuildAnalysisTree(const BankShape& shape, int32_t filterType,
                                const BufferHeap& heap) {
  if (!IsUsableStageCount(shape.numStages) || shape.numTaps <= 0 || shape.outputLength < 0)
    return nullptr;
  // Zero-filled, so that whatever is not reached yet holds null pointers, which the
  // release below skips.
  auto* tree = AllocateArray<AnalysisTree>(heap, 1);
  // The first half receives h, the second is scratch for the high synthesis taps.
  double* taps = AllocateArray<double>(heap, 2 * int64_t{shape.numTaps});
  if (tree != nullptr) tree->stages = AllocateArray<AnalysisStage>(heap, shape.numStages);
  bool made = tree != nullptr && taps != nullptr && tree->stages != nullptr;
  if (made) BuildPrototype(filterType, shape.numTaps, taps, taps + shape.numTaps);
  // The first failed allocation clears `made` and ends both loops; later stages keep their null
  // node lists.
  for (int32_t k = 0; made && k < shape.numStages; ++k) {
    AnalysisStage& stage = tree->stages[k];
    stage.length = StageLength(shape.outputLength, k);
    const int32_t nodes = NodeCount(shape.treeStructure, k);
    stage.nodes = AllocateArray<AnalysisNode*>(heap, nodes);
    made = stage.nodes != nullptr;
    for (int32_t j = 0; made && j < nodes; ++j) {
      // A node takes two input samples for each output, hence twice the stage length.
      stage.nodes[j] = CreateAnalysisNode(taps, shape.numTaps, 2 * stage.length, heap);
      made = stage.nodes[j] != nullptr;
    }
  }
  // Each node has copied the taps, so the array is no longer needed, whether or not the build
  // succeeded.
  ReleaseArray(heap, taps);
  if (!made) {
    FreeAnalysisTree(tree, shape, heap);
    return nullptr;
  }
  return tree;
}

// The tree doesn't store its own counts: `shape` must have the stage count and structure it was
// built with. Also accepts a partly built tree.
void FreeAnalysisTree(AnalysisTree* tree, const BankShape& shape, const BufferHeap& heap) {
  if (tree == nullptr) return;
  if (tree->stages != nullptr) {
    for (int32_t k = 0; k < shape.numStages; ++k) {
      AnalysisStage& stage = tree->stages[k];
      if (stage.nodes == nullptr) continue;
      for (int32_t j = 0; j < NodeCount(shape.treeStructure, k); ++j) {
        FreeAnalysisNode(stage.nodes[j], heap);
        stage.nodes[j] = nullptr;
      }
      ReleaseArray(heap, stage.nodes);
    }
  }
  ReleaseArray(heap, tree->stages);
  heap.release(heap.context, tree);
}

void ClearAnalysisMemory(AnalysisTree* tree, const BankShape& shape) {
  if (tree == nullptr) return;
  for (int32_t k = 0; k < shape.numStages; ++k)
    for (int32_t j = 0; j < NodeCount(shape.treeStructure, k); ++j)
      ResetAnalysisNode(tree->stages[k].nodes[j]);
}

bool AllocateAnalysisBuffers(const BankShape& shape, AnalysisBuffers* buffers,
                             const BufferHeap& heap) {
  // Set before any check, so that a refused shape leaves something ReleaseAnalysisBuffers can
  // take.
  buffers->branch = nullptr;
  if (!IsUsableStageCount(shape.numStages) || shape.outputLength < 0 || shape.numTaps <= 0)
    return false;
  // The extra entry stays null and ends the list, which lets the release walk it without a shape.
  buffers->branch = AllocateArray<double**>(heap, int64_t{shape.numStages} + 1);
  if (buffers->branch == nullptr) return false;
  for (int32_t k = 0; k < shape.numStages; ++k) {
    const int32_t count = PassedOnCount(shape, k);
    double** stage = AllocateArray<double*>(heap, int64_t{count} + 1);
    // Stored before its buffers are allocated, so a failure further on still releases this list.
    // The deepest stage gets a list holding just the terminator.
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
  if (buffers->branch == nullptr) return;
  for (double*** stage = buffers->branch; *stage != nullptr; ++stage) {
    for (double** buffer = *stage; *buffer != nullptr; ++buffer) ReleaseArray(heap, *buffer);
    ReleaseArray(heap, *stage);
  }
  ReleaseArray(heap, buffers->branch);
}

void AnalyzeBlock(const BankShape& shape, AnalysisTree* tree, const AnalysisBuffers& buffers,
                  const double* input, const BlockOutputs& outputs) {
  // The form is looked up once, so all nodes of a block run in the same one.
  AnalyzeBlockInForm(ActiveNodeForm(), shape, tree, buffers, input, outputs);
}

void AnalyzeBlockInForm(const NodeForm& form, const BankShape& shape, AnalysisTree* tree,
                        const AnalysisBuffers& buffers, const double* input,
                        const BlockOutputs& outputs) {
  const int32_t s = shape.numStages;
  double*** branch = buffers.branch;
  if (IsOctaveTree(shape.treeStructure)) {
    const double* source = input;
    for (int32_t k = 0; k < s; ++k) {
      AnalysisStage& stage = tree->stages[k];
      double* low = k == s - 1 ? SubbandDestination(shape, outputs, 0) : branch[k][0];
      // High bands fill the subbands from the top down: with three stages, stages 0, 1 and 2 write
      // subbands 3, 2 and 1, and the last low band becomes subband 0.
      RunAnalysisNodeInForm(form, stage.nodes[0], source, 2 * stage.length, low,
                            SubbandDestination(shape, outputs, s - k));
      source = low;
    }
    return;
  }
  for (int32_t k = 0; k < s; ++k) {
    AnalysisStage& stage = tree->stages[k];
    for (int32_t j = 0; j < NodeCount(shape.treeStructure, k); ++j) {
      // Node j splits output j of the stage above, so that stage must be finished first. Node 3,
      // for instance, reads the high output of node 1 and writes outputs 6 and 7.
      const double* source = k == 0 ? input : branch[k - 1][j];
      double* low = k == s - 1 ? SubbandDestination(shape, outputs, 2 * j) : branch[k][2 * j];
      double* high =
          k == s - 1 ? SubbandDestination(shape, outputs, 2 * j + 1) : branch[k][2 * j + 1];
      RunAnalysisNodeInForm(form, stage.nodes[j], source, 2 * stage.length, low, high);
    }
  }
}
