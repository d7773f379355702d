// The built library's output stream against plain whole-signal arithmetic: a synthesis
// that upsamples, convolves and adds whole signals node by node, and the output's
// independence of the block length and of the input layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/library/HostedBank.h"
#include "tests/support/NamedCases.h"
#include "tests/support/WholeSignal.h"

namespace {

using namespace banktest;
using testsupport::Delayed;
using testsupport::Filters;
using testsupport::Node;

// Whole subband streams in, the whole output out. Stage k of S works at L_k = M/2^(k+1)
// samples per block; the high branch is negated except at the deepest stage; in the octave
// tree the high branch of stage k waits (2^(S-k-1) - 1)·(N-1) samples.
Stream WholeSignalSynthesis(const BankSettings& s, int32_t m, const Streams& subbands,
                            const Filters& g) {
  const int32_t stages = s.numStages;
  const int64_t taps = static_cast<int64_t>(g.low.size());
  auto sigma = [&](int32_t k) { return k == stages - 1 ? 1.0 : -1.0; };
  auto length = [&](int32_t k) { return m >> (k + 1); };
  if (s.treeStructure != 0) {
    Stream y = subbands[0];
    for (int32_t k = stages - 1; k >= 0; --k) {
      const int64_t delay = ((int64_t{1} << (stages - k - 1)) - 1) * (taps - 1);
      y = Node(y, Delayed(subbands[static_cast<size_t>(stages - k)], delay), sigma(k), length(k),
               g);
    }
    return y;
  }
  Streams level = subbands;
  for (int32_t k = stages - 1; k >= 0; --k) {
    Streams next;
    for (size_t j = 0; 2 * j < level.size(); ++j)
      next.push_back(Node(level[2 * j], level[2 * j + 1], sigma(k), length(k), g));
    level = next;
  }
  return level[0];
}

// Random subband streams of `blocks` blocks each.
Streams RandomSubbands(const BankSettings& s, int32_t m, int64_t blocks, uint64_t seed) {
  Streams subbands;
  for (int32_t p = 0; p < SubbandTotal(s); ++p)
    subbands.push_back(Noise(static_cast<size_t>(blocks * SubbandBlockLength(s, m, p)), seed + p));
  return subbands;
}

struct OracleCase {
  const char* name;
  BankSettings settings;
  int32_t m;
};

class AgainstWholeSignal : public ::testing::TestWithParam<OracleCase> {};

TEST_P(AgainstWholeSignal, BlockByBlockOutputEqualsTheWholeSignalSynthesis) {
  const OracleCase& c = GetParam();
  HostedBank bank(c.settings, c.m);
  std::string why;
  ASSERT_TRUE(bank.Ready(&why)) << Describe(c.settings, c.m) << ": " << why;
  const PlugIn& p = bank.Fields();
  const Filters g = testsupport::FiltersFrom(p.m_lowTaps, p.m_numTaps);

  const int64_t delay = int64_t{p.m_numTaps - 1} * ((1 << c.settings.numStages) - 1);
  const int64_t blocks = std::max<int64_t>(8, (3 * delay + c.m - 1) / c.m);
  const Streams subbands = RandomSubbands(c.settings, c.m, blocks, 40);
  const Stream expected = WholeSignalSynthesis(c.settings, c.m, subbands, g);
  const Stream output = bank.Run(subbands, blocks);
  ASSERT_EQ(output.size(), expected.size());

  double peak = 0.0;
  for (double v : expected) peak = std::max(peak, std::fabs(v));
  ASSERT_GT(peak, 0.1);
  for (size_t n = 0; n < output.size(); ++n)
    ASSERT_NEAR(output[n], expected[n], 1e-12 * peak)
        << Describe(c.settings, c.m) << ", sample " << n << " (block " << n / c.m << ")";
}

// The block lengths choose the form of the compensation delay: M = 1024 keeps every stage's
// block at least as long as its delay, M = 32 (2 stages) and M = 64 (4 stages) make every
// delayed stage's block shorter, M = 256 mixes both. M = 48 gives the deepest stage blocks
// of 3 samples, so the high branch's sign restarts on an odd count.
const OracleCase kOracleCases[] = {
    {"octave_S1_M1024", {1, 1, 0, 0}, 1024},
    {"uniform_S1_M64_serial", {0, 1, 3, 1}, 64},
    {"octave_S2_M1024_serial", {1, 2, 0, 1}, 1024},
    {"octave_S2_M32_delay_longer", {1, 2, 0, 0}, 32},
    {"uniform_S2_M32", {0, 2, 1, 0}, 32},
    {"octave_S4_M1024", {1, 4, 0, 0}, 1024},
    {"octave_S4_M64_delay_longer", {1, 4, 0, 0}, 64},
    {"octave_S4_M256_both_forms_64_taps", {1, 4, 3, 1}, 256},
    {"uniform_S4_M1024", {0, 4, 2, 0}, 1024},
    {"uniform_S4_M64_serial", {0, 4, 0, 1}, 64},
    {"octave_S4_M48_odd_deepest", {1, 4, 0, 0}, 48},
    {"uniform_S4_M48_odd_deepest", {0, 4, 0, 1}, 48},
};

INSTANTIATE_TEST_SUITE_P(Cases, AgainstWholeSignal, ::testing::ValuesIn(kOracleCases),
                         testsupport::CaseName());

// --- the output stream does not depend on how it is cut into blocks or pins ---

bool SameBits(const Stream& a, const Stream& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// Subband streams cut into blocks of another length. Both lengths give the deepest stage
// blocks of an even length, so that the high branch's sign restarts in step with its
// alternation.
struct BlockLengthCase {
  const char* name;
  BankSettings settings;
  int32_t shortBlock;
  int32_t longBlock;
  int64_t samples;  // per output stream, a multiple of both
};

class BlockLengths : public ::testing::TestWithParam<BlockLengthCase> {};

TEST_P(BlockLengths, ShortBlocksGiveTheSameStreamAsLongOnes) {
  const BlockLengthCase& c = GetParam();
  // Subband p of the whole stream has samples·(its share of a block) samples: the same
  // streams, cut either way.
  const Streams subbands = RandomSubbands(c.settings, c.longBlock, c.samples / c.longBlock, 7);
  Stream outputs[2];
  int i = 0;
  for (int32_t m : {c.longBlock, c.shortBlock}) {
    HostedBank bank(c.settings, m);
    std::string why;
    ASSERT_TRUE(bank.Ready(&why)) << Describe(c.settings, m) << ": " << why;
    outputs[i++] = bank.Run(subbands, c.samples / m);
  }
  EXPECT_TRUE(SameBits(outputs[0], outputs[1]))
      << c.name << ": M " << c.shortBlock << " differs from M " << c.longBlock;
  double energy = 0.0;
  for (double v : outputs[0]) energy += v * v;
  EXPECT_GT(energy, 1.0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlockLengths,
    ::testing::Values(BlockLengthCase{"octave_S4", {1, 4, 0, 0}, 64, 1024, 8192},
                      BlockLengthCase{"octave_S4_serial", {1, 4, 2, 1}, 64, 1024, 8192},
                      BlockLengthCase{"uniform_S4", {0, 4, 0, 0}, 64, 1024, 8192},
                      BlockLengthCase{"octave_S8_64_taps", {1, 8, 3, 0}, 512, 4096, 24576},
                      BlockLengthCase{"uniform_S3_64_taps", {0, 3, 3, 1}, 16, 1024, 4096}),
    testsupport::CaseName());

// One pin per subband or all on one pin: the same subbands give the same output.
TEST(InputLayouts, BothLayoutsGiveTheSameOutput) {
  for (int32_t tree : {1, 0}) {
    for (int32_t stages : {1, 3, 8}) {
      const int32_t m = 1024;
      BankSettings s{tree, stages, 1, 0};
      const Streams subbands = RandomSubbands(s, m, 4, 70);
      Stream outputs[2];
      for (uint8_t layout : {0, 1}) {
        s.inputStructure = layout;
        HostedBank bank(s, m);
        std::string why;
        ASSERT_TRUE(bank.Ready(&why)) << Describe(s, m) << ": " << why;
        outputs[layout] = bank.Run(subbands, 4);
      }
      EXPECT_TRUE(SameBits(outputs[0], outputs[1])) << Describe(s, m);
    }
  }
}

}  // namespace
