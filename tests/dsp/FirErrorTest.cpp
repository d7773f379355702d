// Refused calls: each returns its status and writes nothing. Every buffer a call could
// write is filled with a sentinel beforehand and compared byte for byte afterwards: the
// samples, a real state's whole block, an object without the tag, and the caller's
// pointer that FirCreate would fill.
#include <gtest/gtest.h>

#include <ostream>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "dsp/Fir.h"
#include "dsp/Vector.h"
#include "tests/dsp/Reference.h"
#include "tests/support/NamedCases.h"

namespace {

constexpr int32_t kTaps = 8;
constexpr int32_t kSamples = 16;

double Sentinel() {
  // A NaN with a payload: any arithmetic on it, or any store over it, shows in its bits.
  const uint64_t bits = 0x7FF4DEADBEEF0001ull;
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

std::vector<unsigned char> Bytes(const void* p, std::size_t size) {
  const auto* first = static_cast<const unsigned char*>(p);
  return std::vector<unsigned char>(first, first + size);
}

struct World {
  World() {
    const std::vector<double> h = dsptest::Noise(kTaps, 1);
    const std::vector<double> history = dsptest::Noise(kTaps, 2);
    EXPECT_EQ(FirCreate(&state, h.data(), kTaps, history.data()), STATUS_OK);
    samples.assign(kSamples, Sentinel());
    other.assign(kSamples, Sentinel());
    std::memset(static_cast<void*>(&foreign), 0xA5, sizeof foreign);
    // The working state's record with one bit of the tag flipped: its addresses lead to
    // the real regions, so a call that skipped the tag check would visibly write there.
    std::memcpy(static_cast<void*>(&nearMiss), state, sizeof nearMiss);
    nearMiss.tag ^= 1u;
    callerPointer = reinterpret_cast<FirState*>(static_cast<uintptr_t>(0x5A5A5A40u));
  }
  ~World() { FirFree(state); }

  // Everything a refused call must leave as it found it.
  std::vector<unsigned char> Snapshot() const {
    std::vector<unsigned char> all = Bytes(state, sizeof(FirState));
    const auto append = [&all](const void* p, std::size_t size) {
      const std::vector<unsigned char> more = Bytes(p, size);
      all.insert(all.end(), more.begin(), more.end());
    };
    append(state->reversedTaps, kTaps * sizeof(double));
    append(state->delayLine, (3 * kTaps + 4) * sizeof(double));
    append(state->chunkWork, (FIR_CHUNK_SAMPLES + 2) * sizeof(double));
    append(samples.data(), samples.size() * sizeof(double));
    append(other.data(), other.size() * sizeof(double));
    append(&foreign, sizeof foreign);
    append(&nearMiss, sizeof nearMiss);
    append(&callerPointer, sizeof callerPointer);
    return all;
  }

  FirState* state = nullptr;  // a working filter
  std::vector<double> samples;
  std::vector<double> other;
  FirState foreign;   // does not begin with FIR_STATE_TAG
  FirState nearMiss;  // a working record but for one bit of the tag
  FirState* callerPointer;
  const std::vector<double> taps = dsptest::Noise(kTaps, 3);
};

struct ErrorCase {
  const char* name;
  std::function<int32_t(World&)> call;
  int32_t expected;
};

// Cases print by name (their padding bytes hold nothing worth printing).
class RefusedCall : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(RefusedCall, ReturnsItsStatusAndWritesNothing) {
  World world;
  ASSERT_NE(world.state, nullptr);
  const std::vector<unsigned char> before = world.Snapshot();
  EXPECT_EQ(GetParam().call(world), GetParam().expected);
  EXPECT_TRUE(world.Snapshot() == before) << "a refused call wrote something";
}

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

const ErrorCase kCases[] = {
    // FirCreate: null pointers first, then the tap count, then the block.
    {"CreateNullOut", [](World& w) { return FirCreate(nullptr, w.taps.data(), kTaps, nullptr); },
     STATUS_NULL_POINTER},
    {"CreateNullTaps",
     [](World& w) { return FirCreate(&w.callerPointer, nullptr, kTaps, nullptr); },
     STATUS_NULL_POINTER},
    {"CreateNullTapsBeforeBadCount",
     [](World& w) { return FirCreate(&w.callerPointer, nullptr, 0, nullptr); },
     STATUS_NULL_POINTER},
    {"CreateZeroTaps",
     [](World& w) { return FirCreate(&w.callerPointer, w.taps.data(), 0, nullptr); },
     STATUS_BAD_TAP_COUNT},
    {"CreateNegativeTaps",
     [](World& w) { return FirCreate(&w.callerPointer, w.taps.data(), -3, nullptr); },
     STATUS_BAD_TAP_COUNT},
    {"CreateMostNegativeTaps",
     [](World& w) { return FirCreate(&w.callerPointer, w.taps.data(), kMin, nullptr); },
     STATUS_BAD_TAP_COUNT},
    // A block of 32 bytes per tap and more: 2^26 taps no longer fit an int32 byte count, and
    // a size computed in 32 bits would wrap to a small block. Refused before any tap is read.
    {"CreateBlockBeyondInt32",
     [](World& w) { return FirCreate(&w.callerPointer, w.taps.data(), 1 << 26, nullptr); },
     STATUS_NO_MEMORY},
    {"CreateLargestTapCount",
     [](World& w) {
       return FirCreate(&w.callerPointer, w.taps.data(), std::numeric_limits<int32_t>::max(),
                        nullptr);
     },
     STATUS_NO_MEMORY},
    // FirSetDelayLine
    {"SetDelayLineNullState", [](World& w) { return FirSetDelayLine(nullptr, w.other.data()); },
     STATUS_NULL_POINTER},
    {"SetDelayLineForeignObject",
     [](World& w) { return FirSetDelayLine(&w.foreign, w.other.data()); }, STATUS_WRONG_STATE},
    {"SetDelayLineNearMiss", [](World& w) { return FirSetDelayLine(&w.nearMiss, nullptr); },
     STATUS_WRONG_STATE},
    // FirFilterInPlace: null pointers, then the count, then the tag.
    {"FilterNullSamples", [](World& w) { return FirFilterInPlace(nullptr, kSamples, w.state); },
     STATUS_NULL_POINTER},
    {"FilterNullState",
     [](World& w) { return FirFilterInPlace(w.samples.data(), kSamples, nullptr); },
     STATUS_NULL_POINTER},
    {"FilterNullSamplesBeforeBadCount",
     [](World& w) { return FirFilterInPlace(nullptr, 0, w.state); }, STATUS_NULL_POINTER},
    {"FilterZeroCount", [](World& w) { return FirFilterInPlace(w.samples.data(), 0, w.state); },
     STATUS_BAD_COUNT},
    {"FilterNegativeCount",
     [](World& w) { return FirFilterInPlace(w.samples.data(), -1, w.state); }, STATUS_BAD_COUNT},
    {"FilterMostNegativeCount",
     [](World& w) { return FirFilterInPlace(w.samples.data(), kMin, w.state); }, STATUS_BAD_COUNT},
    {"FilterBadCountBeforeTag",
     [](World& w) { return FirFilterInPlace(w.samples.data(), 0, &w.foreign); }, STATUS_BAD_COUNT},
    {"FilterForeignObject",
     [](World& w) { return FirFilterInPlace(w.samples.data(), kSamples, &w.foreign); },
     STATUS_WRONG_STATE},
    {"FilterNearMiss",
     [](World& w) { return FirFilterInPlace(w.samples.data(), kSamples, &w.nearMiss); },
     STATUS_WRONG_STATE},
    // FirFree
    {"FreeNullState", [](World&) { return FirFree(nullptr); }, STATUS_NULL_POINTER},
    {"FreeForeignObject", [](World& w) { return FirFree(&w.foreign); }, STATUS_WRONG_STATE},
    // A release through it would free the working block twice.
    {"FreeNearMiss", [](World& w) { return FirFree(&w.nearMiss); }, STATUS_WRONG_STATE},
    // ScaleInPlace: the pointer, then the count (a zero factor would write zeros).
    {"ScaleNullSamples", [](World&) { return ScaleInPlace(2.0, nullptr, kSamples); },
     STATUS_NULL_POINTER},
    {"ScaleNullSamplesBeforeBadCount", [](World&) { return ScaleInPlace(0.0, nullptr, 0); },
     STATUS_NULL_POINTER},
    {"ScaleZeroCount", [](World& w) { return ScaleInPlace(0.0, w.samples.data(), 0); },
     STATUS_BAD_COUNT},
    {"ScaleNegativeCount", [](World& w) { return ScaleInPlace(2.0, w.samples.data(), -7); },
     STATUS_BAD_COUNT},
    // AddVectors: any null address, then the count.
    {"AddNullFirst",
     [](World& w) { return AddVectors(nullptr, w.other.data(), w.samples.data(), kSamples); },
     STATUS_NULL_POINTER},
    {"AddNullSecond",
     [](World& w) { return AddVectors(w.other.data(), nullptr, w.samples.data(), kSamples); },
     STATUS_NULL_POINTER},
    {"AddNullDestination",
     [](World& w) { return AddVectors(w.other.data(), w.other.data(), nullptr, kSamples); },
     STATUS_NULL_POINTER},
    {"AddNullBeforeBadCount",
     [](World& w) { return AddVectors(w.other.data(), nullptr, w.samples.data(), 0); },
     STATUS_NULL_POINTER},
    {"AddZeroCount",
     [](World& w) { return AddVectors(w.other.data(), w.other.data(), w.samples.data(), 0); },
     STATUS_BAD_COUNT},
    {"AddMostNegativeCount",
     [](World& w) { return AddVectors(w.other.data(), w.other.data(), w.samples.data(), kMin); },
     STATUS_BAD_COUNT},
};

INSTANTIATE_TEST_SUITE_P(Table, RefusedCall, ::testing::ValuesIn(kCases), testsupport::CaseName());

}  // namespace
