// The engine's analysis tree on its own: block by block, with its nodes in the generic form,
// it gives bit for bit what a straightforward split of the whole stream gives (written here,
// stage by stage over the whole signal), and in every other form the same to rounding; a
// tone lands in the subband whose band holds it, with the subbands in frequency order; and
// clearing its memory forgets everything.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/AnalysisTree.h"
#include "engine/NodeForms.h"
#include "engine/Prototype.h"
#include "tests/support/AnalysisChecks.h"
#include "tests/support/BankNames.h"
#include "tests/support/NamedCases.h"
#include "tests/support/Noise.h"

namespace {

using Stream = std::vector<double>;
using Streams = std::vector<Stream>;
using testsupport::DesignName;
using testsupport::Noise;
using testsupport::TreeName;

// A bank's settings as the tests name them: the tree, the stages, the design and the layout
// of the subbands (nonzero: all on one pin).
struct Settings {
  int32_t treeStructure;
  int32_t numStages;
  int32_t filterType;
  uint8_t singlePin;
};

// The engine's analysis tree with its working buffers, for blocks of M samples: what
// SubbandSplitter runs, without the plug-in around it.
class EngineAnalysis {
 public:
  EngineAnalysis(const Settings& s, int32_t blockLength)
      : m_shape{s.treeStructure, s.numStages, DesignTapCount(s.filterType), blockLength},
        m_tree(BuildAnalysisTree(m_shape, s.filterType, SystemHeap())) {
    if (m_tree == nullptr || !AllocateAnalysisBuffers(m_shape, &m_buffers, SystemHeap()))
      ADD_FAILURE() << "no analysis tree";
  }
  ~EngineAnalysis() {
    ReleaseAnalysisBuffers(&m_buffers, SystemHeap());
    FreeAnalysisTree(m_tree, m_shape, SystemHeap());
  }
  EngineAnalysis(const EngineAnalysis&) = delete;
  EngineAnalysis& operator=(const EngineAnalysis&) = delete;

  int32_t SubbandCount() const { return CountSubbands(m_shape.treeStructure, m_shape.numStages); }
  int32_t SubbandLength(int32_t p) const { return SubbandBlockLength(m_shape, p); }
  // Splits one block; subbands[p] receives SubbandLength(p) samples, or with `singlePin`
  // subbands[0] receives them all one after another.
  void Process(const double* input, double* const* subbands, bool singlePin = false) {
    if (m_buffers.branch == nullptr) return;
    AnalyzeBlock(m_shape, m_tree, m_buffers, input, BlockOutputs{subbands, singlePin});
  }
  void ProcessInForm(const NodeForm& form, const double* input, double* const* subbands,
                     bool singlePin) {
    if (m_buffers.branch == nullptr) return;
    AnalyzeBlockInForm(form, m_shape, m_tree, m_buffers, input, BlockOutputs{subbands, singlePin});
  }
  void Reset() { ClearAnalysisMemory(m_tree, m_shape); }

