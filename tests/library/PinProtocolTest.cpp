// Pins as the host sees them: names, formats, the announcement of the input pins, the
// output format handshake and the host's changes of frame length and sampling rate.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <numeric>
#include <ostream>
#include <string>
#include <vector>

#include "tests/library/HostedInstance.h"

namespace {

using namespace protocol;

// Octave pins for S = 4, M = 1024: the two narrowest bands, then each band twice as wide.
const std::vector<int32_t> kOctave1024 = {64, 64, 128, 256, 512};
// As in the list for 1024, the lengths add up to the output block: 128 + 128 + 256 + 512 + 1024 =
// 2048. The narrowest band is M / 16, since four stages halve the block four times.
const std::vector<int32_t> kOctave2048 = {128, 128, 256, 512, 1024};
const std::vector<int32_t> kOctave512 = {32, 32, 64, 128, 256};

using PinTest = InstanceTest<::testing::Test>;

// Deliberately no pin direction: neither PIN_INPUT nor PIN_OUTPUT.
constexpr int32_t kNotADirection = 2;

// What an output-format handshake that the tree suits sends: the confirmation, the host's
// format read back, the new announcement, then the delay text and the output type refreshed.
std::string HandshakeTo(int32_t length, const std::vector<int32_t>& pins) {
  // The whole trace is compared as one string, so a message that is missing, extra or out of order
  // fails the test.
  return Trace({OutputPinConfirmed(length), OutputFormatRead(), Announcement(pins),
                Refreshed(PROP_INFO), Refreshed(PROP_OUTPUT_PIN_TYPE)});
}

// --- the three reference sequences (octave tree, 4 stages, separate pins) ---

TEST_F(PinTest, AnnouncementAtTheDefaultsListsFivePinsAfterTheLayoutNotice) {
  // No input pins are announced by creation alone, so the layout goes to the single pin and back
  // to make the second write a real change that announces them.
  SetByte(PROP_INPUT_STRUCTURE, 1);
  // Sent() hands over the messages so far and empties the record. Without this call the trace
  // below would start with those of the first layout change.
  Sent();
  SetByte(PROP_INPUT_STRUCTURE, 0);
  // The notice comes first, then the pin count, then the formats in pin order. The lengths follow
  // from M = 1024: 1024 / 16 = 64 for pins 0 and 1, then 128, 256 and 512.
  EXPECT_EQ(Sent(), Trace({Refreshed(PROP_INPUT_STRUCTURE), InputPinCount(5), InputPinFormat(0, 64),
                           InputPinFormat(1, 64), InputPinFormat(2, 128), InputPinFormat(3, 256),
                           InputPinFormat(4, 512)}));
  // Four octave stages give one high band each plus the remaining low band, hence 5.
  EXPECT_EQ(Fields().m_numSubbands, 5);
}

TEST_F(PinTest, ConfirmedHandshakeTo2048ReadsBackRebuildsAndAnnounces) {
  PinFormat offer = Offer(PIN_TYPE_OUTPUT, 2048);
  EXPECT_EQ(OnPinFormatChange(PIN_OUTPUT, 0, &offer), 0);
  EXPECT_EQ(Sent(), HandshakeTo(2048, kOctave2048));
  EXPECT_EQ(Fields().m_outputLength, 2048);
  EXPECT_FALSE(Fields().m_badLength);
  // One entry per stage, each half of the one before: 2048 / 2 = 1024, down to 2048 / 16 = 128.
  // The last one is also the length of the two narrowest pins.
  EXPECT_EQ(StageLengths(), (std::vector<int32_t>{1024, 512, 256, 128}));
}

// 1000 = 62·16 + 8, so four halvings leave a remainder. The sequence then has neither the
// read-back of the host's format nor an announcement, but the offer is still confirmed and the two
// properties refreshed.
TEST_F(PinTest, HandshakeToALengthThatDoesNotSuitTheTreeOnlyConfirmsAndRefreshes) {
  PinFormat offer = Offer(PIN_TYPE_OUTPUT, 1000);
  EXPECT_EQ(OnPinFormatChange(PIN_OUTPUT, 0, &offer), 0);
  EXPECT_EQ(Sent(), Trace({OutputPinConfirmed(1000), Refreshed(PROP_INFO),
                           Refreshed(PROP_OUTPUT_PIN_TYPE)}));
  // The unsuitable length is stored and marked by m_badLength, not rejected in favour of the old
  // 1024.
  EXPECT_EQ(Fields().m_outputLength, 1000);
  EXPECT_TRUE(Fields().m_badLength);
  // The records are rebuilt all the same, with the truncated lengths.
  EXPECT_EQ(StageLengths(), (std::vector<int32_t>{500, 250, 125, 62}));
  // The host's pins keep the last announcement: nothing was announced.
  EXPECT_EQ(host.pins.Count(PIN_INPUT), 0);
}

// --- handshake acceptance by the low byte of the offered type ---

struct Acceptance {
  int32_t type;
  bool accepted;
};
// Lets a failing case print its type readably. The stream writes it in decimal, so 0x41 appears as
// "type 65", while the case's name has it in hexadecimal.
std::ostream& operator<<(std::ostream& os, const Acceptance& c) { return os << "type " << c.type; }

class HandshakeAcceptance : public InstanceTest<::testing::TestWithParam<Acceptance>> {};

// An offer is accepted when its type has the bit of value 2, or both 0x40 and 0x01. So 0x43 passes
// by the first rule and 0x41 by the second, while 0x40 and 0x01 alone fail.
TEST_P(HandshakeAcceptance, ByBit2OrBits40And01Together) {
  const Acceptance c = GetParam();
  using Offerer = std::function<void(PinFormat*)>;
  // Both ways in must lead to the same handshake, so they share the checks below. The first one
  // passes pin index 3, which shows that the index does not stop an offer from being accepted.
  const std::pair<const char*, Offerer> routes[] = {
      {"OnPinFormatChange",
       [&](PinFormat* f) { EXPECT_EQ(OnPinFormatChange(PIN_OUTPUT, 3, f), 0); }},
      {"SetProperty PROP_OUTPUT_PIN_TYPE",
       [&](PinFormat* f) { SetProperty(PROP_OUTPUT_PIN_TYPE, f); }},
  };
  for (const auto& [route, offer] : routes) {
    // A new instance for each route starts again at length 1024. Otherwise the 2048 accepted
    // through the first route would satisfy the length check of the second.
    Create();
    PinFormat format = Offer(c.type, 2048);
    // A recognisable pattern in the reserved bytes makes a stray write to them show up in the byte
    // comparisons with the copy taken next.
    std::memset(format.reserved20, 0x33, sizeof format.reserved20);
    const PinFormat before = format;
    offer(&format);
    if (c.accepted) {
      // Must stop the test here, since front() on an empty list is undefined behaviour.
      ASSERT_FALSE(host.messages.empty()) << route;
      const RecordedMessage& confirm = host.messages.front();
      EXPECT_EQ(confirm.message, HOST_SET_OUTPUT_PIN_FORMAT) << route;
      // The message carries the address of the host's own record, not that of a copy.
      EXPECT_EQ(confirm.param2, reinterpret_cast<intptr_t>(&format)) << route << ": not the offer";
      // This looks at the record as it was when the message arrived, the next check at the record
      // after the call. Together they show that the flag was set before sending and has stayed
      // set.
      EXPECT_EQ(confirm.pinFormat.valid, 1) << route << ": valid not set before sending";
      EXPECT_EQ(format.valid, 1) << route << ": the host's record";
      PinFormat expected = before;
      expected.valid = 1;
      EXPECT_EQ(std::memcmp(&format, &expected, sizeof format), 0)
          << route << ": only `valid` may change in the offer";
      EXPECT_EQ(Fields().m_outputLength, 2048) << route;
    } else {
      // A refusal is silent: no message, no byte of the offer changed and the length still at its
      // default of 1024.
      EXPECT_EQ(Sent(), "") << route;
      EXPECT_EQ(std::memcmp(&format, &before, sizeof format), 0) << route;
      EXPECT_EQ(Fields().m_outputLength, 1024) << route;
    }
  }
}

// Raw types on purpose: 0x02 is PIN_TYPE_OUTPUT and 0x41 PIN_TYPE_SUBBAND; the others set
// or clear the bits around them, and 0x100 shows that only the low byte counts.
INSTANTIATE_TEST_SUITE_P(LowByte, HandshakeAcceptance,
                         ::testing::Values(Acceptance{0x02, true}, Acceptance{0x03, true},
                                           Acceptance{0x41, true}, Acceptance{0x43, true},
                                           Acceptance{0x102, true}, Acceptance{0x141, true},
                                           Acceptance{0x40, false}, Acceptance{0x01, false},
                                           Acceptance{0x100, false}, Acceptance{0x00, false}),
                         [](const auto& info) {
                           // Test names may hold only letters and digits and must be unique in the
                           // suite; the hexadecimal type gives both, as in Accepts0x141. The
                           // longest name here has 12 characters, well within the buffer.
                           char name[32];
                           std::snprintf(name, sizeof name, "%s0x%X",
                                         info.param.accepted ? "Accepts" : "Refuses",
                                         static_cast<unsigned>(info.param.type));
                           return std::string(name);
                         });

// The offered type would be accepted for the output pin, so the direction alone is what makes the
// call do nothing. The answer is 0 as for a handled offer, so the caller cannot tell the two apart
// by it.
TEST_F(PinTest, OffersForInputPinsAndOtherDirectionsAreIgnored) {
  for (int32_t direction : {int32_t{PIN_INPUT}, kNotADirection, int32_t{-1}}) {
    PinFormat format = Offer(PIN_TYPE_OUTPUT, 2048);
    const PinFormat before = format;
    EXPECT_EQ(OnPinFormatChange(direction, 0, &format), 0);
    EXPECT_EQ(Sent(), "") << "direction " << direction;
    EXPECT_EQ(std::memcmp(&format, &before, sizeof format), 0) << "direction " << direction;
    EXPECT_EQ(Fields().m_outputLength, 1024);
  }
}

// --- pin formats ---

// Input pin formats as GetPinFormat reports them, index by index.
std::vector<int32_t> ReportedInputLengths(HostedInstance& instance, int32_t count) {
  std::vector<int32_t> lengths;
  for (int32_t index = 0; index < count; ++index) {
    PinFormat format;
    // Fields the call leaves alone keep the bytes 0x5a, so the 32-bit reserved0 must still read
    // 0x5a5a5a5a afterwards.
    std::memset(&format, 0x5a, sizeof format);
    // Input pins are answered with 0, even past the last one, where the output pin is answered
    // with 1 and an unknown direction with -1.
    EXPECT_EQ(instance.GetPinFormat(index, PIN_INPUT, &format), 0) << "index " << index;
    EXPECT_EQ(format.type, PIN_TYPE_SUBBAND) << "index " << index;
    EXPECT_EQ(format.valid, 1) << "index " << index;
    // Also holds past the last pin, where both lengths are 0 although the format is marked valid.
    EXPECT_EQ(format.bufferLength, format.blockLength) << "index " << index;
    EXPECT_EQ(format.reserved0, 0x5a5a5a5a) << "index " << index << ": only named fields";
    lengths.push_back(format.blockLength);
  }
  return lengths;
}

TEST_F(PinTest, InputFormatsFollowTheTreeAndPastTheLastOctavePinAreEmpty) {
  // Index 5 is one past the last of the five octave pins and gives the closing 0.
  EXPECT_EQ(ReportedInputLengths(*this, 6), (std::vector<int32_t>{64, 64, 128, 256, 512, 0}));
  SetInt(PROP_TREE_STRUCTURE, 0);
  // The uniform tree splits every band at each stage: 2^4 = 16 pins of 1024 / 16 = 64 samples.
  EXPECT_EQ(ReportedInputLengths(*this, 16), Repeat(16, 64));
  // Besides the check, this empties the record of what the tree change sent, so that the last
  // check sees the format queries alone.
  EXPECT_NE(Sent().find(Refreshed(PROP_TREE_STRUCTURE)), std::string::npos);
  // Asking for formats sends nothing.
  ReportedInputLengths(*this, 3);
  EXPECT_EQ(Sent(), "");
}

// Whatever the stage count, the octave pins and the uniform pins each add up to the
// output block, and the announcement agrees with GetPinFormat pin by pin.
class PinLengthsAddUp
    : public InstanceTest<::testing::TestWithParam<std::tuple<int32_t, int32_t>>> {};

// With 8 stages the octave tree has 9 pins of 4, 4, 8 and so on up to 512 samples, and the uniform
// tree 256 pins of 4. With 1 stage both trees have two pins of 512.
TEST_P(PinLengthsAddUp, AndAgreeWithTheAnnouncement) {
  const auto [tree, stages] = GetParam();
  SetInt(PROP_TREE_STRUCTURE, tree);
  // None of the stage counts tested is the default 4, so this is a real change and the host's pins
  // hold an announcement for the final tree and count.
  SetInt(PROP_NUM_STAGE, stages);
  const int32_t pins = tree == 1 ? stages + 1 : 1 << stages;
  // A wrong count ends the test here, as the number of pins sets how many formats are asked for
  // and how far the doubling check indexes.
  ASSERT_EQ(host.pins.Count(PIN_INPUT), pins);
  const std::vector<int32_t> announced = host.pins.BlockLengths(PIN_INPUT);
  const std::vector<int32_t> reported = ReportedInputLengths(*this, pins);
  EXPECT_EQ(reported, announced);
  EXPECT_EQ(std::accumulate(reported.begin(), reported.end(), 0), 1024);
  if (tree == 1) {
    // Pin 0 and pin 1 share the lowest rate; each higher pin doubles.
    EXPECT_EQ(reported[0], reported[1]);
    for (int32_t p = 2; p < pins; ++p) EXPECT_EQ(reported[p], 2 * reported[p - 1]) << p;
  }
}

INSTANTIATE_TEST_SUITE_P(TreesAndStages, PinLengthsAddUp,
                         ::testing::Combine(::testing::Values(0, 1), ::testing::Values(1, 3, 8)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) == 1 ? "Octave" : "Uniform") +
                                  std::to_string(std::get<1>(info.param)) + "Stages";
                         });

