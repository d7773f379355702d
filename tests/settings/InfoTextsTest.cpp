// The information texts written straight into a destination of a given capacity: cut at
// the capacity with a terminator, and the widest texts within the capacity announced.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "settings/InfoTexts.h"
#include "tests/support/ExpectedTexts.h"
#include "tests/support/NamedCases.h"

namespace {

using testsupport::ExpectedRanges;
using testsupport::ExpectedRates;

using Writer = void (*)(char*, size_t);

struct BoundCase {
  const char* name;
  Writer write;
};

class BoundedTexts : public ::testing::TestWithParam<BoundCase> {};

TEST_P(BoundedTexts, StopAtTheCapacityWithATerminator) {
  const Writer write = GetParam().write;
  std::vector<char> full(1024, '#');
  write(full.data(), full.size());
  const std::string text(full.data(), strnlen(full.data(), full.size()));
  ASSERT_GT(text.size(), 20u);
  for (size_t capacity : {size_t{0}, size_t{1}, size_t{2}, size_t{17}, text.size(), text.size() + 1,
                          text.size() + 2}) {
    std::vector<char> buffer(capacity + 16, '#');
    write(buffer.data(), capacity);
    const std::string guard(buffer.begin() + static_cast<long>(capacity), buffer.end());
    EXPECT_EQ(guard, std::string(16, '#')) << "capacity " << capacity << ": wrote past it";
    if (capacity == 0) {
      EXPECT_EQ(std::string(buffer.begin(), buffer.end()), std::string(16, '#'));
      continue;
    }
    const size_t kept = std::min(text.size(), capacity - 1);
    EXPECT_EQ(std::string(buffer.data(), kept), text.substr(0, kept)) << "capacity " << capacity;
    EXPECT_EQ(buffer[kept], '\0') << "capacity " << capacity;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, BoundedTexts,
    ::testing::Values(
        BoundCase{"Delay", [](char* d, size_t n) { FormatInfoText(d, n, false, 8, 7905); }},
        BoundCase{"Warning", [](char* d, size_t n) { FormatInfoText(d, n, true, 8, 7905); }},
        BoundCase{"OctaveRates",
                  [](char* d, size_t n) { FormatSubbandRateText(d, n, true, 8, 2147483647, 9); }},
        BoundCase{"UniformRates",
                  [](char* d, size_t n) { FormatSubbandRateText(d, n, false, 8, 48000, 256); }},
        BoundCase{
            "OctaveRanges",
            [](char* d, size_t n) { FormatSubbandRangeText(d, n, true, 8, -2147483647 - 1); }},
        BoundCase{"UniformRanges",
                  [](char* d, size_t n) { FormatSubbandRangeText(d, n, false, 3, 44100); }}),
    testsupport::CaseName());

// The longest texts, at the widest rates, fit the capacities announced for them.
TEST(InfoTextLimits, TheWidestTextsStayBelow200Bytes) {
  for (int rate : {2147483647, -2147483647 - 1}) {
    for (bool octave : {true, false}) {
      char buffer[1024];
      FormatSubbandRateText(buffer, sizeof buffer, octave, 8, rate, 256);
      EXPECT_EQ(buffer, ExpectedRates(octave, 8, rate));
      EXPECT_LT(std::strlen(buffer), 200u);
      FormatSubbandRangeText(buffer, sizeof buffer, octave, 8, rate);
      EXPECT_EQ(buffer, ExpectedRanges(octave, 8, rate));
      EXPECT_LT(std::strlen(buffer), 200u);
    }
  }
}

}  // namespace
