// The host side's synthesis bank on its own, SubbandMixer driven by slot (the whole bank,
// analysis then synthesis, is judged in tests/library through it): subbands given in place
// or copied give the same blocks in either layout, the delay it reports is the bank's,
// Reset forgets everything, and settings it cannot take leave a bank that says why and
// writes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bankhost/Bank.h"
#include "bankhost/SynthesisBank.h"
#include "tests/support/BankNames.h"
#include "tests/support/Noise.h"

namespace {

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

// Written onto the pins in place or copied there, the subbands give the same blocks: in the
// single-pin layout Subband(p) is subband p's place on the one pin.
TEST(SynthesisBank, InPlaceBlocksEqualCopiedOnesAndTheDelayIsTheBanks) {
  for (int32_t tree : {1, 0})
    for (int32_t stages : {1, 3, 8})
      for (uint8_t layout : {uint8_t{0}, uint8_t{1}}) {
        const int32_t m = 1024;
        const BankSettings s{tree, stages, 1, layout};
        SynthesisBank copied(SubbandMixerLibrary(), s, m), inPlace(SubbandMixerLibrary(), s, m);
        const std::string name = std::string(testsupport::TreeName(tree)) + ", S " +
                                 std::to_string(stages) + ", " + testsupport::LayoutName(layout);
        ASSERT_TRUE(copied.ready()) << name << ": " << copied.error();
        ASSERT_TRUE(inPlace.ready()) << name << ": " << inPlace.error();
        EXPECT_EQ(copied.SubbandCount(), SubbandCount(s)) << name;
        EXPECT_EQ(copied.reportedDelay(), BankDelay(s)) << name;
        for (uint64_t b = 0; b < 3; ++b) {
          const Blocks blocks = SubbandBlocks(copied, 10 * b);
          const std::vector<double> expected = Rebuild(copied, blocks);
          for (int32_t p = 0; p < inPlace.SubbandCount(); ++p)
            std::copy(blocks[static_cast<size_t>(p)].begin(), blocks[static_cast<size_t>(p)].end(),
                      inPlace.Subband(p));
          ASSERT_EQ(inPlace.Process(), 1) << name;
          EXPECT_EQ(0, std::memcmp(inPlace.Output(), expected.data(), sizeof(double) * m))
              << name << ", block " << b;
        }
        EXPECT_TRUE(copied.guardsIntact() && inPlace.guardsIntact()) << name;
      }
}

TEST(SynthesisBank, ResetStartsFromSilenceAgain) {
  SynthesisBank bank(SubbandMixerLibrary(), BankSettings{0, 2, 3, 0}, 256);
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
      {"a block length 2^4 does not divide", SubbandMixerLibrary(), 1000, "1000"},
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
    EXPECT_EQ(bank.Subband(0), nullptr) << r.name;
    EXPECT_EQ(bank.Output(), nullptr) << r.name;
    EXPECT_EQ(bank.Process(), 0) << r.name;
  }
}

}  // namespace
