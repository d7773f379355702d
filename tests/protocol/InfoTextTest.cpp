// The information texts, read through GetProperty from an instance brought to each tree,
// stage count and sampling rate, against texts composed here from the printf formats; and
// the bounded writing of the texts into a destination of a given capacity.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "settings/InfoTexts.h"
#include "tests/protocol/HostedInstance.h"

namespace protocol {
namespace {

// One printf-formatted piece.
template <typename... Args>
std::string Format(const char* format, Args... args) {
  char piece[128];
  std::snprintf(piece, sizeof piece, format, args...);
  return piece;
}

double Pow2(int n) {
  double p = 1.0;
  for (int i = 0; i < n; ++i) p *= 2.0;
  return p;
}

// The subband rates, band by band from the lowest: the two lowest bands share fs/2^S, band
// b >= 1 runs at fs/2^(S-b+1).
std::string ExpectedRates(bool octave, int stages, int rate) {
  const double fs = rate;
  if (!octave) return Format(" %.1f [Hz] for all %d bands", fs / Pow2(stages), 1 << stages);
  std::string text = Format("  %5.1f  |", fs / Pow2(stages));
  for (int band = 1; band < stages; ++band)
    text += Format("  %5.1f  |", fs / Pow2(stages - band + 1));
  return text + Format("  %5.1f  [Hz]", fs * 0.5);
}

// The subband ranges in kHz, band by band: band 0 from 0 to fs/2^(S+1), band b >= 1 from
// fs/2^(S-b+2) to fs/2^(S-b+1); the highest band with one decimal.
std::string ExpectedRanges(bool octave, int stages, int rate) {
  const double fs = rate;
  if (!octave) return Format(" %5.1f [Hz] bandwidth for all bands", fs / Pow2(stages + 1));
  std::string text = Format("  0-%3.2f |", fs / (Pow2(stages + 1) * 1000));
  for (int band = 1; band < stages; ++band)
    text += Format(" %3.2f-%3.2f |", fs / (Pow2(stages - band + 2) * 1000),
                   fs / (Pow2(stages - band + 1) * 1000));
  return text + Format(" %3.1f-%3.1f  [kHz]", fs / 4000, fs / 2000);
}

// Tree (octave or not), stage count, sampling rate.
using TextCase = std::tuple<bool, int, int>;

class InfoTexts : public InstanceTest<::testing::TestWithParam<TextCase>> {};

TEST_P(InfoTexts, AreComposedFromTheirPieces) {
  const auto [octave, stages, rate] = GetParam();
  SetInt(PROP_TREE_STRUCTURE, octave ? 1 : 0);
  SetInt(PROP_NUM_STAGE, stages);
  OnSampleRateChanged(rate, 1);
  Sent();
  EXPECT_EQ(GetText(PROP_SUBBAND_SAMPLE_RATE), ExpectedRates(octave, stages, rate));
  EXPECT_EQ(GetText(PROP_SUBBAND_RANGE), ExpectedRanges(octave, stages, rate));
  EXPECT_EQ(GetText(PROP_INFO), Format("A/S Bank delay: %d samples", 31 * ((1 << stages) - 1)));
  EXPECT_EQ(Sent(), "") << "reading a text sends nothing";
}

// 8000 Hz pads the narrow fields, 2^31 - 1 Hz pushes every field wider than its width.
INSTANTIATE_TEST_SUITE_P(TreesStagesRates, InfoTexts,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(1, 4, 8),
                                            ::testing::Values(44100, 48000, 8000, 2147483647)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) ? "Octave" : "Uniform") +
                                  std::to_string(std::get<1>(info.param)) + "Stages" +
                                  std::to_string(std::get<2>(info.param)) + "Hz";
                         });

using InfoTextTest = InstanceTest<::testing::Test>;

// A few texts written out by hand, for rates whose decimals are exact.
TEST_F(InfoTextTest, DefaultTextsAt48000Hz) {
  EXPECT_EQ(GetText(PROP_INFO), "A/S Bank delay: 465 samples");
  EXPECT_EQ(GetText(PROP_SUBBAND_SAMPLE_RATE),
            "  3000.0  |  3000.0  |  6000.0  |  12000.0  |  24000.0  [Hz]");
  EXPECT_EQ(GetText(PROP_SUBBAND_RANGE),
            "  0-1.50 | 1.50-3.00 | 3.00-6.00 | 6.00-12.00 | 12.0-24.0  [kHz]");
  SetInt(PROP_TREE_STRUCTURE, 0);
  EXPECT_EQ(GetText(PROP_SUBBAND_SAMPLE_RATE), " 3000.0 [Hz] for all 16 bands");
  EXPECT_EQ(GetText(PROP_SUBBAND_RANGE), " 1500.0 [Hz] bandwidth for all bands");
  SetInt(PROP_TREE_STRUCTURE, 1);
  SetInt(PROP_NUM_STAGE, 1);
  EXPECT_EQ(GetText(PROP_SUBBAND_SAMPLE_RATE), "  24000.0  |  24000.0  [Hz]");
  EXPECT_EQ(GetText(PROP_SUBBAND_RANGE), "  0-12.00 | 12.0-24.0  [kHz]");
  // Narrow numbers are padded to their field width.
  OnSampleRateChanged(320, 1);
  EXPECT_EQ(GetText(PROP_SUBBAND_SAMPLE_RATE), "  160.0  |  160.0  [Hz]");
  SetInt(PROP_NUM_STAGE, 4);
  EXPECT_EQ(GetText(PROP_SUBBAND_SAMPLE_RATE),
            "   20.0  |   20.0  |   40.0  |   80.0  |  160.0  [Hz]");
  SetInt(PROP_TREE_STRUCTURE, 0);
  EXPECT_EQ(GetText(PROP_SUBBAND_RANGE), "  10.0 [Hz] bandwidth for all bands");
}

TEST_F(InfoTextTest, InfoWarnsOfAnOutputLengthThatDoesNotSuitTheTree) {
  PinFormat offer = Offer(PIN_TYPE_OUTPUT, 1000);
  OnPinFormatChange(PIN_OUTPUT, 0, &offer);
  EXPECT_EQ(GetText(PROP_INFO), "Bad Length of Ouput Signal!! (lenght must be multiple of 16)");
  SetInt(PROP_NUM_STAGE, 8);
  EXPECT_EQ(GetText(PROP_INFO), "Bad Length of Ouput Signal!! (lenght must be multiple of 256)");
  SetInt(PROP_NUM_STAGE, 3);
  EXPECT_EQ(GetText(PROP_INFO), "A/S Bank delay: 217 samples");
  SetInt(PROP_QMF_FILTER, 3);
  EXPECT_EQ(GetText(PROP_INFO), "A/S Bank delay: 441 samples");
}

// Only the text and its terminator are written; the rest of the host's buffer stays.
TEST_F(InfoTextTest, ATextWritesNothingPastItsTerminator) {
  for (int32_t id : {PROP_INFO, PROP_SUBBAND_SAMPLE_RATE, PROP_SUBBAND_RANGE}) {
    std::vector<char> buffer(1024, '#');
    GetProperty(id, buffer.data());
    const size_t length = strnlen(buffer.data(), buffer.size());
    ASSERT_LT(length, 200u) << "id " << id;
    EXPECT_EQ(std::string(buffer.begin() + static_cast<long>(length) + 1, buffer.end()),
              std::string(buffer.size() - length - 1, '#'))
        << "id " << id;
  }
}

// --- bounded writing ---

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
    [](const auto& info) { return std::string(info.param.name); });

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
}  // namespace protocol
