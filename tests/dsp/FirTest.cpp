// FIR filter state: outputs, delay line and block layout, judged against the plain
// convolution loop in Reference.h.
//
// Every output comparison here is exact (bit for bit): the filter sums each output in one
// fixed order from 0.0, the reference sums in the same order, and the build contracts no
// multiply-add, so any difference is a fault, not rounding.
#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "dsp/Fir.h"
#include "tests/dsp/Reference.h"
#include "tests/support/NamedCases.h"

namespace {

using dsptest::Convolve;
using dsptest::FirstDifference;
using dsptest::LastInputs;
using dsptest::Noise;

// Previous inputs oldest first, as FirCreate and FirSetDelayLine take them newest first.
std::vector<double> NewestFirst(const std::vector<double>& oldestFirst) {
  return std::vector<double>(oldestFirst.rbegin(), oldestFirst.rend());
}

std::vector<double> DelayLine(const FirState* state) {
  return std::vector<double>(state->delayLine, state->delayLine + state->tapCount);
}

struct Filter {
  int32_t taps;
  int32_t signalLength;
};

// Short filters around the four-output grouping and the history reach, the bank's 32 and
// 64, and filters longer than a whole chunk.
const Filter kFilters[] = {{1, 21000},  {2, 21000},  {3, 21000},  {4, 21000},
                           {5, 21000},  {6, 21000},  {31, 21000}, {32, 21000},
                           {33, 21000}, {64, 21000}, {97, 21000}, {4099, 9000}};

struct Split {
  const char* name;
  std::vector<int32_t> calls;  // call lengths, repeated until the signal is used up
};

// Cases print by name (their padding bytes hold nothing worth printing).
class FirSplit : public ::testing::TestWithParam<Split> {};

TEST_P(FirSplit, EqualsOneLongConvolution) {
  const Split& split = GetParam();
  for (const Filter& filter : kFilters) {
    SCOPED_TRACE("taps " + std::to_string(filter.taps));
    const auto n = static_cast<std::size_t>(filter.taps);
    const std::vector<double> h = Noise(n, 11 + n);
    const std::vector<double> past = Noise(n, 23 + n);
    const std::vector<double> x = Noise(static_cast<std::size_t>(filter.signalLength), 37 + n);

    FirState* state = nullptr;
    ASSERT_EQ(FirCreate(&state, h.data(), filter.taps, NewestFirst(past).data()), STATUS_OK);
    std::vector<double> y = x;
    std::size_t done = 0;
    for (std::size_t call = 0; done < y.size(); ++call) {
      const std::size_t wanted = static_cast<std::size_t>(split.calls[call % split.calls.size()]);
      const std::size_t length = std::min(wanted, y.size() - done);
      ASSERT_EQ(FirFilterInPlace(y.data() + done, static_cast<int32_t>(length), state), STATUS_OK);
      done += length;
    }

    EXPECT_EQ(FirstDifference(y, Convolve(h, past, x)), -1) << "first output that differs";
    EXPECT_EQ(FirstDifference(DelayLine(state), LastInputs(n, past, x)), -1)
        << "first delay line element that differs";
    ASSERT_EQ(FirFree(state), STATUS_OK);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Calls, FirSplit,
    ::testing::Values(Split{"OneCall", {std::numeric_limits<int32_t>::max()}},
                      Split{"SingleSamples", {1}}, Split{"Sevens", {7}},
                      Split{"WholeChunks", {4096}}, Split{"ChunkAndOne", {4097}},
                      Split{"ChunkAnd512", {4608}}, Split{"TenThousand", {10000}},
                      Split{"Mixed", {1, 7, 4096, 4097, 4608, 10000, 3, 4607}}),
    testsupport::CaseName());

class FirHistory : public ::testing::TestWithParam<int32_t> {
 protected:
  void SetUp() override {
    n = GetParam();
    h = Noise(static_cast<std::size_t>(n), 101);
    std::vector<double> taps = h;
    const std::vector<double> initial = Noise(static_cast<std::size_t>(n), 102);
    ASSERT_EQ(FirCreate(&state, taps.data(), n, initial.data()), STATUS_OK);
    // The state keeps its own copy: the caller's array may change or go at once.
    std::fill(taps.begin(), taps.end(), std::numeric_limits<double>::quiet_NaN());
    // Some history of its own, for the loads below to replace.
    std::vector<double> noise = Noise(static_cast<std::size_t>(3 * n + 5), 103);
    ASSERT_EQ(FirFilterInPlace(noise.data(), static_cast<int32_t>(noise.size()), state), STATUS_OK);
  }
  void TearDown() override { ASSERT_EQ(FirFree(state), STATUS_OK); }

  int32_t n = 0;
  std::vector<double> h;
  FirState* state = nullptr;
};

TEST_P(FirHistory, SetDelayLineTakesNewestFirstAndIgnoresTheOldest) {
  std::vector<double> v = Noise(static_cast<std::size_t>(n), 104);
  // values[n-1] reaches no output: a NaN there would show in every output it touched.
  v.back() = std::numeric_limits<double>::quiet_NaN();
  ASSERT_EQ(FirSetDelayLine(state, v.data()), STATUS_OK);

  const std::vector<double> x = Noise(static_cast<std::size_t>(3 * n + 9), 105);
  std::vector<double> y = x;
  ASSERT_EQ(FirFilterInPlace(y.data(), static_cast<int32_t>(y.size()), state), STATUS_OK);

  // The first output spelled out: h[0]·x[0] + h[1]·v[0] + ... + h[n-1]·v[n-2], summed from
  // the oldest product.
  double first = 0.0;
  for (int32_t i = n - 1; i >= 1; --i) {
    first += h[static_cast<std::size_t>(i)] * v[static_cast<std::size_t>(i - 1)];
  }
  first += h[0] * x[0];
  EXPECT_EQ(std::memcmp(&y[0], &first, sizeof(double)), 0) << y[0] << " vs " << first;

  const std::vector<double> past = NewestFirst(v);
  EXPECT_EQ(FirstDifference(y, Convolve(h, past, x)), -1);
  EXPECT_EQ(FirstDifference(DelayLine(state), LastInputs(static_cast<std::size_t>(n), past, x)),
            -1);
}

TEST_P(FirHistory, ClearedHistoryGivesTheTapsBackInOrder) {
  ASSERT_EQ(FirSetDelayLine(state, nullptr), STATUS_OK);
  std::vector<double> y(static_cast<std::size_t>(n) + 6, 0.0);
  y[0] = 1.0;
  ASSERT_EQ(FirFilterInPlace(y.data(), static_cast<int32_t>(y.size()), state), STATUS_OK);

  std::vector<double> expected(y.size(), 0.0);
  std::copy(h.begin(), h.end(), expected.begin());
  EXPECT_EQ(FirstDifference(y, expected), -1);
}

INSTANTIATE_TEST_SUITE_P(TapCounts, FirHistory, ::testing::Values(1, 2, 3, 7, 32, 33, 64),
                         [](const auto& info) { return "Taps" + std::to_string(info.param); });

TEST(FirTaps, OneTapScalesEachSampleAndIgnoresTheHistory) {
  const double h = -0.75;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  FirState* state = nullptr;
  ASSERT_EQ(FirCreate(&state, &h, 1, &nan), STATUS_OK);
  const std::vector<double> x = {1.0, -2.5, 1e300, 3e-310, 0.125, -1e-3, 7.0};
  std::vector<double> y = x;
  ASSERT_EQ(FirFilterInPlace(y.data(), static_cast<int32_t>(y.size()), state), STATUS_OK);
  for (std::size_t i = 0; i < x.size(); ++i) {
    EXPECT_EQ(y[i], h * x[i]) << "sample " << i;
  }
  EXPECT_EQ(state->delayLine[0], x.back());
  ASSERT_EQ(FirFree(state), STATUS_OK);
}

TEST(FirLayout, StateIsOneAlignedBlockInTheStatedOrder) {
  for (const int32_t n : {1, 3, 32, 64, 1000}) {
    SCOPED_TRACE("taps " + std::to_string(n));
    const std::vector<double> h = Noise(static_cast<std::size_t>(n), 7);
    FirState* state = nullptr;
    ASSERT_EQ(FirCreate(&state, h.data(), n, nullptr), STATUS_OK);
    const auto at = [](const void* p) { return reinterpret_cast<std::uintptr_t>(p); };
    const std::uintptr_t base = at(state);
    EXPECT_EQ(base % 64, 0u);
    EXPECT_EQ(state->tag, FIR_STATE_TAG);
    EXPECT_EQ(state->tapCount, n);
    EXPECT_EQ(state->delayLength, n);
    EXPECT_EQ(state->ownsMemory, 1);
    // No FFT form: its regions are empty.
    EXPECT_EQ(state->fftLength, -1);
    EXPECT_EQ(state->fftSetup, nullptr);
    EXPECT_EQ(state->tapSpectrum, nullptr);
    EXPECT_EQ(state->fftBlock, nullptr);
    EXPECT_EQ(state->fftScratch, nullptr);
    EXPECT_EQ(state->fftScratchSize, 0);
    // record, reversed taps (n), delay line (3n+4), chunk work area (4098), no overlaps.
    const std::uintptr_t d = sizeof(double);
    EXPECT_GE(at(state->reversedTaps), base + sizeof(FirState));
    EXPECT_GE(at(state->delayLine), at(state->reversedTaps) + d * static_cast<std::uintptr_t>(n));
    EXPECT_GE(at(state->chunkWork),
              at(state->delayLine) + d * (3 * static_cast<std::uintptr_t>(n) + 4));
    for (int32_t i = 0; i < n; ++i) {
      EXPECT_EQ(state->reversedTaps[i], h[static_cast<std::size_t>(n - 1 - i)]);
    }
    // The whole extent is written, so that a sanitizer sees any region outside the block.
    std::fill(state->delayLine, state->delayLine + 3 * n + 4, 0.5);
    std::fill(state->chunkWork, state->chunkWork + FIR_CHUNK_SAMPLES + 2, 0.5);
    ASSERT_EQ(FirFree(state), STATUS_OK);
  }
}

TEST(FirLayout, FreeLeavesARecordItDoesNotOwnAlone) {
  // A record laid out by its owner (owns memory 0) is not the filter's to release; a
  // release would hand a stack address to the heap.
  double taps[1] = {1.0};
  double line[7] = {};
  double work[FIR_CHUNK_SAMPLES + 2] = {};
  FirState record{};
  record.tag = FIR_STATE_TAG;
  record.reversedTaps = taps;
  record.delayLine = line;
  record.tapCount = 1;
  record.fftLength = -1;
  record.delayLength = 1;
  record.chunkWork = work;
  record.ownsMemory = 0;
  unsigned char before[sizeof(FirState)];
  std::memcpy(before, &record, sizeof(FirState));
  EXPECT_EQ(FirFree(&record), STATUS_OK);
  EXPECT_EQ(std::memcmp(&record, before, sizeof(FirState)), 0);
}

}  // namespace
