// SubbandSplitter through its real library, by slot, as a host drives it: its pins mirror
// SubbandMixer's (the full-band pin "Input", the subbands on "Branch[p]" or "All Branch"),
// it announces its output pins as SubbandMixer announces its input pins, its properties are
// SubbandMixer's eight, and a block length the tree cannot split is flagged and skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bankhost/Bank.h"
#include "host/PluginLibrary.h"
#include "host/ReferenceHost.h"
#include "tests/support/HeapCounter.h"
#include "tests/support/MessageTrace.h"
#include "tests/support/NamedCases.h"

namespace {

// An offer to the output pin type, with the settings it meets and what the splitter sends.
struct Offer {
  const char* name;
  int32_t tree;
  int32_t stages;
  uint8_t layout;
  int32_t type;
  int32_t blockLength;
  std::string messages;  // as RecordingHost::Describe prints them
};

class Offers : public ::testing::TestWithParam<Offer> {};

// After an offer, the delay text and the output pin type refreshed.
const std::string kRefreshed =
    protocol::Trace({protocol::Refreshed(PROP_INFO), protocol::Refreshed(PROP_OUTPUT_PIN_TYPE)});
// An offer taken: the one input pin of this length, then the output pins, then the notices.
std::string Announced(int32_t length, const std::vector<int32_t>& outputs) {
  return protocol::Trace({protocol::InputPinCount(1), protocol::InputPinFormat(0, length),
                          protocol::OutputAnnouncement(outputs), kRefreshed});
}

TEST_P(Offers, AnnounceTheInputPinThenTheOutputPinsMirrored) {
  const Offer& c = GetParam();
  ASSERT_TRUE(SubbandSplitterLibrary().loaded()) << SubbandSplitterLibrary().error();
  ReferenceHost host(SubbandSplitterLibrary(), 1024, 48000);
  host.SetInt(PROP_TREE_STRUCTURE, c.tree);
  host.SetInt(PROP_NUM_STAGE, c.stages);
  host.SetByte(PROP_INPUT_STRUCTURE, c.layout);
  host.rereadOnRefresh = false;
  host.recording().ClearMessages();
  host.OfferOutputFormat(c.blockLength, c.type);
  EXPECT_EQ(host.recording().Describe(), c.messages);
}

INSTANTIATE_TEST_SUITE_P(
    Handshakes, Offers,
    ::testing::Values(
        Offer{"octave_pin_per_band", 1, 4, 0, PIN_TYPE_OUTPUT, 2048,
              Announced(2048, {128, 128, 256, 512, 1024})},
        Offer{"uniform_pin_per_band", 0, 2, 0, PIN_TYPE_SUBBAND, 64,
              Announced(64, {16, 16, 16, 16})},
        Offer{"one_pin", 1, 4, 1, PIN_TYPE_OUTPUT, 2048, Announced(2048, {2048})},
        Offer{"bad_length_announces_nothing", 1, 4, 0, PIN_TYPE_OUTPUT, 1000, kRefreshed},
        // 0x40 alone: neither bit 2 nor bits 0x40 and 0x01 together, so not a stream type.
        Offer{"refused_type", 1, 4, 0, 0x40, 2048, ""}),
    testsupport::CaseName());

TEST(Splitter, PinsAreNamedAndSizedAsTheMixersMirrored) {
  ReferenceHost host(SubbandSplitterLibrary(), 1024, 48000);
  ASSERT_TRUE(host.created()) << SubbandSplitterLibrary().error();
  // Before any announcement, from the library's defaults and GetPinFormat.
  ASSERT_EQ(host.InputPinCount(), 1);
  EXPECT_EQ(host.InputBlockLength(0), 1024);
  ASSERT_EQ(host.OutputPinCount(), 5);
  const int32_t octave[] = {64, 64, 128, 256, 512};
  for (int32_t p = 0; p < 5; ++p) EXPECT_EQ(host.OutputBlockLength(p), octave[p]) << "pin " << p;

  std::string name;
  EXPECT_TRUE(host.PinName(0, PIN_INPUT, &name));
  EXPECT_EQ(name, "Input");
  EXPECT_TRUE(host.PinName(3, PIN_OUTPUT, &name));
  EXPECT_EQ(name, "Branch[3]");
  PinFormat format{};
  EXPECT_EQ(host.GetPinFormat(0, PIN_INPUT, &format), 0);
  EXPECT_EQ(format.type, PIN_TYPE_OUTPUT);
  EXPECT_EQ(format.blockLength, 1024);
  EXPECT_EQ(host.GetPinFormat(4, PIN_OUTPUT, &format), 1);
  EXPECT_EQ(format.type, PIN_TYPE_SUBBAND);
  EXPECT_EQ(format.blockLength, 512);
  EXPECT_EQ(format.bufferLength, 512);
  EXPECT_EQ(host.GetPinFormat(0, 2, &format), -1);

  host.SetByte(PROP_INPUT_STRUCTURE, 1);
  ASSERT_EQ(host.OutputPinCount(), 1);
  EXPECT_EQ(host.OutputBlockLength(0), 1024);
  EXPECT_TRUE(host.PinName(2, PIN_OUTPUT, &name));
  EXPECT_EQ(name, "All Branch");

  // The input pin takes the host's stream: its block follows the frame length.
  host.ChangeFrameLength(512);
  EXPECT_EQ(host.InputBlockLength(0), 512);
  EXPECT_EQ(host.OutputBlockLength(0), 512);
}

// The same eight properties as SubbandMixer, in the same order with the same kinds, sizes,
// flags and choices; only the layout's label names the pins it arranges.
TEST(Splitter, RegistersTheMixersPropertiesWithItsOwnLayoutLabel) {
  ReferenceHost split(SubbandSplitterLibrary(), 1024, 48000);
  ReferenceHost mix(SubbandMixerLibrary(), 1024, 48000);
  ASSERT_TRUE(split.created() && mix.created());
  split.RegisterProperties();
  mix.RegisterProperties();
  ASSERT_EQ(split.properties().size(), 8u);
  ASSERT_EQ(mix.properties().size(), 8u);
  for (size_t i = 0; i < 8; ++i) {
    const RecordedProperty& a = split.properties()[i];
    const RecordedProperty& b = mix.properties()[i];
    const int32_t id = b.descriptor.propertyId;
    EXPECT_EQ(a.descriptor.propertyId, id) << "property " << i;
    EXPECT_STREQ(a.descriptor.label,
                 id == PROP_INPUT_STRUCTURE ? "Output structure" : b.descriptor.label);
    EXPECT_EQ(a.descriptor.editable, b.descriptor.editable) << "id " << id;
    EXPECT_EQ(a.descriptor.valueKind, b.descriptor.valueKind) << "id " << id;
    EXPECT_EQ(a.descriptor.valueSize, b.descriptor.valueSize) << "id " << id;
    EXPECT_EQ(a.choiceRecordKind, b.choiceRecordKind) << "id " << id;
    ASSERT_EQ(a.choices.size(), b.choices.size()) << "id " << id;
    for (size_t k = 0; k < a.choices.size(); ++k) {
      EXPECT_EQ(a.choices[k].label, b.choices[k].label);
      EXPECT_EQ(a.choices[k].value, b.choices[k].value);
    }
    EXPECT_EQ(a.onLabel, b.onLabel);
    EXPECT_EQ(a.offLabel, b.offLabel);
  }
  // Same clamping, same texts.
  for (int32_t stages : {0, 9, 3}) {
    split.SetInt(PROP_NUM_STAGE, stages);
    mix.SetInt(PROP_NUM_STAGE, stages);
    EXPECT_EQ(split.ReadInt(PROP_NUM_STAGE), mix.ReadInt(PROP_NUM_STAGE)) << stages;
  }
  split.SetInt(PROP_TREE_STRUCTURE, -4);
  mix.SetInt(PROP_TREE_STRUCTURE, -4);
  split.SetInt(PROP_QMF_FILTER, 3);
  mix.SetInt(PROP_QMF_FILTER, 3);
  for (int32_t id : {PROP_TREE_STRUCTURE, PROP_INFO, PROP_SUBBAND_SAMPLE_RATE, PROP_SUBBAND_RANGE})
    EXPECT_EQ(split.Show(id), mix.Show(id)) << "id " << id;
  EXPECT_EQ(split.ReadText(PROP_INFO), "A/S Bank delay: 441 samples");
}

TEST(Splitter, SkipsBlocksOfALengthTheTreeCannotSplitUntilTheStagesSuitIt) {
  HeapCounter counter(&SubbandSplitterLibrary());
  ReferenceHost host(SubbandSplitterLibrary(), 1024, 48000,
                     counter.available() ? &counter : nullptr);
  ASSERT_TRUE(host.created()) << SubbandSplitterLibrary().error();
  host.RegisterProperties();
  host.OfferOutputFormat(1000, PIN_TYPE_OUTPUT);
  EXPECT_EQ(host.ReadText(PROP_INFO),
            "Bad Length of Ouput Signal!! (lenght must be multiple of 16)");
  host.Start();
  std::fill_n(host.Input(0), host.InputBlockLength(0), 0.5);
  EXPECT_EQ(host.Process(), 1);
  for (int32_t p = 0; p < host.OutputPinCount(); ++p)
    for (int32_t i = 0; i < host.OutputBlockLength(p); ++i)
      ASSERT_EQ(host.Output(p)[i], 0.0) << "pin " << p << " sample " << i;
  host.Stop();

  // 1000 is a multiple of 2^3: three stages take it, and the pins follow.
  host.SetInt(PROP_NUM_STAGE, 3);
  EXPECT_EQ(host.ReadText(PROP_INFO), "A/S Bank delay: 217 samples");
  ASSERT_EQ(host.InputBlockLength(0), 1000);
  ASSERT_EQ(host.OutputPinCount(), 4);
  host.Start();
  std::fill_n(host.Input(0), 1000, 0.5);
  host.Process();
  host.Process();
  host.Stop();
  // A constant input reaches the lowest band, whose DC gain is the prototype's sum per
  // stage, and so is not silent.
  EXPECT_NE(host.Output(0)[host.OutputBlockLength(0) - 1], 0.0);
  EXPECT_TRUE(host.guardsIntact());
  if (counter.available()) {
    EXPECT_EQ(host.heapCallsDuringProcess().total(), 0);
  }
}

}  // namespace
