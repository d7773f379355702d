// The whole bank in the host: the two real libraries, loaded and driven by slot, chained
// block by block as a host wires them, SubbandSplitter's output pins into SubbandMixer's
// input pins with the same settings. White noise comes back delayed by exactly the bank
// delay both report, as closely as each design allows, for every design, both trees,
// 1 to 8 stages and both layouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bankhost/Bank.h"
#include "bankhost/Reconstruction.h"
#include "host/PluginLibrary.h"
#include "host/ReferenceHost.h"
#include "tests/library/BankCases.h"
#include "tests/support/BankNames.h"
#include "tests/support/NamedCases.h"
#include "tests/support/Noise.h"

namespace {

using testsupport::DesignName;
using testsupport::TreeName;

using banktest::BankCase;
using banktest::MakeBankCase;
using banktest::MinimumSnr;

banktest::SnrTable& Measured() {
  static banktest::SnrTable table;
  return table;
}

class Chain : public ::testing::TestWithParam<BankCase> {
 protected:
  static void TearDownTestSuite() {
    Measured().Print("SubbandSplitter -> SubbandMixer: reconstruction SNR in dB (worst layout)",
                     {1, 2, 3, 4, 5, 6, 7, 8});
  }
};

TEST_P(Chain, NoiseComesBackDelayedByTheReportedBankDelay) {
  const BankCase& c = GetParam();
  ASSERT_TRUE(SubbandSplitterLibrary().loaded()) << SubbandSplitterLibrary().error();
  ASSERT_TRUE(SubbandMixerLibrary().loaded()) << SubbandMixerLibrary().error();
  ReferenceHost split(SubbandSplitterLibrary(), c.m, 48000);
  ReferenceHost mix(SubbandMixerLibrary(), c.m, 48000);
  std::string why;
  ASSERT_TRUE(ConfigureSplitter(split, c.settings, c.m, &why)) << why;
  ASSERT_TRUE(ConfigureBank(mix, c.settings, c.m, &why)) << why;

  // What one side gives, the other takes: the same pins with the same lengths.
  ASSERT_EQ(split.OutputPinCount(), mix.InputPinCount());
  for (int32_t p = 0; p < mix.InputPinCount(); ++p)
    ASSERT_EQ(split.OutputBlockLength(p), mix.InputBlockLength(p)) << "pin " << p;
  const int32_t delay = ReportedDelay(mix);
  ASSERT_EQ(ReportedDelay(split), delay);
  ASSERT_EQ(delay, BankDelay(c.settings));

  const int64_t blocks = (delay + 4096 + c.m - 1) / c.m;
  const std::vector<double> input = testsupport::Noise(static_cast<size_t>(blocks * c.m), 1234);

  std::vector<double> output;
  output.reserve(input.size());
  split.Start();
  mix.Start();
  for (int64_t b = 0; b < blocks; ++b) {
    std::copy_n(input.data() + b * c.m, c.m, split.Input(0));
    ASSERT_EQ(split.Process(), 1);
    for (int32_t p = 0; p < split.OutputPinCount(); ++p)
      std::copy_n(split.Output(p), split.OutputBlockLength(p), mix.Input(p));
    ASSERT_EQ(mix.Process(), 1);
    output.insert(output.end(), mix.Output(), mix.Output() + c.m);
  }
  mix.Stop();
  split.Stop();
  EXPECT_TRUE(split.guardsIntact()) << "the splitter wrote outside the host's blocks";
  EXPECT_TRUE(mix.guardsIntact()) << "the mixer wrote outside the host's blocks";

  const double snr = ReconstructionSnr(input, output, delay);
  const BankSettings& s = c.settings;
  Measured().Record(s, snr);
  EXPECT_GE(snr, MinimumSnr(s.filterType));
  // One sample off and the input is not there at all: the delay is exact.
  EXPECT_LT(ReconstructionSnr(input, output, delay + 1), 3.0);
}

std::vector<BankCase> AllCases() {
  std::vector<BankCase> cases;
  for (int32_t filter = 0; filter < 4; ++filter)
    for (int32_t tree : {1, 0})
      for (int32_t stages = 1; stages <= 8; ++stages)
        for (uint8_t layout : {0, 1})
          cases.push_back(MakeBankCase(BankSettings{tree, stages, filter, layout}, 1024));
  // Blocks of 3 samples at the deepest stage: the subbands' signs restart on an odd count.
  for (int32_t tree : {1, 0})
    for (uint8_t layout : {0, 1})
      cases.push_back(MakeBankCase(BankSettings{tree, 4, 0, layout}, 48));
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Banks, Chain, ::testing::ValuesIn(AllCases()), testsupport::CaseName());

}  // namespace