 private:
  BankShape m_shape;
  AnalysisTree* m_tree;
  AnalysisBuffers m_buffers{};
};

// The prototype h: half the low synthesis taps.
Stream Prototype(int32_t filter) {
  const int32_t n = DesignTapCount(filter);
  Stream low(static_cast<size_t>(n)), high(low);
  BuildSynthesisTaps(filter, n, low.data(), high.data());
  for (double& v : low) v /= 2;
  return low;
}

// One node over a whole stream x (silence before it):
//   low[m] = Σ h[i]·x[2m-i],  high[m] = ±Σ (-1)^i·h[i]·x[2m-i]
// with the sign + at the first output of every block of `blockOutputs` outputs and
// alternating from there. Each sum from 0.0 in ascending i.
void SplitStream(const Stream& x, const Stream& h, size_t blockOutputs, Stream* low, Stream* high) {
  const size_t outputs = x.size() / 2;
  low->assign(outputs, 0.0);
  high->assign(outputs, 0.0);
  for (size_t m = 0; m < outputs; ++m) {
    double sumLow = 0.0, sumHigh = 0.0;
    for (size_t i = 0; i < h.size(); ++i) {
      if (i > 2 * m) break;
      const double sample = x[2 * m - i];
      sumLow += h[i] * sample;
      sumHigh += (i % 2 == 0 ? h[i] : -h[i]) * sample;
    }
    (*low)[m] = sumLow;
    (*high)[m] = (m % blockOutputs) % 2 == 0 ? sumHigh : -sumHigh;
  }
}

// Every subband of the whole stream, lowest first, the tree built stage by stage.
Streams SplitTree(const Stream& input, const Settings& s, int32_t m) {
  const Stream h = Prototype(s.filterType);
  Streams level{input};
  Streams octaveHighs;  // octave: subbands S, S-1, …, 1 in the order the stages give them
  for (int32_t k = 0; k < s.numStages; ++k) {
    const size_t blockOutputs = static_cast<size_t>(m >> (k + 1));
    Streams next;
    for (const Stream& x : level) {
      Stream low, high;
      SplitStream(x, h, blockOutputs, &low, &high);
      next.push_back(low);
      if (s.treeStructure != 0)
        octaveHighs.push_back(high);
      else
        next.push_back(high);
    }
    level = next;
  }
  if (s.treeStructure == 0) return level;
  Streams subbands{level[0]};
  for (auto it = octaveHighs.rbegin(); it != octaveHighs.rend(); ++it) subbands.push_back(*it);
  return subbands;
}

struct SplitCase {
  std::string name;
  Settings settings;
  int32_t m;
};

SplitCase Case(const Settings& s, int32_t m) {
  return SplitCase{std::string(DesignName(s.filterType)) + "_" + TreeName(s.treeStructure) + "_S" +
                       std::to_string(s.numStages) +
                       (s.singlePin != 0 ? "_one_pin" : "_pin_per_band") + "_M" + std::to_string(m),
                   s, m};
}

class Splits : public ::testing::TestWithParam<SplitCase> {};

// Six blocks of noise through the tree with every node in `form`, each subband's blocks
// joined into one stream, read from the pins of the case's layout.
Streams RunTree(const NodeForm& form, const SplitCase& c, const Stream& input, int32_t blocks) {
  EngineAnalysis tree(c.settings, c.m);
  const int32_t count = tree.SubbandCount();
  Streams got(static_cast<size_t>(count));
  Stream pin(static_cast<size_t>(c.m));
  Streams blockOut(static_cast<size_t>(count));
  std::vector<double*> destinations;
  for (int32_t p = 0; p < count; ++p) {
    blockOut[static_cast<size_t>(p)].resize(static_cast<size_t>(tree.SubbandLength(p)));
    destinations.push_back(blockOut[static_cast<size_t>(p)].data());
  }
  double* single = pin.data();
  const bool singlePin = c.settings.singlePin != 0;
  for (int32_t b = 0; b < blocks; ++b) {
    const double* block = input.data() + static_cast<size_t>(b * c.m);
    tree.ProcessInForm(form, block, singlePin ? &single : destinations.data(), singlePin);
    // The single pin holds the subbands one after another, subband 0 first.
    size_t offset = 0;
    for (int32_t p = 0; p < count; ++p) {
      const Stream& separate = blockOut[static_cast<size_t>(p)];
      const auto from =
          singlePin ? pin.begin() + static_cast<std::ptrdiff_t>(offset) : separate.begin();
      got[static_cast<size_t>(p)].insert(got[static_cast<size_t>(p)].end(), from,
                                         from + static_cast<std::ptrdiff_t>(separate.size()));
      offset += separate.size();
    }
    EXPECT_EQ(offset, static_cast<size_t>(c.m));
  }
  return got;
}

constexpr int32_t kBlocks = 6;

TEST_P(Splits, InTheGenericFormEqualTheWholeStreamSplitBitForBit) {
  const SplitCase& c = GetParam();
  const Stream input = Noise(static_cast<size_t>(kBlocks * c.m), 77);
  const Streams expected = SplitTree(input, c.settings, c.m);
  const Streams got = RunTree(GetNodeForm(NODE_FORM_GENERIC), c, input, kBlocks);
  ASSERT_EQ(got.size(), expected.size());
  for (size_t p = 0; p < got.size(); ++p)
    EXPECT_EQ(got[p], expected[p]) << c.name << ": subband " << p;
}

// The fused forms split the taps by parity and share the two sums, so they equal the
// straightforward split to rounding only: within 1e-13 of the stream's peak (or of 1).
TEST_P(Splits, InEveryFormTheProcessorHasEqualTheWholeStreamSplitToRounding) {
  const SplitCase& c = GetParam();
  const Stream input = Noise(static_cast<size_t>(kBlocks * c.m), 78);
  const Streams expected = SplitTree(input, c.settings, c.m);
  for (int32_t id = 0; id < NODE_FORM_COUNT; ++id) {
    if (!IsNodeFormAvailable(id)) continue;
    const NodeForm& form = GetNodeForm(id);
    const Streams got = RunTree(form, c, input, kBlocks);
    ASSERT_EQ(got.size(), expected.size());
    double worst = 0.0, peak = 1.0;
    for (size_t p = 0; p < got.size(); ++p) {
      ASSERT_EQ(got[p].size(), expected[p].size());
      for (size_t i = 0; i < got[p].size(); ++i) {
        worst = std::max(worst, std::fabs(got[p][i] - expected[p][i]));
        peak = std::max(peak, std::fabs(expected[p][i]));
      }
    }
    EXPECT_LE(worst, 1e-13 * peak) << c.name << " in the " << form.name << " form";
  }
}

std::vector<SplitCase> SplitCases() {
  std::vector<SplitCase> cases;
  for (int32_t filter = 0; filter < 4; ++filter)
    for (int32_t tree : {1, 0})
      for (int32_t stages : {1, 3, 8})
        for (uint8_t layout : {0, 1}) {
          const Settings s{tree, stages, filter, layout};
          cases.push_back(Case(s, 1024));
          // Odd stage lengths at the deepest stage: its signs restart on an odd count.
          cases.push_back(Case(s, 3 << stages));
        }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Trees, Splits, ::testing::ValuesIn(SplitCases()), testsupport::CaseName());

TEST(AnalysisTree, AToneLandsInTheSubbandThatHoldsIt) {
  for (int32_t tree : {1, 0}) {
    for (int32_t stages : {1, 3}) {
      const int32_t m = 1024;
      EngineAnalysis bank(Settings{tree, stages, 0, 0}, m);
      testsupport::ExpectEachToneInItsSubband(bank, tree, stages, m);
    }
  }
}

TEST(AnalysisTree, ClearingItsMemoryStartsFromSilenceAgain) {
  const int32_t m = 256;
  EngineAnalysis bank(Settings{0, 2, 3, 0}, m);
  const std::vector<double> input = Noise(static_cast<size_t>(m), 3);
  testsupport::ExpectResetStartsFromSilence(bank, m, input);
}

}  // namespace
