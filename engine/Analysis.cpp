#include "engine/Analysis.h"

#include "engine/NodeKernels.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

// Each region of the node's block starts on a 64-byte boundary of the block.
constexpr int64_t RegionDoubles(int64_t count) { return (count + 7) / 8 * 8; }

// Whether the node takes each block behind the one before (PlaceInOwnRoom).
bool TakesBlocksBehind(int32_t maxInputLength) { return maxInputLength <= OWN_ROOM_LONGEST; }

// The odd taps' sum of the next block's first output, B[0] = Σ_p h[2p+1]·x[-2p-1] counted
// from the next block: what the fused forms carry from one block to the next.
double NextOddSum(const AnalysisNode& node, const double* x, int32_t length) {
  double sum = 0.0;
  for (int32_t i = 1; i < node.numTaps; i += 2) sum += node.taps[i] * x[length - i];
  return sum;
}

void GenericSplit(AnalysisNode& node, const double* x, int32_t outputs, double* low, double* high) {
  const int32_t n = node.numTaps;
  for (int32_t m = 0; m < outputs; ++m) {
    const double* at = x + 2 * m;
    double sumLow = 0.0;
    double sumHigh = 0.0;
    for (int32_t i = 0; i < n; ++i) {
      const double tap = node.taps[i];
      sumLow += tap * at[-i];
      sumHigh += (i % 2 == 0 ? tap : -tap) * at[-i];
    }
    low[m] = sumLow;
    high[m] = m % 2 == 0 ? sumHigh : -sumHigh;
  }
  // So that a fused form may take over at the next block.
  node.sums[-1] = NextOddSum(node, x, 2 * outputs);
}

}  // namespace

AnalysisNode* CreateAnalysisNode(const double* prototype, int32_t numTaps, int32_t maxInputLength,
                                 const BufferHeap& heap) {
  if (prototype == nullptr || numTaps < 1 || maxInputLength < 0) return nullptr;
  const int32_t pairs = (numTaps + 1) / 2;
  const int64_t record = RegionDoubles((static_cast<int64_t>(sizeof(AnalysisNode)) + 7) / 8);
  const int64_t taps = RegionDoubles(numTaps);
  const int64_t pairTaps = RegionDoubles(2 * int64_t{pairs});
  // The line with room to be moved onto the boundary the pair filter reads fastest from,
  // and one double before the sums.
  const int32_t room = TakesBlocksBehind(maxInputLength) ? OWN_ROOM_DOUBLES : maxInputLength;
  const int64_t line = RegionDoubles(2 * int64_t{pairs} + room + STREAM_BOUNDARY_ROOM + 1);
  const int64_t sums = RegionDoubles(int64_t{maxInputLength} + 8);
  double* block = AllocateArray<double>(heap, record + taps + pairTaps + line + sums);
  if (block == nullptr) return nullptr;

  AnalysisNode* node = new (block) AnalysisNode{};
  node->numTaps = numTaps;
  node->pairCount = pairs;
  node->maxInputLength = maxInputLength;
  node->taps = block + record;
  node->pairTaps = node->taps + taps;
  // The fused forms read the block from its first sample, x: that sample of the line on a
  // stream boundary (STREAM_BOUNDARY_BYTES). (Placing the sums apart from the line modulo
  // 4096 bytes, as the synthesis places its stream, was measured to gain nothing here and to
  // cost short blocks their cache.)
  const int32_t past = 2 * pairs;
  double* const lines = node->pairTaps + pairTaps;
  node->line = AlignedToStreamBoundary(lines + past) - past;
  node->sums = lines + line + 4;
  for (int32_t i = 0; i < numTaps; ++i) node->taps[i] = prototype[i];
  for (int32_t i = 0; i < 2 * pairs; ++i) node->pairTaps[i] = i < numTaps ? prototype[i] : 0.0;
  return node;
}

void ResetAnalysisNode(AnalysisNode* node) {
  if (node == nullptr) return;
  std::memset(node->line, 0, static_cast<size_t>(2 * node->pairCount) * sizeof(double));
  node->lineAt = 0;
  node->sums[-1] = 0.0;
}

void RunAnalysisNode(AnalysisNode* node, const double* input, int32_t length, double* low,
                     double* high) {
  RunAnalysisNodeInForm(ActiveNodeForm(), node, input, length, low, high);
}

void RunAnalysisNodeInForm(const NodeForm& form, AnalysisNode* node, const double* input,
                           int32_t length, double* low, double* high) {
  if (node == nullptr || input == nullptr || low == nullptr || high == nullptr) return;
  if (length < 2 || length % 2 != 0 || length > node->maxInputLength) return;
  const int32_t past = 2 * node->pairCount;
  const FormMoves& moves = MovesOf(form);
  // The form's vector, in doubles: where its reads start on its boundary.
  const int32_t width = form.streamAlignment / 8;
  const bool behind = TakesBlocksBehind(node->maxInputLength);
  if (behind) node->lineAt = PlaceInOwnRoom(moves, node->line, node->lineAt, length, past, width);
  // The block behind the stream's newest samples, so that every sum reads one sequence.
  double* x = node->line + node->lineAt + past;
  // Past the first outputs, which reach back into the history, a fused form may read the
  // caller's block where it lies instead of the node's line, where it lies on the boundary
  // the form reads fastest from (NodeForm::streamAlignment). The line then gets only those
  // first inputs, and its history is taken from the block.
  // The width and the boundary are powers of two, known only at run time: masks, not a
  // division and a remainder on every node of every block.
  const int32_t seam = (past - 2 + width - 1) & -width;
  const uintptr_t boundary = static_cast<uintptr_t>(form.streamAlignment);
  const bool blockAsLine = form.filter != nullptr && length > seam && !behind &&
                           (reinterpret_cast<uintptr_t>(input) & (boundary - 1)) == 0;
  moves.copy(x, input, blockAsLine ? seam : length);

  double* sums = node->sums;
  if (form.filter == nullptr) {
    GenericSplit(*node, x, length / 2, low, high);
  } else if (!blockAsLine) {
    form.filter(node->pairTaps, node->pairCount, x, length, sums);
  } else {
    form.filter(node->pairTaps, node->pairCount, x, seam, sums);
    form.filter(node->pairTaps, node->pairCount, input + seam, length - seam, sums + seam);
  }
  // The history before the bands are written: the input may be one of them. Behind the
  // block before, it is already in place.
  if (behind)
    node->lineAt += length;
  else if (blockAsLine)
    moves.copy(node->line, input + length - past, past);
  else
    moves.copy(node->line, node->line + length, past);
  if (form.filter == nullptr) return;
  // The pair filter's even outputs are z[2m] = A[m], its odd ones z[2m+1] = B[m+1]; B[0]
  // comes from the block before, kept just before the sums.
  moves.split(sums, sums[-1], length / 2, low, high);
  sums[-1] = sums[length - 1];
}

void FreeAnalysisNode(AnalysisNode* node, const BufferHeap& heap) {
  if (node != nullptr) heap.release(heap.context, node);
}
