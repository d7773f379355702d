// The host side's synthesis bank on its own, SubbandMixer driven by slot behind the
// AnalysisBank it mirrors: the pins laid out either way give the same bits, the delay it
// reports is the bank's, Reset forgets everything, and settings it cannot take leave a bank
// that says why and writes nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bankhost/AnalysisBank.h"
#include "bankhost/Bank.h"
#include "bankhost/SynthesisBank.h"
#include "tests/support/BankNames.h"
#include "tests/support/Noise.h"

namespace {

const PluginLibrary& Mixer() {
  static PluginLibrary library(SubbandMixerLibraryPath());
  return library;
}

const PluginLibrary& Splitter() {
  static PluginLibrary library(SubbandSplitterLibraryPath());
  return library;
}

using Blocks = std::vector<std::vector<double>>;

// Block b's subbands from `seed`, shaped for the bank.
Blocks SubbandBlocks(const SynthesisBank& bank, uint64_t seed) {
  Blocks blocks;
  for (int32_t p = 0; p < bank.SubbandCount(); ++p)
    blocks.push_back(testsupport::Noise(static_cast<size_t>(bank.SubbandLength(p)),
                                        seed + static_cast<uint64_t>(p)));
  return blocks;
}

std::vector<double> Rebuild(SynthesisBank& bank, const Blocks& blocks) {
  std::vector<const double*> subbands;
  for (const auto& block : blocks) subbands.push_back(block.data());
  std::vector<double> out(static_cast<size_t>(bank.blockLength()));
  EXPECT_EQ(bank.Process(subbands.data(), out.data()), 1);
  return out;
}

TEST(SynthesisBank, BothLayoutsGiveTheSameBlocksAndTheBankDelay) {
  for (int32_t tree : {1, 0})
    for (int32_t stages : {1, 3}) {
      const int32_t m = 256;
      const BankSettings perPin{tree, stages, 1, 0}, onePin{tree, stages, 1, 1};
      SynthesisBank separate(Mixer(), perPin, m), single(Mixer(), onePin, m);
      const std::string name =
          std::string(testsupport::TreeName(tree)) + ", S " + std::to_string(stages);
      ASSERT_TRUE(separate.ready()) << name << ": " << separate.error();
      ASSERT_TRUE(single.ready()) << name << ": " << single.error();
      EXPECT_EQ(separate.SubbandCount(), SubbandCount(perPin)) << name;
      EXPECT_EQ(separate.reportedDelay(), BankDelay(perPin)) << name;
      EXPECT_EQ(single.reportedDelay(), BankDelay(onePin)) << name;
      for (uint64_t b = 0; b < 3; ++b) {
        const Blocks blocks = SubbandBlocks(separate, 10 * b);
        const std::vector<double> a = Rebuild(separate, blocks), c = Rebuild(single, blocks);
        EXPECT_EQ(0, std::memcmp(a.data(), c.data(), a.size() * sizeof(double)))
            << name << ", block " << b;
      }
      EXPECT_TRUE(separate.guardsIntact() && single.guardsIntact()) << name;
    }
}

TEST(SynthesisBank, AnalysisThenSynthesisGivesTheInputDelayed) {
  const int32_t m = 512;
  const BankSettings s{1, 3, 0, 1};
  AnalysisBank analysis(Splitter(), s, m);
  SynthesisBank synthesis(Mixer(), s, m);
  ASSERT_TRUE(analysis.ready()) << analysis.error();
  ASSERT_TRUE(synthesis.ready()) << synthesis.error();
  ASSERT_EQ(analysis.SubbandCount(), synthesis.SubbandCount());
  const int32_t blocks = 8;
  const std::vector<double> x = testsupport::Noise(static_cast<size_t>(blocks * m), 5);
  Blocks subbands;
  for (int32_t p = 0; p < analysis.SubbandCount(); ++p)
    subbands.emplace_back(static_cast<size_t>(analysis.SubbandLength(p)));
  std::vector<double*> into;
  for (auto& band : subbands) into.push_back(band.data());
  std::vector<double> y;
  for (int32_t b = 0; b < blocks; ++b) {
    ASSERT_EQ(analysis.Process(x.data() + b * m, into.data()), 1);
    const std::vector<double> out = Rebuild(synthesis, subbands);
    y.insert(y.end(), out.begin(), out.end());
  }
  const auto delay = static_cast<size_t>(synthesis.reportedDelay());
  ASSERT_EQ(delay, static_cast<size_t>(BankDelay(s)));
  double worst = 0.0;
  for (size_t n = delay; n < y.size(); ++n) worst = std::max(worst, std::fabs(y[n] - x[n - delay]));
  // Design 32C reconstructs to within about 1e-2 of a full-scale input.
  EXPECT_LT(worst, 0.05);
}

TEST(SynthesisBank, ResetStartsFromSilenceAgain) {
  SynthesisBank bank(Mixer(), BankSettings{0, 2, 3, 0}, 256);
  ASSERT_TRUE(bank.ready()) << bank.error();
  const Blocks blocks = SubbandBlocks(bank, 3);
  const std::vector<double> first = Rebuild(bank, blocks);
  EXPECT_NE(Rebuild(bank, blocks), first) << "the second block should carry the first's history";
  bank.Reset();
  EXPECT_EQ(Rebuild(bank, blocks), first);
}

TEST(SynthesisBank, SettingsItCannotTakeLeaveABankThatSaysWhyAndWritesNothing) {
  struct Refusal {
    const char* name;
    const PluginLibrary& library;
    int32_t blockLength;
    const char* said;
  };
  const PluginLibrary missing("no-such-folder/SubbandMixer.so");
  const Refusal refusals[] = {
      {"a block length 2^4 does not divide", Mixer(), 1000, "1000"},
      {"a library that is not there", missing, 1024, "no-such-folder"},
  };
  for (const Refusal& r : refusals) {
    SynthesisBank bank(r.library, BankSettings{}, r.blockLength);
    EXPECT_FALSE(bank.ready()) << r.name;
    EXPECT_NE(bank.error().find(r.said), std::string::npos) << r.name << ": " << bank.error();
    EXPECT_EQ(bank.reportedDelay(), -1) << r.name;
    std::vector<double> silence(1024, 0.0), out(1024, 7.0);
    const double* subbands[5] = {silence.data(), silence.data(), silence.data(), silence.data(),
                                 silence.data()};
    EXPECT_EQ(bank.Process(subbands, out.data()), 0) << r.name;
    EXPECT_EQ(out, std::vector<double>(1024, 7.0)) << r.name;
  }
}

}  // namespace
