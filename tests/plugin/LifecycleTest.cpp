// An instance's life as the host drives it by slot: construction, Start, blocks, Stop, a
// second Start, skipped blocks, destruction.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/plugin/LinkedInstance.h"
#include "tests/support/BankNames.h"
#include "tests/support/HeapCounter.h"
#include "tests/support/MessageTrace.h"
#include "tests/support/NamedCases.h"

namespace {

using plugintest::LinkedInstance;
using plugintest::PinBlocks;
using plugintest::Stream;

// The default bank: octave tree, 4 stages, 32 taps, blocks of 1024.
const BankShape kDefaults{1, 4, 32, 1024};

// Everything an instance carries from block to block: every filter's history (the FIR
// states' and the fused forms') and every compensation delay line.
std::vector<double> BankMemory(const PlugIn& p) {
  std::vector<double> memory;
  for (int32_t k = 0; k < p.m_numStages; ++k) {
    const StageRecord& record = p.m_stages[k];
    const int32_t nodes = p.m_treeStructure != 0 ? 1 : 1 << k;
    for (int32_t j = 0; j < nodes; ++j) {
      for (const FirState* state : {record.filters[j].low, record.filters[j].high})
        memory.insert(memory.end(), state->delayLine, state->delayLine + state->tapCount);
      const double* history = record.filters[j].history;
      memory.insert(memory.end(), history, history + 2 * record.pairCount);
    }
    memory.insert(memory.end(), record.delayLine, record.delayLine + record.delayLength);
  }
  return memory;
}

bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

Stream Sentinel(size_t count) { return Stream(count, -777.0); }

struct Construction {
  const char* name;
  int32_t frameLength;
  bool badLength;
  std::vector<int32_t> lengths;
};

class Constructed : public ::testing::TestWithParam<Construction> {};

TEST_P(Constructed, AsksForTheSettingsAndBuildsTheDefaultBank) {
  const Construction& c = GetParam();
  LinkedInstance instance(c.frameLength);
  EXPECT_EQ(instance.host.Describe(), protocol::ConstructionMessages());
  const PlugIn& p = *instance.plugIn;
  EXPECT_EQ(p.m_frameLength, c.frameLength);
  EXPECT_EQ(p.m_sampleRate, 48000);
  plugintest::ExpectDefaultBank(p, c.frameLength, c.badLength);
  EXPECT_EQ(p.m_inputStructure, 0);
  EXPECT_EQ(p.m_branchBuffers, nullptr);
  EXPECT_EQ(p.m_scratch, nullptr);
  ASSERT_NE(p.m_stages, nullptr);
  for (int32_t k = 0; k < 4; ++k)
    EXPECT_EQ(p.m_stages[k].length, c.lengths[static_cast<size_t>(k)]) << "stage " << k;

  // Destroying a bank that never ran tells the host nothing.
  instance.host.ClearMessages();
  instance.Destroy();
  EXPECT_EQ(instance.host.Describe(), "");
}

INSTANTIATE_TEST_SUITE_P(
    FrameLengths, Constructed,
    ::testing::Values(Construction{"frame_1024", 1024, false, {512, 256, 128, 64}},
                      Construction{"frame_1000", 1000, true, {500, 250, 125, 62}}),
    testsupport::CaseName());

// Every filter memory and delay line is cleared at Start, so the same blocks give the same
// output bit for bit.
TEST(Lifecycle, ASecondStartReproducesTheOutputBitForBit) {
  for (int32_t tree : {1, 0}) {
    LinkedInstance instance;
    instance.Rebuild(tree, 4, 0, 1024);
    BankShape shape = kDefaults;
    shape.treeStructure = tree;
    PinBlocks pins(shape);
    std::vector<Stream> first, second;
    for (std::vector<Stream>* run : {&first, &second}) {
      instance.Start();
      for (uint64_t b = 0; b < 3; ++b) {
        pins.FillInputs(100 * b);
        ASSERT_EQ(instance.Process(pins.inputs(), pins.outputs()), 1);
        run->push_back(pins.output());
      }
      instance.Stop();
    }
    for (size_t b = 0; b < first.size(); ++b)
      EXPECT_TRUE(SameBits(first[b], second[b])) << testsupport::TreeName(tree) << " block " << b;
    // And the output is not silence: the comparison above means something.
    EXPECT_NE(first[2][100], 0.0);
  }
}

// A skipped block reads and writes nothing, and the next good block continues from the
// filter memories of the last processed one.
TEST(Lifecycle, ABadLengthSkipsTheBlockAndKeepsTheFilterMemories) {
  LinkedInstance skipping, reference;
  PinBlocks pins(kDefaults);
  skipping.Start();
  reference.Start();

  pins.FillInputs(1);
  skipping.Process(pins.inputs(), pins.outputs());
  reference.Process(pins.inputs(), pins.outputs());

  const std::vector<double> memory = BankMemory(*skipping.plugIn);
  skipping.plugIn->m_badLength = true;
  pins.FillInputs(2);
  pins.FillOutput(-777.0);
  EXPECT_EQ(skipping.Process(pins.inputs(), pins.outputs()), 1);
  EXPECT_TRUE(SameBits(pins.output(), Sentinel(1024))) << "the skipped block wrote its output";
  EXPECT_TRUE(SameBits(BankMemory(*skipping.plugIn), memory)) << "the skipped block ran the bank";
  skipping.plugIn->m_badLength = false;

  pins.FillInputs(3);
  skipping.Process(pins.inputs(), pins.outputs());
  const Stream continued = pins.output();
  reference.Process(pins.inputs(), pins.outputs());
  EXPECT_TRUE(SameBits(continued, pins.output()));
  skipping.Stop();
  reference.Stop();
}

// Outside Start … Stop there are no working buffers: the block is skipped, result 1.
TEST(Lifecycle, ProcessOutsideStartAndStopTouchesNothing) {
  LinkedInstance instance;
  PinBlocks pins(kDefaults);
  pins.FillInputs(5);
  pins.FillOutput(-777.0);
  EXPECT_EQ(instance.Process(pins.inputs(), pins.outputs()), 1);
  EXPECT_TRUE(SameBits(pins.output(), Sentinel(1024))) << "before the first Start";

  instance.Start();
  instance.Process(pins.inputs(), pins.outputs());
  instance.Stop();
  const std::vector<double> memory = BankMemory(*instance.plugIn);
  pins.FillInputs(6);
  pins.FillOutput(-777.0);
  EXPECT_EQ(instance.Process(pins.inputs(), pins.outputs()), 1);
  EXPECT_TRUE(SameBits(pins.output(), Sentinel(1024))) << "after Stop";
  EXPECT_TRUE(SameBits(BankMemory(*instance.plugIn), memory)) << "after Stop";
}

TEST(Lifecycle, StartStopStartStopLeavesNoBuffers) {
  LinkedInstance instance;
  for (int round = 0; round < 2; ++round) {
    instance.Start();
    EXPECT_NE(instance.plugIn->m_branchBuffers, nullptr);
    instance.Stop();
  }
  EXPECT_EQ(instance.plugIn->m_branchBuffers, nullptr);
  EXPECT_EQ(instance.plugIn->m_scratch, nullptr);
  EXPECT_FALSE(instance.plugIn->m_running);
  // Stop without a Start only clears the flag.
  instance.Stop();
  EXPECT_FALSE(instance.plugIn->m_running);
}

// A host may destroy a started instance: every block Start took goes back to the heap.
TEST(Lifecycle, DestroyingAStartedInstanceReleasesItsWorkingBuffers) {
  std::string why;
  if (!heap_counter::Watch(nullptr, &why)) GTEST_SKIP() << why << " (the leak checker covers it)";

  LinkedInstance idle, started;
  heap_counter::Begin();
  idle.Destroy();
  const HeapCalls idleDestroy = heap_counter::End();

  heap_counter::Begin();
  started.Start();
  const HeapCalls start = heap_counter::End();
  heap_counter::Begin();
  started.Destroy();
  const HeapCalls startedDestroy = heap_counter::End();

  EXPECT_GT(start.allocations, 0);
  EXPECT_EQ(start.releases, 0);
  EXPECT_EQ(startedDestroy.releases - idleDestroy.releases, start.allocations);
}

}  // namespace
