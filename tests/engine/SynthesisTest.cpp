// The block step's parts against plain whole-signal arithmetic: the compensation delay
// against a shifted stream, one synthesis node against upsampling, convolving and adding
// whole signals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/Heap.h"
#include "engine/Prototype.h"
#include "engine/Synthesis.h"
#include "engine/Tree.h"
#include "tests/support/NamedCases.h"
#include "tests/support/Noise.h"
#include "tests/support/WholeSignal.h"

namespace {

using testsupport::Filters;
using testsupport::Noise;
using testsupport::Stream;

// --- the compensation delay on its own ---

struct DelayCase {
  const char* name;
  int32_t delay;
  // Must be at least 1: the test divides by it to choose how many blocks to run.
  int32_t blockLength;
};

class CompensationDelay : public ::testing::TestWithParam<DelayCase> {};

// One noise stream goes through block by block, with only the line carrying samples from one call
// to the next. Both the output and the line are checked after each block, so a wrong state is
// caught before it reaches the output.
TEST_P(CompensationDelay, IsTheStreamShiftedWithTheNewestSamplesKept) {
  const DelayCase& c = GetParam();
  // Enough blocks to cover more than three delays, and at least 6. A delay of 8001 with blocks of
  // 2048 gives 24003 / 2048 = 11, plus 3, so 14 blocks.
  const int32_t blocks = std::max(6, 3 * c.delay / c.blockLength + 3);
  const Stream input = Noise(static_cast<size_t>(blocks * c.blockLength), 11);
  // Zeros stand for the silence before the stream. The extra last element lies past the delay and
  // must still be zero at the end.
  Stream line(static_cast<size_t>(c.delay) + 1, 0.0);
  Stream scratch(static_cast<size_t>(std::max(c.delay, c.blockLength)), 0.0);
  Stream block(static_cast<size_t>(c.blockLength));
  for (int32_t b = 0; b < blocks; ++b) {
    const int64_t first = int64_t{b} * c.blockLength;
    // The delay overwrites its block in place, so each round takes a fresh copy and the input
    // stays intact for comparison.
    std::copy(input.begin() + first, input.begin() + first + c.blockLength, block.begin());
    RunCompensationDelay(block.data(), c.blockLength, line.data(), c.delay, scratch.data());
    for (int32_t i = 0; i < c.blockLength; ++i) {
      // A negative index falls before the stream and expects silence. With delay 217 and blocks of
      // 32, input 0 first appears in block 6 at sample 25. Samples are only moved, so equality is
      // exact.
      const int64_t from = first + i - c.delay;
      ASSERT_EQ(block[static_cast<size_t>(i)], from >= 0 ? input[static_cast<size_t>(from)] : 0.0)
          << c.name << ", block " << b << " sample " << i;
    }
    // The line holds the D most recent inputs, oldest first.
    const int64_t end = first + c.blockLength;
    for (int32_t i = 0; i < c.delay; ++i) {
      const int64_t from = end - c.delay + i;
      ASSERT_EQ(line[static_cast<size_t>(i)], from >= 0 ? input[static_cast<size_t>(from)] : 0.0)
          << c.name << ", after block " << b << ", line element " << i;
    }
  }
  EXPECT_EQ(line[static_cast<size_t>(c.delay)], 0.0) << "written past the delay line";
}

INSTANTIATE_TEST_SUITE_P(Forms, CompensationDelay,
                         ::testing::Values(DelayCase{"block_longer_than_delay", 217, 512},
                                           DelayCase{"block_equal_to_delay", 31, 31},
                                           DelayCase{"block_one_longer", 31, 32},
                                           DelayCase{"block_shorter_than_delay", 217, 32},
                                           DelayCase{"single_samples", 5, 1},
                                           DelayCase{"deepest_octave_delay_64_taps", 8001, 2048},
                                           DelayCase{"no_delay", 0, 16}),
                         testsupport::CaseName());

// One node at a time from silence, on stage records built for the shape: the deepest stage
// keeps the high branch's sign, every other stage reverses it.
TEST(SynthesisNode, RunsTheNodeOfTheStageItIsGiven) {
  const BankShape shape{1, 2, 32, 256};
  Stream lowTaps(32), highTaps(32);
  BuildSynthesisTaps(0, 32, lowTaps.data(), highTaps.data());
  // The lambda refers to shape, which is declared before the owner and so outlives it.
  const auto release = [&](StageRecord* r) { FreeStageRecords(r, shape, SystemHeap()); };
  const std::unique_ptr<StageRecord, decltype(release)> owned(
      BuildStageRecords(shape, lowTaps.data(), highTaps.data(), SystemHeap()), release);
  StageRecord* records = owned.get();
  ASSERT_NE(records, nullptr);
  // The reference filters come from the low taps alone, so the built high taps are tested, not
  // assumed.
  const Filters g = testsupport::FiltersFrom(lowTaps.data(), 32);
  for (int32_t k : {1, 0}) {
    ClearBankMemory(records, shape);
    const int32_t length = records[k].length;
    const Stream low = Noise(static_cast<size_t>(length), 60 + k);
    const Stream high = Noise(static_cast<size_t>(length), 70 + k);
    // Each subband fills the first half of its buffer; the node yields two output samples per
    // subband sample.
    Stream lowBuffer(2 * low.size()), highBuffer(2 * high.size()), destination(2 * low.size());
    std::copy(low.begin(), low.end(), lowBuffer.begin());
    std::copy(high.begin(), high.end(), highBuffer.begin());
    RunSynthesisNode(records[k].filters[0], length, HighBranchSign(shape.numStages, k),
                     lowBuffer.data(), highBuffer.data(), destination.data());
    // The sign is spelled out here instead of calling HighBranchSign, so that function is tested
    // too.
    const Stream expected = testsupport::Node(low, high, k == 1 ? 1.0 : -1.0, length, g);
    for (size_t n = 0; n < destination.size(); ++n)
      ASSERT_NEAR(destination[n], expected[n], 1e-13) << "stage " << k << ", sample " << n;
  }
}

}  // namespace
