// The host side's analysis bank on its own, SubbandSplitter driven by slot: a tone lands in
// the subband whose band holds it, with the subbands in frequency order, they read the same
// off the pins in place as copied out, and Reset forgets everything.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bankhost/AnalysisBank.h"
#include "bankhost/Bank.h"
#include "tests/support/AnalysisChecks.h"
#include "tests/support/BankNames.h"
#include "tests/support/Noise.h"

namespace {

TEST(AnalysisBank, AToneLandsInTheSubbandThatHoldsIt) {
  for (int32_t tree : {1, 0}) {
    for (int32_t stages : {1, 3}) {
      const int32_t m = 1024;
      AnalysisBank bank(SubbandSplitterLibrary(), BankSettings{tree, stages, 0, 0}, m);
      ASSERT_TRUE(bank.ready()) << bank.error();
      testsupport::ExpectEachToneInItsSubband(bank, tree, stages, m);
    }
  }
}

// Read off the pins in place or copied out, the subbands are the same.
TEST(AnalysisBank, InPlaceSubbandsEqualCopiedOnes) {
  const int32_t m = 512;
  const BankSettings s{1, 3, 2, 0};
  AnalysisBank copied(SubbandSplitterLibrary(), s, m), inPlace(SubbandSplitterLibrary(), s, m);
  ASSERT_TRUE(copied.ready() && inPlace.ready()) << copied.error() << inPlace.error();
  EXPECT_EQ(inPlace.reportedDelay(), BankDelay(s));
  std::vector<std::vector<double>> subbands;
  std::vector<double*> destinations;
  for (int32_t p = 0; p < copied.SubbandCount(); ++p)
    subbands.emplace_back(static_cast<size_t>(copied.SubbandLength(p)));
  for (auto& band : subbands) destinations.push_back(band.data());
  for (uint64_t b = 0; b < 3; ++b) {
    const std::vector<double> input = testsupport::Noise(static_cast<size_t>(m), 20 + b);
    ASSERT_EQ(copied.Process(input.data(), destinations.data()), 1);
    std::copy(input.begin(), input.end(), inPlace.Input());
    ASSERT_EQ(inPlace.Process(), 1);
    for (int32_t p = 0; p < copied.SubbandCount(); ++p)
      EXPECT_EQ(
          std::vector<double>(inPlace.Subband(p), inPlace.Subband(p) + inPlace.SubbandLength(p)),
          subbands[static_cast<size_t>(p)])
          << "block " << b << ", subband " << p;
  }
}

TEST(AnalysisBank, ResetStartsFromSilenceAgain) {
  const int32_t m = 256;
  AnalysisBank bank(SubbandSplitterLibrary(), BankSettings{0, 2, 3, 0}, m);
  ASSERT_TRUE(bank.ready()) << bank.error();
  const std::vector<double> input = testsupport::Noise(static_cast<size_t>(m), 3);
  testsupport::ExpectResetStartsFromSilence(bank, m, input);
}

}  // namespace