// Two lengths are kept apart: the handshake moves the processing length to 2048, while the output
// pin's format goes on reporting the host's frame length, 1024.
TEST_F(PinTest, OutputFormatFollowsTheFrameLengthEvenAfterAHandshake) {
  PinFormat offer = Offer(PIN_TYPE_OUTPUT, 2048);
  OnPinFormatChange(PIN_OUTPUT, 0, &offer);
  Sent();
  PinFormat format;
  std::memset(&format, 0x5a, sizeof format);
  // The output pin is answered with 1, unlike the input pins, which are answered with 0.
  EXPECT_EQ(GetPinFormat(0, PIN_OUTPUT, &format), 1);
  EXPECT_EQ(format.type, PIN_TYPE_OUTPUT);
  EXPECT_EQ(format.valid, 1);
  EXPECT_EQ(format.blockLength, 1024);
  EXPECT_EQ(format.bufferLength, 1024);
  EXPECT_EQ(format.reserved0, 0x5a5a5a5a);

  std::memset(&format, 0x5a, sizeof format);
  const PinFormat untouched = format;
  // An unknown direction is answered with -1 and the record is left untouched, byte for byte.
  EXPECT_EQ(GetPinFormat(0, kNotADirection, &format), -1);
  EXPECT_EQ(std::memcmp(&format, &untouched, sizeof format), 0);
  EXPECT_EQ(Sent(), "");
}

