#include "bankhost/AnalysisBank.h"

#include <algorithm>
#include <cstddef>

#include "bankhost/Bank.h"

namespace {

// One two-channel analysis node: a decimating split of a continuous stream, carried
// from block to block by the N-1 most recent inputs.
class SplitNode {
 public:
  SplitNode(int32_t taps, int32_t blockLength)
      : m_history(static_cast<size_t>(taps - 1)),
        m_work(static_cast<size_t>(taps - 1 + blockLength), 0.0) {}

  // x: `length` inputs (even); low and high receive length/2 outputs each.
  void Split(const std::vector<double>& h, const std::vector<double>& h1, const double* x,
             int32_t length, double* low, double* high) {
    const size_t past = m_history;
    std::copy(x, x + length, m_work.begin() + static_cast<std::ptrdiff_t>(past));
    // newest[t] is x[t]; newest[t - i] reaches back into the history.
    const double* newest = m_work.data() + past;
    const size_t taps = h.size();
    for (int32_t m = 0; m < length / 2; ++m) {
      const double* at = newest + 2 * m;
      double sumLow = 0.0;
      double sumHigh = 0.0;
      for (size_t i = 0; i < taps; ++i) {
        sumLow += h[i] * at[-static_cast<std::ptrdiff_t>(i)];
        sumHigh += h1[i] * at[-static_cast<std::ptrdiff_t>(i)];
      }
      low[m] = sumLow;
      // Brings the mirrored upper band back into its natural order, m counted from the
      // block's first output, as the synthesis counts its own sign.
      high[m] = (m % 2 == 0) ? sumHigh : -sumHigh;
    }
    std::copy(m_work.begin() + length, m_work.begin() + length + static_cast<std::ptrdiff_t>(past),
              m_work.begin());
  }

  void Reset() { std::fill(m_work.begin(), m_work.end(), 0.0); }

 private:
  size_t m_history;
  std::vector<double> m_work;  // N-1 past inputs, then the block
};

}  // namespace

struct AnalysisBank::Impl {
  std::vector<double> h;
  std::vector<double> h1;
  bool octave;
  int32_t stages;
  int32_t blockLength;
  // nodes[k][j]: node j of stage k; outputs[k][c]: output c of stage k (octave: the low
  // output only; uniform: 2j low and 2j+1 high of node j), for the stage below to split.
  std::vector<std::vector<SplitNode>> nodes;
  std::vector<std::vector<std::vector<double>>> outputs;

  int32_t StageLength(int32_t k) const { return blockLength >> (k + 1); }
  BankSettings Settings() const {
    BankSettings settings;
    settings.treeStructure = octave ? 1 : 0;
    settings.numStages = stages;
    return settings;
  }
};

AnalysisBank::AnalysisBank(const std::vector<double>& prototype, int32_t treeStructure,
                           int32_t numStages, int32_t blockLength)
    : m_impl(new Impl) {
  Impl& b = *m_impl;
  b.h = prototype;
  b.h1 = prototype;
  for (size_t i = 1; i < b.h1.size(); i += 2) b.h1[i] = -b.h1[i];
  b.octave = treeStructure != 0;
  b.stages = numStages;
  b.blockLength = blockLength;
  const int32_t taps = static_cast<int32_t>(prototype.size());
  for (int32_t k = 0; k < numStages; ++k) {
    const int32_t nodes = b.octave ? 1 : 1 << k;
    const int32_t input = 2 * b.StageLength(k);
    b.nodes.emplace_back();
    for (int32_t j = 0; j < nodes; ++j) b.nodes.back().emplace_back(taps, input);
    const int32_t outputs = b.octave ? 1 : 2 * nodes;
    b.outputs.emplace_back(static_cast<size_t>(outputs),
                           std::vector<double>(static_cast<size_t>(b.StageLength(k))));
  }
}

AnalysisBank::~AnalysisBank() { delete m_impl; }

int32_t AnalysisBank::SubbandCount() const { return ::SubbandCount(m_impl->Settings()); }

int32_t AnalysisBank::SubbandLength(int32_t p) const {
  return SubbandBlockLength(m_impl->Settings(), m_impl->blockLength, p);
}

void AnalysisBank::Process(const double* input, double* const* subbands) {
  Impl& b = *m_impl;
  if (b.h.empty()) return;
  const int32_t s = b.stages;
  if (b.octave) {
    const double* source = input;
    for (int32_t k = 0; k < s; ++k) {
      double* low = k == s - 1 ? subbands[0] : b.outputs[static_cast<size_t>(k)][0].data();
      b.nodes[static_cast<size_t>(k)][0].Split(b.h, b.h1, source, 2 * b.StageLength(k), low,
                                               subbands[s - k]);
      source = low;
    }
    return;
  }
  for (int32_t k = 0; k < s; ++k) {
    auto& stageOutputs = b.outputs[static_cast<size_t>(k)];
    for (int32_t j = 0; j < (1 << k); ++j) {
      const double* source =
          k == 0 ? input : b.outputs[static_cast<size_t>(k - 1)][static_cast<size_t>(j)].data();
      double* low = k == s - 1 ? subbands[2 * j] : stageOutputs[static_cast<size_t>(2 * j)].data();
      double* high =
          k == s - 1 ? subbands[2 * j + 1] : stageOutputs[static_cast<size_t>(2 * j + 1)].data();
      b.nodes[static_cast<size_t>(k)][static_cast<size_t>(j)].Split(
          b.h, b.h1, source, 2 * b.StageLength(k), low, high);
    }
  }
}

void AnalysisBank::Reset() {
  for (auto& stage : m_impl->nodes)
    for (SplitNode& node : stage) node.Reset();
}
