// The information texts, read through GetProperty from an instance brought to each tree,
// stage count and sampling rate, against texts composed from the printf formats.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "plugin/Splitter.h"
#include "tests/library/HostedInstance.h"
#include "tests/support/ExpectedTexts.h"

namespace {

using namespace protocol;

using testsupport::ExpectedRanges;
using testsupport::ExpectedRates;
using testsupport::Format;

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

// Construction tells the host to refresh the info text before it builds the bank; a host
// that reads the text at once, inside the callback (hosts do), reads the delay of the bank
// being built. The heap block the instance is about to take is filled with 0x41 first, so
// that a field read before it is set shows ("1094795585 samples").
template <class Instance>
std::string InfoReadDuringConstruction(const PluginLibrary& library) {
  // Through volatile pointers, so that the compiler keeps the block and its filling.
  static void* (*volatile allocate)(size_t) = &std::malloc;
  static void* (*volatile fill)(void*, int, size_t) = &std::memset;
  static void (*volatile release)(void*) = &std::free;
  void* dirty = allocate(sizeof(Instance));
  fill(dirty, 0x41, sizeof(Instance));
  release(dirty);
  RecordingHost host;
  host.textsToRead = {PROP_INFO};
  KVEffect* effect = library.loadEffect()(&RecordingHost::Callback, host.hostData(), 0);
  EXPECT_NE(effect, nullptr);
  if (effect == nullptr) return {};
  EffectHandle(effect).Call<slot::DeleteSelf>(DELETE_RELEASE_MEMORY);
  for (const RecordedMessage& m : host.messages)
    if (m.hasText) return m.text;
  ADD_FAILURE() << "no refresh of the info text: " << host.Describe();
  return {};
}

TEST(ConstructionNotice, GivesTheDelayOfTheBankBeingBuilt) {
  ASSERT_TRUE(SubbandMixerLibrary().loaded()) << SubbandMixerLibrary().error();
  ASSERT_TRUE(SubbandSplitterLibrary().loaded()) << SubbandSplitterLibrary().error();
  EXPECT_EQ(InfoReadDuringConstruction<PlugIn>(SubbandMixerLibrary()),
            "A/S Bank delay: 465 samples");
  EXPECT_EQ(InfoReadDuringConstruction<Splitter>(SubbandSplitterLibrary()),
            "A/S Bank delay: 465 samples");
}

}  // namespace