TEST_F(PinTest, SinglePinReportsTheWholeBlockAsAnnounced) {
  SetByte(PROP_INPUT_STRUCTURE, 1);
  EXPECT_EQ(Sent(), Trace({Refreshed(PROP_INPUT_STRUCTURE), Announcement({1024})}));
  // The single pin carries the full block of 1024, and index 1 is already past the end, so its
  // length is 0.
  EXPECT_EQ(ReportedInputLengths(*this, 2), (std::vector<int32_t>{1024, 0}));
}

// --- pin names ---

struct NameCase {
  const char* name;
  // Written to PROP_INPUT_STRUCTURE before the name is asked for; 0 leaves the new instance with
  // its separate pins.
  uint8_t layout;
  int32_t index;
  int32_t direction;
  const char* expected;  // null: nothing written
};

class PinNames : public InstanceTest<::testing::TestWithParam<NameCase>> {};

TEST_P(PinNames, AreWrittenOrLeftAloneAndAlwaysAnswered) {
  const NameCase c = GetParam();
  if (c.layout != 0) SetByte(PROP_INPUT_STRUCTURE, c.layout);
  Sent();
  char name[32];
  // The fill holds no terminating zero, so the string comparison also depends on the plug-in
  // writing one. Where no name is expected, all 32 characters must survive.
  std::memset(name, '#', sizeof name);
  // The answer is true even when no name is written, so it does not tell the caller whether the
  // buffer was filled.
  EXPECT_TRUE(PinName(c.index, c.direction, name));
  if (c.expected != nullptr) {
    EXPECT_STREQ(name, c.expected);
  } else {
    EXPECT_EQ(std::string(name, sizeof name), std::string(sizeof name, '#'));
  }
  EXPECT_EQ(Sent(), "");
}

