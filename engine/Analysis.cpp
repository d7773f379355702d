#include "engine/Analysis.h"

#include <cstddef>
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

void FusedSplit(const NodeForm& form, const AnalysisNode& node, const double* x, int32_t outputs,
                double* low, double* high) {
  // Read one sample early, the pair filter's even outputs take the odd taps: z[2m] = B[m],
  // z[2m+1] = A[m].
  form.filter(node.pairTaps, node.pairCount, x - 1, x - 1, 2 * outputs, node.sums);
  for (int32_t m = 0; m < outputs; ++m) {
    const double b = node.sums[2 * m];
    const double a = node.sums[2 * m + 1];
    low[m] = a + b;
    const double difference = a - b;
    high[m] = m % 2 == 0 ? difference : -difference;
  }
}

}  // namespace

AnalysisNode* CreateAnalysisNode(const double* prototype, int32_t numTaps, int32_t maxInputLength,
                                 const BufferHeap& heap) {
  if (prototype == nullptr || numTaps < 1 || maxInputLength < 0) return nullptr;
  const int32_t pairs = (numTaps + 1) / 2;
  const int64_t record = RegionDoubles((static_cast<int64_t>(sizeof(AnalysisNode)) + 7) / 8);
  const int64_t taps = RegionDoubles(numTaps);
  const int64_t pairTaps = RegionDoubles(2 * int64_t{pairs});
  const int64_t line = RegionDoubles(2 * int64_t{pairs} + maxInputLength);
  const int64_t sums = RegionDoubles(maxInputLength);
  double* block = AllocateArray<double>(heap, record + taps + pairTaps + line + sums);
  if (block == nullptr) return nullptr;

  AnalysisNode* node = new (block) AnalysisNode{};
  node->numTaps = numTaps;
  node->pairCount = pairs;
  node->maxInputLength = maxInputLength;
  node->taps = block + record;
  node->pairTaps = node->taps + taps;
  node->line = node->pairTaps + pairTaps;
  node->sums = node->line + line;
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
  std::memcpy(x, input, static_cast<size_t>(length) * sizeof(double));
  if (form.filter == nullptr)
    GenericSplit(*node, x, length / 2, low, high);
  else
    FusedSplit(form, *node, x, length / 2, low, high);
  std::memmove(node->line, node->line + length, static_cast<size_t>(past) * sizeof(double));
}

void FreeAnalysisNode(AnalysisNode* node, const BufferHeap& heap) {
  if (node != nullptr) heap.release(heap.context, node);
}
