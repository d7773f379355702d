// Every fused node form this processor has, against the generic form and against plain
// arithmetic written here: the pair filter bit for bit against its formula, the synthesis
// node and whole banks to rounding against the generic form, the stream's independence of
// the block length bit for bit, and the analysis node against filtering at the full rate
// and keeping every second output.
#include <gtest/gtest.h>
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "engine/Analysis.h"
#include "engine/NodeForms.h"
#include "engine/Prototype.h"
#include "engine/Synthesis.h"
#include "engine/Tree.h"
#include "tests/support/BankNames.h"
#include "tests/support/NodeFormCases.h"
#include "tests/support/Noise.h"

namespace {

using Stream = std::vector<double>;
using Streams = std::vector<Stream>;
using testsupport::Noise;

bool SameBits(const Stream& a, const Stream& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

double Peak(const Stream& x) {
  double peak = 0.0;
  for (double v : x) peak = std::max(peak, std::fabs(v));
  return peak;
}

// The agreement the forms keep: max |form - generic| <= 1e-13 · max(1, peak).
::testing::AssertionResult AgreeToRounding(const Stream& form, const Stream& generic,
                                           const std::string& what) {
  if (form.size() != generic.size()) return ::testing::AssertionFailure() << what << ": lengths";
  const double bound = 1e-13 * std::max(1.0, Peak(generic));
  for (size_t n = 0; n < form.size(); ++n) {
    if (!(std::fabs(form[n] - generic[n]) <= bound))
      return ::testing::AssertionFailure()
             << what << ", sample " << n << ": " << form[n] << " against " << generic[n];
  }
  return ::testing::AssertionSuccess();
}

class NodeForms : public testsupport::EveryNodeForm {
 protected:
  static const NodeForm& generic() { return GetNodeForm(NODE_FORM_GENERIC); }
};

// --- the pair filter ---

// One fused multiply-add by the scalar instruction (the 32-bit C library's fma is not always
// rounded once).
__attribute__((target("fma"))) double FusedMultiplyAdd(double a, double b, double c) {
  return _mm_cvtsd_f64(_mm_fmadd_sd(_mm_set_sd(a), _mm_set_sd(b), _mm_set_sd(c)));
}

// z[j] = Σ_p taps[2p + j mod 2]·v[j - 2p], p from Q-1 down to 0, each product rounded before
// it is added, or fused with the addition; with R sums, the p of each residue modulo R in a
// sum of their own, added last as ((sum_0 + sum_1) + sum_2) + sum_3.
Stream PairFilterByFormula(const Stream& taps, const double* v, int32_t count, bool fused,
                           int32_t sumCount) {
  const int32_t pairs = static_cast<int32_t>(taps.size() / 2);
  Stream z(static_cast<size_t>(count));
  for (int32_t j = 0; j < count; ++j) {
    double sums[4] = {0.0, 0.0, 0.0, 0.0};
    for (int32_t p = pairs - 1; p >= 0; --p) {
      const double tap = taps[static_cast<size_t>(2 * p + j % 2)];
      const double sample = v[j - 2 * p];
      double& sum = sums[p % sumCount];
      sum = fused ? FusedMultiplyAdd(tap, sample, sum) : sum + tap * sample;
    }
    double total = sums[0];
    for (int32_t r = 1; r < sumCount; ++r) total += sums[r];
    z[static_cast<size_t>(j)] = total;
  }
  return z;
}

TEST_P(NodeForms, PairFilterIsItsFormulaBitForBit) {
  const bool fused = form().fusedMultiplyAdd;
  const int32_t sumCount = form().pairSums;
  ASSERT_TRUE(sumCount == 1 || sumCount == 2 || sumCount == 4) << sumCount;
  for (int32_t pairs : {1, 2, 3, 5, 6, 7, 16, 32, 33}) {
    const Stream taps = Noise(static_cast<size_t>(2 * pairs), 100 + pairs);
    // Every count up to a few whole blocks of vectors, so that every tail is run.
    for (int32_t count = 0; count <= 120; count += 2) {
      const Stream v = Noise(static_cast<size_t>(2 * pairs + count), 200 + count);
      const double* start = v.data() + 2 * pairs;
      Stream z(static_cast<size_t>(count) + 1, -5.0);
      form().filter(taps.data(), pairs, start, count, z.data());
      EXPECT_EQ(z.back(), -5.0) << pairs << " pairs, " << count << " outputs: wrote past z";
      z.pop_back();
      EXPECT_TRUE(SameBits(z, PairFilterByFormula(taps, start, count, fused, sumCount)))
          << pairs << " pairs, " << count << " outputs";
    }
  }
}

// One stream filtered in calls of many lengths, on both sides of the lengths where a form
// changes its vectors (the AVX-512 form's short calls run on narrower ones), against one
// long call: the same bits. Each call reads a copy of just the samples it may read,
// v[-(2Q-2)] to v[count-1], in memory of its own, so that a read past either end is a heap
// overflow under the address sanitizer.
TEST_P(NodeForms, PairFilterCallsOfAnyLengthGiveOneCallsBits) {
  const int32_t lengths[] = {2, 6, 30, 34, 1024, 24, 26, 4, 16, 32, 8, 22, 48, 64, 12, 18, 2};
  int32_t total = 0;
  for (int32_t count : lengths) total += count;
  for (int32_t pairs : {1, 2, 3, 4, 5, 7, 16, 33}) {
    const int32_t past = 2 * pairs - 2;
    const Stream taps = Noise(static_cast<size_t>(2 * pairs), 400 + pairs);
    const Stream v = Noise(static_cast<size_t>(past + total), 500 + pairs);
    Stream whole(static_cast<size_t>(total));
    form().filter(taps.data(), pairs, v.data() + past, total, whole.data());
    Stream cut;
    int32_t at = 0;
    for (int32_t count : lengths) {
      const Stream reads(v.begin() + at, v.begin() + at + past + count);
      Stream z(static_cast<size_t>(count));
      form().filter(taps.data(), pairs, reads.data() + past, count, z.data());
      cut.insert(cut.end(), z.begin(), z.end());
      at += count;
    }
    EXPECT_TRUE(SameBits(cut, whole)) << pairs << " pairs";
  }
}

// --- the synthesis node ---

// One node's stream in blocks of the lengths given, in turn: each form against the
// generic node, with the history carried from block to block.
TEST_P(NodeForms, SynthesisNodeEqualsTheGenericNode) {
  const int32_t lengths[] = {1, 2, 3, 16, 7, 64, 129, 1, 500, 31, 32, 2048};
  for (int32_t design = 0; design < PROTOTYPE_DESIGN_COUNT; ++design) {
    const int32_t n = DesignTapCount(design);
    Stream low(static_cast<size_t>(n)), high(low);
    BuildSynthesisTaps(design, n, low.data(), high.data());
    const BankShape shape{1, 1, n, 4096};
    StageRecord* records = BuildStageRecords(shape, low.data(), high.data(), SystemHeap());
    ASSERT_NE(records, nullptr);
    ASSERT_NE(records[0].pairTaps, nullptr);
    FilterPair& pair = records[0].filters[0];
    for (double sigma : {1.0, -1.0}) {
      ClearBankMemory(records, shape);
      Stream work(static_cast<size_t>(FusedWorkLength(records[0].pairCount, 2048)));
      uint64_t seed = 300;
      for (int32_t length : lengths) {
        const std::string at = std::string(testsupport::DesignName(design)) + ", sigma " +
                               std::to_string(sigma) + ", block of " + std::to_string(length);
        const Stream lowIn = Noise(static_cast<size_t>(length), seed++);
        const Stream highIn = Noise(static_cast<size_t>(length), seed++);
        Stream fused(2 * lowIn.size());
        RunFusedSynthesisNode(form(), records[0].pairTaps, records[0].pairCount, pair.history,
                              length, sigma, lowIn.data(), highIn.data(), work.data(),
                              fused.data());
        Stream lowBuffer(2 * lowIn.size()), highBuffer(2 * highIn.size()), expected(fused.size());
        std::copy(lowIn.begin(), lowIn.end(), lowBuffer.begin());
        std::copy(highIn.begin(), highIn.end(), highBuffer.begin());
        RunSynthesisNode(pair, length, sigma, lowBuffer.data(), highBuffer.data(), expected.data());
        ASSERT_TRUE(AgreeToRounding(fused, expected, at));
      }
    }
    FreeStageRecords(records, shape, SystemHeap());
  }
}

// --- whole banks ---

// What a test bank is made from.
struct Bank {
  int32_t tree;  // nonzero octave-spaced, 0 uniform
  int32_t stages;
  int32_t design;
  bool onePin;  // every subband on one pin, one after another
};

BankShape ShapeOf(const Bank& b, int32_t m) {
  return {b.tree, b.stages, DesignTapCount(b.design), m};
}

std::string Describe(const Bank& b, int32_t m) {
  return std::string(testsupport::DesignName(b.design)) + ", " + testsupport::TreeName(b.tree) +
         ", S " + std::to_string(b.stages) + ", " + testsupport::LayoutName(b.onePin) + ", M " +
         std::to_string(m);
}

// A bank made by the engine's own functions, run block by block in one form.
class EngineBank {
 public:
  EngineBank(const Bank& b, int32_t m) : m_bank(b), m_shape(ShapeOf(b, m)) {
    Stream low(static_cast<size_t>(m_shape.numTaps)), high(low);
    BuildSynthesisTaps(b.design, m_shape.numTaps, low.data(), high.data());
    m_records = BuildStageRecords(m_shape, low.data(), high.data(), SystemHeap());
    m_ready = m_records != nullptr && AllocateWorkingBuffers(m_shape, &m_buffers, SystemHeap());
  }
  ~EngineBank() {
    ReleaseWorkingBuffers(&m_buffers, SystemHeap());
    FreeStageRecords(m_records, m_shape, SystemHeap());
  }
  EngineBank(const EngineBank&) = delete;
  EngineBank& operator=(const EngineBank&) = delete;
  bool ready() const { return m_ready; }

  // The whole output stream of `blocks` blocks from silence; subband p holds
  // blocks × its block length.
  Stream Run(const NodeForm& form, const Streams& subbands, int64_t blocks) {
    ClearBankMemory(m_records, m_shape);
    const int32_t m = m_shape.outputLength;
    const int32_t count = CountSubbands(m_shape.treeStructure, m_shape.numStages);
    Stream out(static_cast<size_t>(blocks * m));
    Stream onePin(static_cast<size_t>(m));
    std::vector<const double*> pins(static_cast<size_t>(count));
    for (int64_t b = 0; b < blocks; ++b) {
      int32_t offset = 0;
      for (int32_t p = 0; p < count; ++p) {
        const int32_t length = SubbandBlockLength(m_shape, p);
        const double* block = subbands[static_cast<size_t>(p)].data() + b * length;
        std::copy(block, block + length, onePin.begin() + offset);
        pins[static_cast<size_t>(p)] = block;
        offset += length;
      }
      const bool single = m_bank.onePin;
      const double* singlePin[1] = {onePin.data()};
      const BlockInputs inputs{single ? singlePin : pins.data(), single};
      SynthesizeBlockInForm(form, m_shape, m_records, m_buffers, inputs,
                            out.data() + b * int64_t{m});
    }
    return out;
  }

 private:
  Bank m_bank;
  BankShape m_shape;
  StageRecord* m_records = nullptr;
  WorkingBuffers m_buffers{};
  bool m_ready = false;
};

Streams RandomSubbands(const Bank& b, int32_t m, int64_t blocks, uint64_t seed) {
  const BankShape shape = ShapeOf(b, m);
  Streams subbands;
  for (int32_t p = 0; p < CountSubbands(b.tree, b.stages); ++p)
    subbands.push_back(Noise(static_cast<size_t>(blocks * SubbandBlockLength(shape, p)), seed + p));
  return subbands;
}

// Every design, both trees, 1 to 8 stages, both layouts; block lengths of 2^S (one sample a
// branch at the deepest stage, whose node keeps its stream in place over many blocks), of
// 3·2^S and of a longer odd multiple of 2^S (odd blocks at the deepest stage, whose sign
// restarts on an odd count) and of 1024. The streams run three bank delays past the start.
TEST_P(NodeForms, EveryBankEqualsTheGenericBank) {
  for (int32_t design = 0; design < PROTOTYPE_DESIGN_COUNT; ++design) {
    for (int32_t tree : {1, 0}) {
      for (int32_t stages = 1; stages <= MAX_STAGES; ++stages) {
        const int32_t unit = 1 << stages;
        const int64_t delay = ComputeBankDelay(DesignTapCount(design), stages);
        const int32_t lengths[] = {unit, 3 * unit, unit * (1 + 2 * (512 / unit)), 1024};
        for (size_t l = 0; l < std::size(lengths); ++l) {
          const int32_t m = lengths[l];
          const Bank s{tree, stages, design, l % 2 == 1};
          const std::string what = Describe(s, m);
          EngineBank bank(s, m);
          ASSERT_TRUE(bank.ready()) << what;
          const int64_t blocks = std::max<int64_t>(6, (3 * delay + m - 1) / m);
          const Streams subbands = RandomSubbands(s, m, blocks, 17 * stages + l);
          const Stream expected = bank.Run(generic(), subbands, blocks);
          ASSERT_GT(Peak(expected), 0.1) << what;
          ASSERT_TRUE(AgreeToRounding(bank.Run(form(), subbands, blocks), expected, what));
        }
      }
    }
  }
}

// The same subband streams cut into blocks of two lengths give the same output bits. Both
// lengths give every stage blocks of an even length, so that the high branch's sign
// restarts in step with its alternation. Running the bank a second time from cleared
// memory gives the same bits again.
TEST_P(NodeForms, StreamDoesNotDependOnTheBlockLength) {
  for (int32_t tree : {1, 0}) {
    for (int32_t stages = 1; stages <= MAX_STAGES; ++stages) {
      const int32_t shortBlock = stages <= 5 ? 64 : 512;
      const int32_t longBlock = stages <= 5 ? 1024 : 4096;
      const int32_t design = stages % 2 == 0 ? 3 : stages % 3;
      const int64_t samples = 3 * int64_t{longBlock} * (stages <= 5 ? 4 : 3);
      const Bank s{tree, stages, design, false};
      const Streams subbands = RandomSubbands(s, longBlock, samples / longBlock, 90 + stages);
      Stream outputs[2];
      int32_t i = 0;
      for (int32_t m : {longBlock, shortBlock}) {
        EngineBank bank(s, m);
        ASSERT_TRUE(bank.ready()) << Describe(s, m);
        outputs[i++] = bank.Run(form(), subbands, samples / m);
        if (m == shortBlock) {
          EXPECT_TRUE(SameBits(bank.Run(form(), subbands, samples / m), outputs[1]))
              << Describe(s, m) << ": a second run from cleared memory differs";
        }
      }
      ASSERT_GT(Peak(outputs[0]), 0.1);
      EXPECT_TRUE(SameBits(outputs[0], outputs[1]))
          << Describe(s, longBlock) << ": M " << shortBlock << " differs";
    }
  }
}

// --- the analysis node ---

// Filter at the full rate, keep the even outputs, give the high band its sign by the
// output's place in its block: the plain way, over the whole stream.
void SplitByFilteringThenDecimating(const Stream& h, const Stream& x,
                                    const std::vector<int32_t>& blockLengths, Stream* low,
                                    Stream* high) {
  Stream fullLow(x.size(), 0.0), fullHigh(x.size(), 0.0);
  for (size_t t = 0; t < x.size(); ++t) {
    for (size_t i = 0; i < h.size() && i <= t; ++i) {
      fullLow[t] += h[i] * x[t - i];
      fullHigh[t] += (i % 2 == 0 ? h[i] : -h[i]) * x[t - i];
    }
  }
  low->clear();
  high->clear();
  size_t start = 0;
  for (int32_t length : blockLengths) {
    for (int32_t m = 0; 2 * m < length; ++m) {
      low->push_back(fullLow[start + 2 * static_cast<size_t>(m)]);
      const double sum = fullHigh[start + 2 * static_cast<size_t>(m)];
      high->push_back(m % 2 == 0 ? sum : -sum);
    }
    start += static_cast<size_t>(length);
  }
}

struct SplitResult {
  Stream low, high;
};

// Splits x in blocks of the given lengths, block b in forms[b % forms.size()].
SplitResult SplitInBlocks(AnalysisNode* node, const std::vector<const NodeForm*>& forms,
                          const Stream& x, const std::vector<int32_t>& blockLengths) {
  SplitResult result;
  size_t start = 0;
  for (size_t b = 0; b < blockLengths.size(); ++b) {
    const size_t half = static_cast<size_t>(blockLengths[b] / 2);
    Stream low(half), high(half);
    RunAnalysisNodeInForm(*forms[b % forms.size()], node, x.data() + start, blockLengths[b],
                          low.data(), high.data());
    result.low.insert(result.low.end(), low.begin(), low.end());
    result.high.insert(result.high.end(), high.begin(), high.end());
    start += static_cast<size_t>(blockLengths[b]);
  }
  return result;
}

Stream Prototype(int32_t design) {
  Stream low(static_cast<size_t>(DesignTapCount(design))), high(low);
  BuildSynthesisTaps(design, DesignTapCount(design), low.data(), high.data());
  for (double& v : low) v /= 2;
  return low;
}

const std::vector<int32_t> kSplitBlocks = {2, 6, 64, 2, 130, 1024, 34, 4, 2048, 14};
// For a node of short blocks, which takes each behind the one before: misaligned starts
// after a two-sample block, and enough blocks to move the history several times.
const std::vector<int32_t> kShortSplitBlocks = {2,  6,  64, 2,  34, 4, 14, 64, 64, 2,  62, 8,
                                                64, 30, 2,  64, 64, 2, 2,  4,  64, 40, 64, 64};

int32_t Total(const std::vector<int32_t>& lengths) {
  int32_t total = 0;
  for (int32_t l : lengths) total += l;
  return total;
}

// Blocks of many lengths, odd output counts among them; every design and a prototype of an
// odd tap count; a node of long blocks and one of short blocks. The generic form, the form
// under test and the two in turn block by block (they share the node's memory) against the
// plain split.
TEST_P(NodeForms, AnalysisNodeEqualsFilteringThenDecimating) {
  std::vector<Stream> prototypes;
  for (int32_t design = 0; design < PROTOTYPE_DESIGN_COUNT; ++design)
    prototypes.push_back(Prototype(design));
  prototypes.push_back(Noise(7, 5));
  for (const std::vector<int32_t>* blocks : {&kSplitBlocks, &kShortSplitBlocks}) {
    const int32_t longest = *std::max_element(blocks->begin(), blocks->end());
    const Stream x = Noise(static_cast<size_t>(Total(*blocks)), 8);
    for (const Stream& h : prototypes) {
      const std::string what =
          std::to_string(h.size()) + " taps, blocks up to " + std::to_string(longest);
      Stream low, high;
      SplitByFilteringThenDecimating(h, x, *blocks, &low, &high);
      AnalysisNode* node =
          CreateAnalysisNode(h.data(), static_cast<int32_t>(h.size()), longest, SystemHeap());
      ASSERT_NE(node, nullptr);
      for (const auto& forms :
           {std::vector<const NodeForm*>{&generic()}, std::vector<const NodeForm*>{&form()},
            std::vector<const NodeForm*>{&form(), &generic()}}) {
        ResetAnalysisNode(node);
        const SplitResult split = SplitInBlocks(node, forms, x, *blocks);
        const std::string run = what + ", forms in turn: " + std::to_string(forms.size());
        EXPECT_TRUE(AgreeToRounding(split.low, low, run + ", low band"));
        EXPECT_TRUE(AgreeToRounding(split.high, high, run + ", high band"));
      }
      FreeAnalysisNode(node, SystemHeap());
    }
  }
}

TEST_P(NodeForms, AnalysisStreamDoesNotDependOnTheBlockLength) {
  const Stream h = Prototype(3);
  const Stream x = Noise(8192, 12);
  SplitResult splits[2];
  int32_t i = 0;
  for (int32_t length : {64, 1024}) {
    AnalysisNode* node = CreateAnalysisNode(h.data(), 64, length, SystemHeap());
    ASSERT_NE(node, nullptr);
    splits[i++] = SplitInBlocks(node, {&form()}, x, std::vector<int32_t>(8192 / length, length));
    FreeAnalysisNode(node, SystemHeap());
  }
  EXPECT_TRUE(SameBits(splits[0].low, splits[1].low));
  EXPECT_TRUE(SameBits(splits[0].high, splits[1].high));
  ASSERT_GT(Peak(splits[0].high), 0.01);
}

// Every fused form of the engine's table, each case named by its form; a form this processor
// lacks is skipped by name.
INSTANTIATE_TEST_SUITE_P(Fused, NodeForms, testsupport::FusedNodeFormIds(),
                         testsupport::NodeFormCaseName);

// --- what every form shares ---

TEST(NodeFormTable, TheActiveFormIsTheFastestThisProcessorHas) {
  int32_t fastest = NODE_FORM_GENERIC;
  for (int32_t id = 0; id < NODE_FORM_COUNT; ++id) {
    EXPECT_EQ(GetNodeForm(id).id, id);
    EXPECT_EQ(GetNodeForm(id).filter == nullptr, id == NODE_FORM_GENERIC) << GetNodeForm(id).name;
    if (IsNodeFormAvailable(id)) fastest = id;
  }
  if (fastest == NODE_FORM_AVX512 && LowersClockFor512BitCode()) fastest = NODE_FORM_AVX2_FMA;
  if (std::getenv("SUBBANDMIXER_NODE_FORM") == nullptr) {
    EXPECT_EQ(ActiveNodeForm().id, fastest);
  }
  EXPECT_EQ(ChooseNodeForm(nullptr).id, fastest);
  EXPECT_TRUE(IsNodeFormAvailable(NODE_FORM_SSE2)) << "the builds' floor";
  EXPECT_EQ(GetNodeForm(-1).id, NODE_FORM_GENERIC);
  EXPECT_EQ(GetNodeForm(NODE_FORM_COUNT).id, NODE_FORM_GENERIC);
  EXPECT_FALSE(IsNodeFormAvailable(-1));
  EXPECT_FALSE(IsNodeFormAvailable(NODE_FORM_COUNT));
}

// A user's choice by name wins where this processor runs the form; any other name is no
// choice at all.
TEST(NodeFormTable, AChoiceByNameIsTakenWhereTheFormRuns) {
  const int32_t fastest = ChooseNodeForm(nullptr).id;
  for (int32_t id = 0; id < NODE_FORM_COUNT; ++id) {
    const NodeForm& form = GetNodeForm(id);
    EXPECT_EQ(ChooseNodeForm(form.name).id, IsNodeFormAvailable(id) ? id : fastest) << form.name;
  }
  for (const char* name : {"", "AVX2_FMA", "avx2", "sse2 ", "fastest"})
    EXPECT_EQ(ChooseNodeForm(name).id, fastest) << '"' << name << '"';
}

// High taps that are not the low taps alternated leave the fused forms nothing to share:
// such a bank has no pair taps and runs the generic node.
TEST(NodeFormTable, UnrelatedHighTapsRunTheGenericNode) {
  const BankShape shape{1, 2, 5, 64};
  const Stream low = Noise(5, 1), high = Noise(5, 2);
  StageRecord* records = BuildStageRecords(shape, low.data(), high.data(), SystemHeap());
  ASSERT_NE(records, nullptr);
  EXPECT_EQ(records[0].pairTaps, nullptr);
  EXPECT_EQ(records[1].pairTaps, nullptr);
  WorkingBuffers buffers{};
  ASSERT_TRUE(AllocateWorkingBuffers(shape, &buffers, SystemHeap()));
  Stream outputs[2];
  for (int32_t id : {NODE_FORM_GENERIC, NODE_FORM_SSE2}) {
    ClearBankMemory(records, shape);
    const Stream pin0 = Noise(16, 3), pin1 = Noise(16, 4), pin2 = Noise(32, 5);
    const double* pins[] = {pin0.data(), pin1.data(), pin2.data()};
    Stream out(64);
    SynthesizeBlockInForm(GetNodeForm(id), shape, records, buffers, BlockInputs{pins, false},
                          out.data());
    outputs[id] = out;
  }
  EXPECT_TRUE(SameBits(outputs[0], outputs[1]));
  ReleaseWorkingBuffers(&buffers, SystemHeap());
  FreeStageRecords(records, shape, SystemHeap());
}

TEST(AnalysisNodeApi, RefusesWhatItCannotSplit) {
  const Stream h = Noise(8, 1);
  EXPECT_EQ(CreateAnalysisNode(nullptr, 8, 64, SystemHeap()), nullptr);
  EXPECT_EQ(CreateAnalysisNode(h.data(), 0, 64, SystemHeap()), nullptr);
  EXPECT_EQ(CreateAnalysisNode(h.data(), 8, -2, SystemHeap()), nullptr);
  EXPECT_EQ(CreateAnalysisNode(h.data(), 8, INT32_MAX, SystemHeap()), nullptr);
  AnalysisNode* node = CreateAnalysisNode(h.data(), 8, 64, SystemHeap());
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->pairCount, 4);
  const Stream x = Noise(66, 2);
  // Lengths it does not take leave the outputs as they were.
  for (int32_t length : {0, -2, 3, 66}) {
    Stream low(33, -5.0), high(33, -5.0);
    RunAnalysisNode(node, x.data(), length, low.data(), high.data());
    EXPECT_TRUE(SameBits(low, Stream(33, -5.0))) << "length " << length;
    EXPECT_TRUE(SameBits(high, Stream(33, -5.0))) << "length " << length;
  }
  // Nothing of them reached the memory either: a reset node gives the same split.
  Stream first(32), second(32), high(32);
  RunAnalysisNode(node, x.data(), 64, first.data(), high.data());
  ResetAnalysisNode(node);
  RunAnalysisNode(node, x.data(), 64, second.data(), high.data());
  EXPECT_TRUE(SameBits(first, second));
  FreeAnalysisNode(node, SystemHeap());
  FreeAnalysisNode(nullptr, SystemHeap());
  ResetAnalysisNode(nullptr);
}

}  // namespace