// Branch names take any index given here, whether or not that pin exists: 7 and 255 are past the
// last of the five pins. With the single pin the index makes no difference to the name.
INSTANTIATE_TEST_SUITE_P(Cases, PinNames,
                         ::testing::Values(NameCase{"Output", 0, 0, PIN_OUTPUT, "Input"},
                                           NameCase{"OutputIndex1", 0, 1, PIN_OUTPUT, nullptr},
                                           NameCase{"Direction2", 0, 0, kNotADirection, nullptr},
                                           NameCase{"Branch0", 0, 0, PIN_INPUT, "Branch[0]"},
                                           NameCase{"Branch3", 0, 3, PIN_INPUT, "Branch[3]"},
                                           NameCase{"PastTheLastPin", 0, 7, PIN_INPUT, "Branch[7]"},
                                           NameCase{"Branch255", 0, 255, PIN_INPUT, "Branch[255]"},
                                           NameCase{"SinglePin0", 1, 0, PIN_INPUT, "All Branch"},
                                           NameCase{"SinglePin4", 1, 4, PIN_INPUT, "All Branch"},
                                           NameCase{"SinglePinOutput", 1, 0, PIN_OUTPUT, "Input"}),
                         testsupport::CaseName());

// --- the host's frame length ---

struct FrameChange {
  const char* name;
  int32_t outputLengthBefore;  // set by a handshake first when not 1024
  int32_t inputType;           // what the host fills in for HOST_GET_INPUT_PIN_FORMAT
  int32_t length;
  int32_t kind;              // acted on only when 1
  int32_t hostOutputLength;  // what HOST_GET_OUTPUT_PIN_FORMAT reports
  std::string expectedMessages;
  int32_t expectedOutputLength;
  bool expectedBad;
  std::vector<int32_t> expectedStages;
};

