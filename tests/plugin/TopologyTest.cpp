// The stage records and working buffers of an instance for the shapes a bank can take:
// stage lengths, compensation delays, filter pairs, subband count, bank delay, and the
// buffers that Start makes and Stop releases.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/Synthesis.h"
#include "tests/plugin/LinkedInstance.h"
#include "tests/support/NamedCases.h"

#include <malloc.h>

namespace {

// Bytes the heap holds for a block (the sanitizer and the Windows runtime keep the size asked
// for, the native C library rounds it up).
size_t BlockBytes(const void* block) {
#if defined(_WIN32)
  return _msize(const_cast<void*>(block));
#else
  return malloc_usable_size(const_cast<void*>(block));
#endif
}

// A buffer holds at least `count` doubles: how much more the engine takes (room for blocks
// behind, alignment, a second copy) is its own choice, not the bank's behaviour.
void ExpectBlockOfDoubles(const void* block, int64_t count, const std::string& what) {
  ASSERT_NE(block, nullptr) << what;
  // An empty buffer is still a block (of one element), never null.
  const size_t bytes = static_cast<size_t>(count > 0 ? count : 1) * sizeof(double);
  EXPECT_GE(BlockBytes(block), bytes) << what;
}

struct Shape {
  const char* name;
  int32_t tree;
  int32_t stages;
  int32_t filter;
  int32_t outputLength;
  // Expected, as the tree's description gives them:
  bool badLength;
  std::vector<int32_t> lengths;  // L_k
  std::vector<int32_t> delays;   // D_k
  int32_t subbands;
  int32_t bankDelay;
  int64_t scratch;  // doubles at least: max(FusedWorkLength(Q, M/2), D_0), Q = N/2
};

// One row a shape: its settings, then what the records must be after it.
// clang-format off
const Shape kShapes[] = {
    {.name = "one_stage_octave",
     .tree = 1, .stages = 1, .filter = 0, .outputLength = 1024,
     .badLength = false,
     .lengths = {512},
     .delays = {0},
     .subbands = 2, .bankDelay = 31, .scratch = 1575},
    {.name = "one_stage_uniform",
     .tree = 0, .stages = 1, .filter = 0, .outputLength = 1024,
     .badLength = false,
     .lengths = {512},
     .delays = {0},
     .subbands = 2, .bankDelay = 31, .scratch = 1575},
    {.name = "four_stages_octave",
     .tree = 1, .stages = 4, .filter = 0, .outputLength = 1024,
     .badLength = false,
     .lengths = {512, 256, 128, 64},
     .delays = {217, 93, 31, 0},
     .subbands = 5, .bankDelay = 465, .scratch = 1575},
    {.name = "four_stages_uniform",
     .tree = 0, .stages = 4, .filter = 0, .outputLength = 1024,
     .badLength = false,
     .lengths = {512, 256, 128, 64},
     .delays = {0, 0, 0, 0},
     .subbands = 16, .bankDelay = 465, .scratch = 1575},
    {.name = "eight_stages_octave_64_taps",
     .tree = 1, .stages = 8, .filter = 3, .outputLength = 4096,
     .badLength = false,
     .lengths = {2048, 1024, 512, 256, 128, 64, 32, 16},
     .delays = {8001, 3969, 1953, 945, 441, 189, 63, 0},
     .subbands = 9, .bankDelay = 255 * 63, .scratch = 8001},
    {.name = "eight_stages_uniform_64_taps",
     .tree = 0, .stages = 8, .filter = 3, .outputLength = 4096,
     .badLength = false,
     .lengths = {2048, 1024, 512, 256, 128, 64, 32, 16},
     .delays = {0, 0, 0, 0, 0, 0, 0, 0},
     .subbands = 256, .bankDelay = 255 * 63, .scratch = 4679},
    // Not a multiple of 16: flagged, and the records are built all the same.
    {.name = "length_1000",
     .tree = 1, .stages = 4, .filter = 0, .outputLength = 1000,
     .badLength = true,
     .lengths = {500, 250, 125, 62},
     .delays = {217, 93, 31, 0},
     .subbands = 5, .bankDelay = 465, .scratch = 1551},
    {.name = "length_0",
     .tree = 1, .stages = 4, .filter = 0, .outputLength = 0,
     .badLength = false,
     .lengths = {0, 0, 0, 0},
     .delays = {217, 93, 31, 0},
     .subbands = 5, .bankDelay = 465, .scratch = 551},
};
// clang-format on

class Topology : public ::testing::TestWithParam<Shape> {};

TEST_P(Topology, StageRecordsFollowTheShape) {
  const Shape& s = GetParam();
  plugintest::LinkedInstance instance;
  instance.Rebuild(s.tree, s.stages, s.filter, s.outputLength);
  const PlugIn& p = *instance.plugIn;
  EXPECT_EQ(p.m_badLength, s.badLength);
  EXPECT_EQ(p.CountSubbands(), s.subbands);
  EXPECT_EQ(p.m_bankDelay, s.bankDelay);
  ASSERT_NE(p.m_stages, nullptr);

  std::set<const FirState*> states;
  for (int32_t k = 0; k < s.stages; ++k) {
    const StageRecord& record = p.m_stages[k];
    const std::string at = std::string(s.name) + " stage " + std::to_string(k);
    EXPECT_EQ(record.length, s.lengths[static_cast<size_t>(k)]) << at;
    EXPECT_EQ(record.delayLength, s.delays[static_cast<size_t>(k)]) << at;
    // A stage of short blocks keeps its delay in a line with room for the blocks behind it.
    const int64_t line = DelayLineLength(record.length, record.delayLength);
    EXPECT_GE(line, record.delayLength) << at;
    ExpectBlockOfDoubles(record.delayLine, line, at + " delay line");
    for (int64_t i = 0; i < line; ++i)
      ASSERT_EQ(record.delayLine[i], 0.0) << at << " delay line " << i;
    const int32_t nodes = s.tree != 0 ? 1 : 1 << k;
    // The fused forms' taps: the low taps, read as pairs.
    const int32_t pairs = p.m_numTaps / 2;
    ASSERT_EQ(record.pairCount, pairs) << at;
    ExpectBlockOfDoubles(record.pairTaps, 2 * pairs, at + " pair taps");
    for (int32_t i = 0; i < p.m_numTaps; ++i) ASSERT_EQ(record.pairTaps[i], p.m_lowTaps[i]) << at;
    ASSERT_NE(record.filters, nullptr) << at;
    for (int32_t j = 0; j < nodes; ++j) {
      const FilterPair& pair = record.filters[j];
      ASSERT_NE(pair.low, nullptr) << at << " node " << j;
      ASSERT_NE(pair.high, nullptr) << at << " node " << j;
      ExpectBlockOfDoubles(pair.history, 2 * pairs, at + " fused history");
      for (int32_t i = 0; i < 2 * pairs; ++i) ASSERT_EQ(pair.history[i], 0.0) << at;
      // Every node its own two states, each made from the right taps.
      EXPECT_TRUE(states.insert(pair.low).second) << at << " node " << j << " shares a state";
      EXPECT_TRUE(states.insert(pair.high).second) << at << " node " << j << " shares a state";
      ASSERT_EQ(pair.low->tapCount, p.m_numTaps);
      ASSERT_EQ(pair.high->tapCount, p.m_numTaps);
      for (int32_t i = 0; i < p.m_numTaps; ++i) {
        ASSERT_EQ(pair.low->reversedTaps[i], p.m_lowTaps[p.m_numTaps - 1 - i]) << at;
        ASSERT_EQ(pair.high->reversedTaps[i], p.m_highTaps[p.m_numTaps - 1 - i]) << at;
      }
    }
  }
}

TEST_P(Topology, StartMakesZeroedBuffersForEveryBranchAndStopReleasesThem) {
  const Shape& s = GetParam();
  plugintest::LinkedInstance instance;
  instance.Rebuild(s.tree, s.stages, s.filter, s.outputLength);
  const PlugIn& p = *instance.plugIn;
  EXPECT_EQ(p.m_branchBuffers, nullptr);
  EXPECT_EQ(p.m_scratch, nullptr);

  instance.Start();
  EXPECT_TRUE(p.m_running);
  EXPECT_EQ(p.m_numSubbands, s.subbands);
  ExpectBlockOfDoubles(p.m_scratch, s.scratch, std::string(s.name) + " scratch");
  ASSERT_NE(p.m_branchBuffers, nullptr);
  for (int32_t k = 0; k < s.stages; ++k) {
    const int32_t count = s.tree != 0 ? 2 : 2 << k;
    const int32_t size = 2 * s.lengths[static_cast<size_t>(k)];
    double** stage = p.m_branchBuffers[k];
    ASSERT_NE(stage, nullptr) << s.name << " stage " << k;
    for (int32_t b = 0; b < count; ++b) {
      const std::string at =
          std::string(s.name) + " stage " + std::to_string(k) + " buffer " + std::to_string(b);
      ExpectBlockOfDoubles(stage[b], size, at);
      for (int32_t i = 0; i < size; ++i) ASSERT_EQ(stage[b][i], 0.0) << at << " sample " << i;
    }
    // The list of a stage's buffers ends there, so that it is released whatever the
    // settings are when Stop runs.
    EXPECT_EQ(stage[count], nullptr) << s.name << " stage " << k << " has extra buffers";
  }
  EXPECT_EQ(p.m_branchBuffers[s.stages], nullptr) << s.name << " has extra stages";

  instance.Stop();
  EXPECT_FALSE(p.m_running);
  EXPECT_EQ(p.m_branchBuffers, nullptr);
  EXPECT_EQ(p.m_scratch, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Shapes, Topology, ::testing::ValuesIn(kShapes), testsupport::CaseName());

TEST(Topology, BankDelayIsTheSameForBothTrees) {
  plugintest::LinkedInstance instance;
  for (int32_t filter : {0, 3}) {
    for (int32_t stages = 1; stages <= 8; ++stages) {
      instance.Rebuild(1, stages, filter, 1024);
      const int32_t octave = instance.plugIn->ComputeBankDelay();
      instance.Rebuild(0, stages, filter, 1024);
      EXPECT_EQ(instance.plugIn->ComputeBankDelay(), octave) << stages << " stages";
      EXPECT_EQ(octave, (instance.plugIn->m_numTaps - 1) * ((1 << stages) - 1));
    }
  }
}

// The remainder is taken of the signed division; a negative length is never a block.
TEST(Topology, OutputLengthCheck) {
  plugintest::LinkedInstance instance;
  struct Case {
    int32_t stages;
    int32_t length;
    bool bad;
  };
  for (Case c :
       {Case{4, 1024, false}, Case{4, 1000, true}, Case{4, 0, false}, Case{4, 16, false},
        Case{4, 8, true}, Case{1, 2, false}, Case{1, 3, true}, Case{8, 256, false},
        Case{8, 384, true}, Case{4, -16, true}, Case{4, -1, true}, Case{8, INT32_MIN, true},
        Case{8, INT32_MAX, true}, Case{8, INT32_MAX & ~255, false}}) {
    instance.Rebuild(1, c.stages, 0, 1024);
    EXPECT_EQ(instance.plugIn->IsBadOutputLength(c.length), c.bad)
        << c.length << " with " << c.stages << " stages";
  }
}

}  // namespace
