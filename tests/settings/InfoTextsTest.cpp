// The information texts written straight into a destination of a given capacity: cut at
// the capacity with a terminator, and the widest texts within the capacity announced.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "settings/InfoTexts.h"
#include "tests/support/NamedCases.h"

namespace {

using Writer = void (*)(char*, size_t);

struct BoundCase {
  const char* name;
  // Only the destination and its capacity stay open; the captureless lambdas below convert to this
  // pointer and fix every other argument.
  Writer write;
};

class BoundedTexts : public ::testing::TestWithParam<BoundCase> {};

TEST_P(BoundedTexts, StopAtTheCapacityWithATerminator) {
  const Writer write = GetParam().write;
  // The '#' fill holds no zero byte, so strnlen stops at the terminator the writer put there, or
  // at 1024 if it put none.
  std::vector<char> full(1024, '#');
  write(full.data(), full.size());
  const std::string text(full.data(), strnlen(full.data(), full.size()));
  // Capacity 17 keeps 16 characters, so a text of more than 20 is sure to be cut by every fixed
  // capacity below.
  ASSERT_GT(text.size(), 20u);
  // Capacity 1 has room for the terminator alone; text.size() loses just the last character, one
  // more fits exactly, and two more leave a byte spare.
  for (size_t capacity : {size_t{0}, size_t{1}, size_t{2}, size_t{17}, text.size(), text.size() + 1,
                          text.size() + 2}) {
    // The 16 extra bytes catch an overrun inside memory the test owns, and give capacity 0 a real
    // address to pass.
    std::vector<char> buffer(capacity + 16, '#');
    write(buffer.data(), capacity);
    const std::string guard(buffer.begin() + static_cast<long>(capacity), buffer.end());
    EXPECT_EQ(guard, std::string(16, '#')) << "capacity " << capacity << ": wrote past it";
    // Handled apart because capacity - 1 would wrap round to the largest size_t, and no terminator
    // can be expected.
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

// The longest texts, at the widest rates either way, fit the capacities announced for them.
struct WidestText {
  bool octave;
  int rate;
  const char* rates;
  const char* ranges;
};
// At 2147483647 with 8 stages the lowest rate is 2147483647 / 256 = 8388607.996, printed as
// 8388608.0, and the highest is half the rate, 1073741823.5. In the negative ranges a double dash
// is the separator followed by a minus sign.
const WidestText kWidest[] = {
    {true, 2147483647,
     "  8388608.0  |  8388608.0  |  16777216.0  |  33554432.0  |  67108864.0  |  134217727.9  |  "
     "268435455.9  |  536870911.8  |  1073741823.5  [Hz]",
     "  0-4194.30 | 4194.30-8388.61 | 8388.61-16777.22 | 16777.22-33554.43 | 33554.43-67108.86 | "
     "67108.86-134217.73 | 134217.73-268435.46 | 268435.46-536870.91 | 536870.9-1073741.8  [kHz]"},
    {true, -2147483647 - 1,
     "  -8388608.0  |  -8388608.0  |  -16777216.0  |  -33554432.0  |  -67108864.0  |  "
     "-134217728.0  |  -268435456.0  |  -536870912.0  |  -1073741824.0  [Hz]",
     "  0--4194.30 | -4194.30--8388.61 | -8388.61--16777.22 | -16777.22--33554.43 | "
     "-33554.43--67108.86 | -67108.86--134217.73 | -134217.73--268435.46 | "
     "-268435.46--536870.91 | -536870.9--1073741.8  [kHz]"},
    {false, 2147483647, " 8388608.0 [Hz] for all 256 bands",
     " 4194304.0 [Hz] bandwidth for all bands"},
    {false, -2147483647 - 1, " -8388608.0 [Hz] for all 256 bands",
     " -4194304.0 [Hz] bandwidth for all bands"},
};

TEST(InfoTextLimits, TheWidestTextsStayBelow200Bytes) {
  for (const WidestText& widest : kWidest) {
    char buffer[1024];
    // The band count 256 shows only in the uniform text; the octave text lists 9 rates, one more
    // than its stages.
    FormatSubbandRateText(buffer, sizeof buffer, widest.octave, 8, widest.rate, 256);
    EXPECT_STREQ(buffer, widest.rates);
    // The buffer is far larger than 200, so an overlong text fails here instead of being cut to
    // fit; 199 characters and the terminator fill 200 bytes.
    EXPECT_LT(std::strlen(buffer), 200u);
    FormatSubbandRangeText(buffer, sizeof buffer, widest.octave, 8, widest.rate);
    EXPECT_STREQ(buffer, widest.ranges);
    EXPECT_LT(std::strlen(buffer), 200u);
  }
}

}  // namespace
