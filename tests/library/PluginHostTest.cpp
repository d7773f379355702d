// The real plug-in library driven by the reference host as a host application drives it:
// settings through the properties, the panel's values re-read after every refresh notice,
// the pins the host ends up with, the prototypes read back through the protocol, and no
// heap call while blocks are processed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bankhost/Bank.h"
#include "bankhost/Prototype.h"
#include "host/PluginLibrary.h"
#include "host/ReferenceHost.h"
#include "tests/support/HeapCounter.h"
#include "tests/support/NamedCases.h"
#include "tests/support/Noise.h"

namespace {

std::string Text(const std::vector<uint8_t>& bytes) {
  const char* text = reinterpret_cast<const char*>(bytes.data());
  return std::string(text, strnlen(text, bytes.size()));
}

// Samples per block of each input pin, worked out here from the tree's shape: in the
// octave tree pin 0 and pin 1 carry M/2^S and pin p ≥ 1 carries M/2^(S-p+1); in the
// uniform tree every pin carries M/2^S; a single pin carries all M.
std::vector<int32_t> ExpectedPinLengths(const BankSettings& s, int32_t m) {
  if (s.inputStructure != 0) return {m};
  std::vector<int32_t> lengths;
  if (s.treeStructure != 0) {
    lengths.push_back(m >> s.numStages);
    for (int32_t p = 1; p <= s.numStages; ++p) lengths.push_back(m >> (s.numStages - p + 1));
  } else {
    lengths.assign(static_cast<size_t>(1) << s.numStages, m >> s.numStages);
  }
  return lengths;
}

struct BankCase {
  const char* name;
  BankSettings settings;
  int32_t blockLength;
};

std::string Describe(const BankCase& c) { return DescribeBank(c.settings, c.blockLength, 48000); }

const BankCase kBanks[] = {
    {"defaults", {1, 4, 0, 0}, 1024},
    {"octave_one_stage_64_taps", {1, 1, 3, 0}, 256},
    {"octave_eight_stages_serial", {1, 8, 2, 1}, 2048},
    {"uniform_three_stages", {0, 3, 1, 0}, 512},
    {"uniform_five_stages_serial", {0, 5, 3, 1}, 1024},
    // Long enough that the full-rate filters run long calls.
    {"octave_long_blocks", {1, 2, 3, 0}, 16384},
};

class Banks : public ::testing::TestWithParam<BankCase> {};

TEST_P(Banks, ConfigureGivesTheHostThePinsAndTextsOfTheSettings) {
  const BankCase& c = GetParam();
  ReferenceHost host(SubbandMixerLibrary(), c.blockLength, 48000);
  ASSERT_TRUE(host.created()) << SubbandMixerLibrary().error();
  std::string why;
  ASSERT_TRUE(ConfigureBank(host, c.settings, c.blockLength, &why)) << Describe(c) << ": " << why;

  std::vector<int32_t> lengths;
  for (int32_t p = 0; p < host.InputPinCount(); ++p) lengths.push_back(host.InputBlockLength(p));
  EXPECT_EQ(lengths, ExpectedPinLengths(c.settings, c.blockLength)) << Describe(c);
  EXPECT_EQ(host.OutputBlockLength(), c.blockLength) << Describe(c);

  const int32_t taps = PrototypeTapCount(c.settings.filterType);
  const std::string delay =
      "A/S Bank delay: " + std::to_string((taps - 1) * ((1 << c.settings.numStages) - 1)) +
      " samples";
  // What the panel shows came from the re-reads after the notices, not from asking now.
  ASSERT_EQ(host.values().count(PROP_INFO), 1u);
  EXPECT_EQ(Text(host.values().at(PROP_INFO)), delay) << Describe(c);
  EXPECT_EQ(host.ReadText(PROP_INFO), delay) << Describe(c);
  // Every other value the panel holds is the current one: no notice was missed.
  const auto panel = host.values();
  for (const auto& [id, bytes] : panel)
    EXPECT_EQ(bytes, host.Read(id)) << Describe(c) << ", property " << id;
}

TEST_P(Banks, ProcessMakesNoHeapCallAndStaysInsideItsBlocks) {
  const BankCase& c = GetParam();
  HeapCounter counter(&SubbandMixerLibrary());
  ReferenceHost host(SubbandMixerLibrary(), c.blockLength, 48000,
                     counter.available() ? &counter : nullptr);
  std::string why;
  ASSERT_TRUE(ConfigureBank(host, c.settings, c.blockLength, &why)) << Describe(c) << ": " << why;
  host.Start();
  double energy = 0.0;
  for (int block = 0; block < 3; ++block) {
    for (int32_t p = 0; p < host.InputPinCount(); ++p) {
      const std::vector<double> noise =
          testsupport::Noise(static_cast<size_t>(host.InputBlockLength(p)),
                             7 + 100 * static_cast<uint64_t>(block) + p);
      std::copy(noise.begin(), noise.end(), host.Input(p));
    }
    EXPECT_EQ(host.Process(), 1);
    for (int32_t i = 0; i < host.OutputBlockLength(); ++i)
      energy += host.Output()[i] * host.Output()[i];
  }
  host.Stop();
  EXPECT_TRUE(host.guardsIntact()) << Describe(c) << " wrote outside its blocks";
  EXPECT_GT(energy, 0.0) << Describe(c) << ": noise in, silence out";
  if (!host.heapCountable()) GTEST_SKIP() << counter.why();
  const HeapCalls& calls = host.heapCallsDuringProcess();
  EXPECT_EQ(calls.total(), 0) << Describe(c) << ": " << calls.allocations << " allocations, "
                              << calls.reallocations << " reallocations, " << calls.releases
                              << " releases";
}

INSTANTIATE_TEST_SUITE_P(Settings, Banks, ::testing::ValuesIn(kBanks), testsupport::CaseName());

TEST(PluginHost, BeforeAnyAnnouncementThePinsAreWhatTheLibraryDescribes) {
  ReferenceHost host(SubbandMixerLibrary(), 1024, 48000);
  ASSERT_TRUE(host.created());
  EXPECT_EQ(host.Name(), "SubbandMixer");
  std::vector<int32_t> lengths;
  for (int32_t p = 0; p < host.InputPinCount(); ++p) lengths.push_back(host.InputBlockLength(p));
  EXPECT_EQ(lengths, (std::vector<int32_t>{64, 64, 128, 256, 512}));
  EXPECT_EQ(host.OutputBlockLength(), 1024);
  // The notice of construction is answered once the instance is complete.
  ASSERT_EQ(host.refreshNotices(), std::vector<int32_t>{PROP_INFO});
  EXPECT_EQ(Text(host.values().at(PROP_INFO)), "A/S Bank delay: 465 samples");
}

TEST(PluginHost, ABlockLengthTheTreeCannotSplitIsRefusedWithThePluginsWarning) {
  ReferenceHost host(SubbandMixerLibrary(), 1000, 48000);
  std::string why;
  EXPECT_FALSE(ConfigureBank(host, BankSettings{}, 1000, &why));
  EXPECT_NE(why.find("Bad Length of Ouput Signal!! (lenght must be multiple of 16)"),
            std::string::npos)
      << why;
}

TEST(PluginHost, ThePanelShowsChoiceAndSwitchLabels) {
  ReferenceHost host(SubbandMixerLibrary(), 1024, 48000);
  host.RegisterProperties();
  ASSERT_EQ(host.properties().size(), 8u);
  struct Step {
    int32_t id;
    int32_t value;  // -1: leave as it is
    const char* shown;
  };
  const Step steps[] = {
      {PROP_TREE_STRUCTURE, -1, "Octave Spaced"},
      {PROP_QMF_FILTER, -1, "32 Taps - Johnston 'C'"},
      {PROP_INPUT_STRUCTURE, -1, "Parallel"},
      {PROP_NUM_STAGE, -1, "4"},
      {PROP_TREE_STRUCTURE, 0, "Uniform Spaced"},
      {PROP_QMF_FILTER, 3, "64 Taps - Johnston 'E'"},
      {PROP_QMF_FILTER, 1, "32 Taps - Johnston 'D'"},
      {PROP_INPUT_STRUCTURE, 1, "Serial"},
      {PROP_NUM_STAGE, 9, "8"},
  };
  for (const Step& s : steps) {
    if (s.value >= 0) {
      if (s.id == PROP_INPUT_STRUCTURE)
        host.SetByte(s.id, static_cast<uint8_t>(s.value));
      else
        host.SetInt(s.id, s.value);
    }
    EXPECT_EQ(host.Show(s.id), s.shown) << "property " << s.id << " after setting " << s.value;
  }
}

TEST(PluginHost, AStageChangeIsFollowedByItsNoticesAndTheNewDelayOnThePanel) {
  ReferenceHost host(SubbandMixerLibrary(), 1024, 48000);
  host.RegisterProperties();
  size_t before = host.refreshNotices().size();
  host.SetInt(PROP_NUM_STAGE, 2);
  std::vector<int32_t> notices(host.refreshNotices().begin() + static_cast<ptrdiff_t>(before),
                               host.refreshNotices().end());
  EXPECT_EQ(notices, (std::vector<int32_t>{2, 1, 2, 6, 7}));
  EXPECT_EQ(Text(host.values().at(PROP_INFO)), "A/S Bank delay: 93 samples");
  EXPECT_EQ(host.InputPinCount(), 3);
}

// Published centre and outermost coefficients of each design, as printed (the doubles
// nearest to these decimals); the probe must return them bit for bit.
struct PrototypeCase {
  const char* name;
  int32_t filterType;
  int32_t taps;
  double centre;
  double outer;
};

class Prototypes : public ::testing::TestWithParam<PrototypeCase> {};

TEST_P(Prototypes, ReadBackThroughTheProtocolAreThePublishedSymmetricDesigns) {
  const PrototypeCase& c = GetParam();
  std::string why;
  std::vector<double> h = ProbePrototype(SubbandMixerLibrary(), c.filterType, &why);
  ASSERT_EQ(static_cast<int32_t>(h.size()), c.taps) << why;
  EXPECT_EQ(h[static_cast<size_t>(c.taps / 2)], c.centre);
  EXPECT_EQ(h[static_cast<size_t>(c.taps / 2 - 1)], c.centre);
  EXPECT_EQ(h[0], c.outer);
  EXPECT_EQ(h[static_cast<size_t>(c.taps - 1)], c.outer);
  double sum = 0.0;
  for (size_t i = 0; i < h.size(); ++i) {
    EXPECT_EQ(h[i], h[h.size() - 1 - i]) << c.name << " tap " << i;
    sum += h[i];
  }
  // A low-pass prototype of a QMF pair passes DC with a gain close to one.
  EXPECT_NEAR(sum, 1.0, 0.01) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Designs, Prototypes,
                         ::testing::Values(PrototypeCase{"C32", 0, 32, 0.4664053, 0.0006910579},
                                           PrototypeCase{"D32", 1, 32, 0.4636741, 0.002255139},
                                           PrototypeCase{"E32", 2, 32, 0.4596455, 0.005123228},
                                           PrototypeCase{"E64", 3, 64, 0.4572579, 0.001079806}),
                         testsupport::CaseName());

}  // namespace
