// An instance left without its memory (an output length no buffer can hold, stage records
// missing after a failed build) starts all the same and skips its blocks instead of
// touching what is not there.
#include <gtest/gtest.h>

#include "tests/plugin/LinkedInstance.h"
#include "tests/support/NamedCases.h"

namespace {

// Starts the instance, which must make no working buffers, and runs one block of `shape`:
// Process answers and leaves the output block as it was.
void ExpectStartedWithoutBuffersSkipping(plugintest::LinkedInstance& instance,
                                         const BankShape& shape, uint64_t seed, const char* what) {
  const PlugIn& p = *instance.plugIn;
  instance.Start();
  EXPECT_TRUE(p.m_running) << what;
  EXPECT_EQ(p.m_branchBuffers, nullptr) << what;
  EXPECT_EQ(p.m_scratch, nullptr) << what;
  plugintest::PinBlocks pins(shape);
  pins.FillInputs(seed);
  pins.FillOutput(-5.0);
  EXPECT_EQ(instance.Process(pins.inputs(), pins.outputs()), 1) << what;
  for (double v : pins.output()) ASSERT_EQ(v, -5.0) << what;
}

// Output lengths no buffer can hold: a host's enormous frame length, or a negative one.
struct Unbuildable {
  const char* name;
  int32_t frameLength;
  bool badLength;
};

class InstanceWithoutMemory : public ::testing::TestWithParam<Unbuildable> {};

TEST_P(InstanceWithoutMemory, StartsAndSkipsEveryBlock) {
  const Unbuildable& c = GetParam();
  plugintest::LinkedInstance instance(c.frameLength);
  const PlugIn& p = *instance.plugIn;
  EXPECT_EQ(p.m_badLength, c.badLength);
  // The host cannot hand out such blocks; small ones show that nothing is read or written.
  ExpectStartedWithoutBuffersSkipping(instance, BankShape{1, 4, 32, 64}, 9, c.name);
  instance.Stop();
  EXPECT_FALSE(p.m_running);
}

INSTANTIATE_TEST_SUITE_P(FrameLengths, InstanceWithoutMemory,
                         ::testing::Values(Unbuildable{"enormous", 1 << 30, false},
                                           Unbuildable{"largest_multiple_of_16", INT32_MAX & ~15,
                                                       false},
                                           Unbuildable{"negative_multiple_of_16", -1024, true},
                                           Unbuildable{"most_negative", INT32_MIN, true}),
                         testsupport::CaseName());

TEST(InstanceFaults, WithoutStageRecordsStartMakesNothingAndBlocksAreSkipped) {
  plugintest::LinkedInstance instance;
  PlugIn& p = *instance.plugIn;
  // Tap arrays that could not be made leave the stage builder nothing to build from.
  p.FreeStages();
  p.ReleaseTaps();
  p.BuildStages();
  ASSERT_EQ(p.m_stages, nullptr);
  ExpectStartedWithoutBuffersSkipping(instance, BankShape{1, 4, 32, 1024}, 3, "no stages");
  instance.Stop();
  // The buffers can be rebuilt while started, as a change of the output length does.
  instance.Start();
  p.AllocateWorkingBuffers();
  EXPECT_EQ(p.m_branchBuffers, nullptr);
  instance.Stop();
}

}  // namespace