class FrameLengthChange : public InstanceTest<::testing::TestWithParam<FrameChange>> {};

// The host's input format is read first. If its type has the bit of value 2, its length becomes
// the output length, otherwise the old one stays. Only a length that suits the tree leads on to
// the output read-back and the announcement, but the delay text is refreshed either way.
TEST_P(FrameLengthChange, SendsReadsAndRebuildsInOrder) {
  const FrameChange c = GetParam();
  if (c.outputLengthBefore != 1024) {
    PinFormat offer = Offer(PIN_TYPE_OUTPUT, c.outputLengthBefore);
    OnPinFormatChange(PIN_OUTPUT, 0, &offer);
  }
  // The host's answers are set after the preparing handshake, because a handshake to a suitable
  // length reads the output format back and would pick them up too early.
  host.pins.inputStream = Offer(c.inputType, c.length);
  host.pins.reportedOutputLength = c.hostOutputLength;
  Sent();
  // A kind other than 1, or the length already in force, must do nothing. In the second case the
  // host would report 2048, so a needless read-back would show in the output length as well as in
  // the messages.
  OnFrameLengthChanged(c.length, c.kind);
  EXPECT_EQ(Sent(), c.expectedMessages);
  EXPECT_EQ(Fields().m_outputLength, c.expectedOutputLength);
  EXPECT_EQ(Fields().m_badLength, c.expectedBad);
  // Stage lengths follow the output length, not the frame length: with 1000 kept they are 500,
  // 250, 125 and, truncated from 62.5, 62.
  EXPECT_EQ(StageLengths(), c.expectedStages);
  PinFormat output;
  GetPinFormat(0, PIN_OUTPUT, &output);
  // The format takes the new frame length even when the output length does not: after halving with
  // a subband type it reports 512 while m_outputLength stays 1024.
  EXPECT_EQ(output.blockLength, c.kind == 1 ? c.length : 1024) << "the output pin's format";
}

