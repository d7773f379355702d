// The information texts, read through GetProperty from an instance brought to a few trees,
// stage counts and sampling rates, against the texts written out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "plugin/Splitter.h"
#include "tests/library/HostedInstance.h"

namespace {

using namespace protocol;

// The three texts an instance brought to a tree, stage count and sampling rate shows,
// written out: 8000 Hz pads the narrow fields, 2^31 - 1 Hz pushes every field wider than
// its width, and ties round as the C library rounds them (2756.25 to "2756.2").
struct TextRow {
  const char* name;
  bool octave;
  int stages;
  int rate;
  const char* info;
  const char* rates;
  const char* ranges;
};

const TextRow kTextRows[] = {
    {"Octave1Stage44100Hz", true, 1, 44100, "A/S Bank delay: 31 samples",
     "  22050.0  |  22050.0  [Hz]", "  0-11.03 | 11.0-22.1  [kHz]"},
    {"Octave4Stages44100Hz", true, 4, 44100, "A/S Bank delay: 465 samples",
     "  2756.2  |  2756.2  |  5512.5  |  11025.0  |  22050.0  [Hz]",
     "  0-1.38 | 1.38-2.76 | 2.76-5.51 | 5.51-11.03 | 11.0-22.1  [kHz]"},
    {"Octave8Stages8000Hz", true, 8, 8000, "A/S Bank delay: 7905 samples",
     "   31.2  |   31.2  |   62.5  |  125.0  |  250.0  |  500.0  |  1000.0  |  2000.0  |  "
     "4000.0  [Hz]",
     "  0-0.02 | 0.02-0.03 | 0.03-0.06 | 0.06-0.12 | 0.12-0.25 | 0.25-0.50 | 0.50-1.00 | "
     "1.00-2.00 | 2.0-4.0  [kHz]"},
    {"Octave8StagesWidestRate", true, 8, 2147483647, "A/S Bank delay: 7905 samples",
     "  8388608.0  |  8388608.0  |  16777216.0  |  33554432.0  |  67108864.0  |  134217727.9  |  "
     "268435455.9  |  536870911.8  |  1073741823.5  [Hz]",
     "  0-4194.30 | 4194.30-8388.61 | 8388.61-16777.22 | 16777.22-33554.43 | 33554.43-67108.86 | "
     "67108.86-134217.73 | 134217.73-268435.46 | 268435.46-536870.91 | 536870.9-1073741.8  [kHz]"},
    {"Uniform1Stage48000Hz", false, 1, 48000, "A/S Bank delay: 31 samples",
     " 24000.0 [Hz] for all 2 bands", " 12000.0 [Hz] bandwidth for all bands"},
    {"Uniform4Stages8000Hz", false, 4, 8000, "A/S Bank delay: 465 samples",
     " 500.0 [Hz] for all 16 bands", " 250.0 [Hz] bandwidth for all bands"},
    {"Uniform8Stages44100Hz", false, 8, 44100, "A/S Bank delay: 7905 samples",
     " 172.3 [Hz] for all 256 bands", "  86.1 [Hz] bandwidth for all bands"},
};

class InfoTexts : public InstanceTest<::testing::TestWithParam<TextRow>> {};

TEST_P(InfoTexts, ReadAsWritten) {
  const TextRow& row = GetParam();
  SetInt(PROP_TREE_STRUCTURE, row.octave ? 1 : 0);
  SetInt(PROP_NUM_STAGE, row.stages);
  OnSampleRateChanged(row.rate, 1);
  Sent();
  EXPECT_EQ(GetText(PROP_INFO), row.info);
  EXPECT_EQ(GetText(PROP_SUBBAND_SAMPLE_RATE), row.rates);
  EXPECT_EQ(GetText(PROP_SUBBAND_RANGE), row.ranges);
  EXPECT_EQ(Sent(), "") << "reading a text sends nothing";
}

INSTANTIATE_TEST_SUITE_P(TreesStagesRates, InfoTexts, ::testing::ValuesIn(kTextRows),
                         testsupport::CaseName());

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
