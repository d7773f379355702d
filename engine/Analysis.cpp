#include "engine/Analysis.h"

#include "engine/NodeKernels.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

// Each region of the node's block starts on a 64-byte boundary of the block.
constexpr int64_t RegionDoubles(int64_t count) { return (count + 7) / 8 * 8; }

void GenericSplit(const AnalysisNode& node, const double* x, int32_t outputs, double* low,
                  double* high) {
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
}

void FusedSplit(const NodeForm& form, const AnalysisNode& node, const double* x, const double* copy,
                int32_t outputs, double* low, double* high) {
  // Read one sample early, the pair filter's even outputs take the odd taps: z[2m] = B[m],
  // z[2m+1] = A[m].
  form.filter(node.pairTaps, node.pairCount, x - 1, copy - 1, 2 * outputs, node.sums);
  SplitSums(node.sums, outputs, low, high);
}

}  // namespace

AnalysisNode* CreateAnalysisNode(const double* prototype, int32_t numTaps, int32_t maxInputLength,
                                 const BufferHeap& heap) {
  if (prototype == nullptr || numTaps < 1 || maxInputLength < 0) return nullptr;
  const int32_t pairs = (numTaps + 1) / 2;
  const int64_t record = RegionDoubles((static_cast<int64_t>(sizeof(AnalysisNode)) + 7) / 8);
  const int64_t taps = RegionDoubles(numTaps);
  const int64_t pairTaps = RegionDoubles(2 * int64_t{pairs});
  // Each line and the sums with room to be moved onto the place the pair filter reads and
  // writes them fastest.
  const int64_t place = static_cast<int64_t>(ALIAS_PERIOD_BYTES / sizeof(double));
  const int64_t line = RegionDoubles(2 * int64_t{pairs} + maxInputLength + 8 + place);
  const int64_t sums = RegionDoubles(maxInputLength + place);
  double* block = AllocateArray<double>(heap, record + taps + pairTaps + 2 * line + sums);
  if (block == nullptr) return nullptr;

  AnalysisNode* node = new (block) AnalysisNode{};
  node->numTaps = numTaps;
  node->pairCount = pairs;
  node->maxInputLength = maxInputLength;
  node->taps = block + record;
  node->pairTaps = node->taps + taps;
  // The fused forms read the lines from one sample before each block, v: that sample of the
  // line on a 32-byte boundary, and of the copy 16 bytes past one. The pair filter writes
  // the sums while it reads both lines ahead of them, so the three lie apart modulo 4096
  // bytes: the copy near half the period past the line, the sums a quarter.
  const int32_t past = 2 * pairs;
  double* const lines = node->pairTaps + pairTaps;
  double* const v = AlignedTo32Bytes(lines + past - 1);
  node->line = v - (past - 1);
  node->lineCopy = PlacedPast(AlignedTo32Bytes(lines + line + past - 1), v, 2048) + 2 - (past - 1);
  node->sums = PlacedPast(AlignedTo32Bytes(lines + 2 * line), v, 1024);
  for (int32_t i = 0; i < numTaps; ++i) node->taps[i] = prototype[i];
  for (int32_t p = 0; p < pairs; ++p) {
    node->pairTaps[2 * p] = 2 * p + 1 < numTaps ? prototype[2 * p + 1] : 0.0;
    node->pairTaps[2 * p + 1] = prototype[2 * p];
  }
  return node;
}

void ResetAnalysisNode(AnalysisNode* node) {
  if (node == nullptr) return;
  std::memset(node->line, 0, static_cast<size_t>(2 * node->pairCount) * sizeof(double));
  std::memset(node->lineCopy, 0, static_cast<size_t>(2 * node->pairCount) * sizeof(double));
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
  // The block behind the stream's newest samples, so that every sum reads one sequence.
  double* x = node->line + past;
  double* copy = node->lineCopy + past;
  const FormMoves& moves = MovesOf(form);
  moves.copyTwice(x, copy, input, length);
  if (form.filter == nullptr)
    GenericSplit(*node, x, length / 2, low, high);
  else
    FusedSplit(form, *node, x, copy, length / 2, low, high);
  moves.copy(node->line, node->line + length, past);
  moves.copy(node->lineCopy, node->lineCopy + length, past);
}

void FreeAnalysisNode(AnalysisNode* node, const BufferHeap& heap) {
  if (node != nullptr) heap.release(heap.context, node);
}
