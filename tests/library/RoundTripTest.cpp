// SubbandSplitter's analysis followed by the plug-in's synthesis, for every design, both
// trees, 1 to 8 stages and both input layouts: white noise comes back delayed by exactly the
// reported bank delay, as closely as each design allows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bankhost/AnalysisBank.h"
#include "bankhost/Bank.h"
#include "tests/library/BankCases.h"
#include "tests/library/HostedBank.h"
#include "tests/support/NamedCases.h"

namespace {

using banktest::Describe;
using banktest::HostedBank;
using banktest::Noise;
using banktest::Stream;
using banktest::Streams;

using banktest::BankCase;
using banktest::MakeBankCase;
using banktest::MinimumSnr;

banktest::SnrTable& Measured() {
  static banktest::SnrTable table;
  return table;
}

class RoundTrips : public ::testing::TestWithParam<BankCase> {
 protected:
  static void TearDownTestSuite() {
    Measured().Print("reconstruction SNR in dB (worst of the layouts and block lengths run)",
                     {1, 2, 4, 8});
  }
};

TEST_P(RoundTrips, NoiseComesBackDelayedByTheBankDelay) {
  const BankCase& c = GetParam();
  const BankSettings& s = c.settings;
  HostedBank bank(s, c.m);
  std::string why;
  ASSERT_TRUE(bank.Ready(&why)) << Describe(s, c.m) << ": " << why;

  const int32_t taps = PrototypeTapCount(s.filterType);
  const int64_t delay = int64_t{taps - 1} * ((1 << s.numStages) - 1);
  ASSERT_EQ(bank.Fields().m_bankDelay, delay) << Describe(s, c.m);

  // Past the delay, enough samples to judge the error.
  const int64_t blocks = (delay + 4096 + c.m - 1) / c.m;
  const Stream input = Noise(static_cast<size_t>(blocks * c.m), 1234);

  AnalysisBank analysis(SubbandSplitterLibrary(), s, c.m);
  ASSERT_TRUE(analysis.ready()) << Describe(s, c.m) << ": " << analysis.error();
  ASSERT_EQ(analysis.SubbandCount(), banktest::SubbandTotal(s));
  Streams subbands;
  std::vector<double*> destinations;
  for (int32_t p = 0; p < analysis.SubbandCount(); ++p) {
    ASSERT_EQ(analysis.SubbandLength(p), SubbandBlockLength(s, c.m, p)) << "subband " << p;
    subbands.emplace_back(static_cast<size_t>(blocks * analysis.SubbandLength(p)));
  }
  for (int64_t b = 0; b < blocks; ++b) {
    destinations.clear();
    for (int32_t p = 0; p < analysis.SubbandCount(); ++p)
      destinations.push_back(subbands[static_cast<size_t>(p)].data() +
                             b * analysis.SubbandLength(p));
    analysis.Process(input.data() + b * c.m, destinations.data());
  }

  const Stream output = bank.Run(subbands, blocks);
  const double snr = ReconstructionSnr(input, output, delay);
  Measured().Record(s, snr);
  EXPECT_GE(snr, MinimumSnr(s.filterType)) << Describe(s, c.m);
  // One sample off and the input is not there at all: the delay is exact.
  EXPECT_LT(ReconstructionSnr(input, output, delay + 1), 3.0) << Describe(s, c.m);
}

std::vector<BankCase> AllCases() {
  std::vector<BankCase> cases;
  for (int32_t filter = 0; filter < 4; ++filter)
    for (int32_t tree : {1, 0})
      for (int32_t stages : {1, 2, 4, 8})
        for (uint8_t layout : {0, 1})
          cases.push_back(MakeBankCase(BankSettings{tree, stages, filter, layout}, 1024));
  // Blocks of 3 samples at the deepest stage: the subbands' signs restart on an odd count.
  for (int32_t filter = 0; filter < 4; ++filter)
    for (int32_t tree : {1, 0})
      cases.push_back(MakeBankCase(BankSettings{tree, 4, filter, static_cast<uint8_t>(tree)}, 48));
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Banks, RoundTrips, ::testing::ValuesIn(AllCases()),
                         testsupport::CaseName());

}  // namespace