// Input types as the host fills them in: 0x03 is PIN_TYPE_OUTPUT with bit 0 set as well.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, FrameLengthChange,
    ::testing::Values(
        FrameChange{.name = "Halved",
                    .outputLengthBefore = 1024, .inputType = PIN_TYPE_OUTPUT, .length = 512,
                    .kind = 1, .hostOutputLength = 512,
                    .expectedMessages = Trace({InputFormatRead(), OutputFormatRead(),
                                               Announcement(kOctave512), Refreshed(PROP_INFO)}),
                    .expectedOutputLength = 512, .expectedBad = false,
                    .expectedStages = {256, 128, 64, 32}},
        FrameChange{.name = "HalvedWithoutBit2KeepsTheOutputLength",
                    .outputLengthBefore = 1024, .inputType = PIN_TYPE_SUBBAND, .length = 512,
                    .kind = 1, .hostOutputLength = 1024,
                    .expectedMessages = Trace({InputFormatRead(), OutputFormatRead(),
                                               Announcement(kOctave1024), Refreshed(PROP_INFO)}),
                    .expectedOutputLength = 1024, .expectedBad = false,
                    .expectedStages = {512, 256, 128, 64}},
        FrameChange{.name = "WithoutBit2AnUnsuitableLengthStays",
                    .outputLengthBefore = 1000, .inputType = PIN_TYPE_SUBBAND, .length = 512,
                    .kind = 1, .hostOutputLength = 512,
                    .expectedMessages = Trace({InputFormatRead(), Refreshed(PROP_INFO)}),
                    .expectedOutputLength = 1000, .expectedBad = true,
                    .expectedStages = {500, 250, 125, 62}},
        FrameChange{.name = "ToAnUnsuitableLength",
                    .outputLengthBefore = 1024, .inputType = 0x03, .length = 1000,
                    .kind = 1, .hostOutputLength = 1000,
                    .expectedMessages = Trace({InputFormatRead(), Refreshed(PROP_INFO)}),
                    .expectedOutputLength = 1000, .expectedBad = true,
                    .expectedStages = {500, 250, 125, 62}},
        FrameChange{.name = "KindZeroIsIgnored",
                    .outputLengthBefore = 1024, .inputType = PIN_TYPE_OUTPUT, .length = 512,
                    .kind = 0, .hostOutputLength = 512,
                    .expectedMessages = "",
                    .expectedOutputLength = 1024, .expectedBad = false,
                    .expectedStages = {512, 256, 128, 64}},
        FrameChange{.name = "TheCurrentLengthIsIgnored",
                    .outputLengthBefore = 1024, .inputType = PIN_TYPE_OUTPUT, .length = 1024,
                    .kind = 1, .hostOutputLength = 2048,
                    .expectedMessages = "",
                    .expectedOutputLength = 1024, .expectedBad = false,
                    .expectedStages = {512, 256, 128, 64}}),
    testsupport::CaseName());
// clang-format on

// --- the host's sampling rate ---

TEST_F(PinTest, SampleRateChangeRefreshesOnlyTheSubbandTexts) {
  // Each of the first two calls lacks one condition: here the rate is the current one, and in the
  // next call the rate is new but the kind is 0. Neither sends anything or changes the stored
  // rate.
  OnSampleRateChanged(48000, 1);
  EXPECT_EQ(Sent(), "");
  OnSampleRateChanged(44100, 0);
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(Fields().m_sampleRate, 48000);

  // Kept to compare addresses after the change: the stage records must stay in place, not be built
  // anew.
  const StageRecord* stages = Fields().m_stages;
  OnSampleRateChanged(44100, 1);
  EXPECT_EQ(Sent(), Trace({Refreshed(PROP_SUBBAND_SAMPLE_RATE), Refreshed(PROP_SUBBAND_RANGE)}));
  EXPECT_EQ(Fields().m_sampleRate, 44100);
  EXPECT_EQ(Fields().m_stages, stages) << "the stages do not depend on the rate";
  const std::string rates = GetText(PROP_SUBBAND_SAMPLE_RATE);
  // The widest octave band runs at half the sampling rate, 44100 / 2 = 22050, so finding it shows
  // that the text is worked out from the new rate; at 48000 it would be 24000.
  EXPECT_NE(rates.find("  22050.0  [Hz]"), std::string::npos) << rates;
}

}  // namespace
