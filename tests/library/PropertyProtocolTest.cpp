// Properties as the host sees them: the eight descriptors, the changes with their notices,
// the refusals while started, the clamping, and the values read back.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "tests/library/HostedInstance.h"

namespace {

using namespace protocol;

using PropertyTest = InstanceTest<::testing::Test>;

// --- registration ---

struct ExpectedDescriptor {
  const char* label;
  int32_t id;
  // Zero marks the three text properties; the test table PropertyChange runs below expects a set
  // on any of those three to send nothing.
  uint8_t editable;
  int32_t kind;
  int32_t size;         // the wire's number: a change of the published size must fail here
  int32_t settingFlag;  // HOST_ADD_PROPERTY's p1: 1 for a bank setting
  int32_t choiceKind;   // 0: none
};

// Lets the instance register once, then holds each recorded message against the row at the same
// index, so the row order is the required registration order. The recorded choice lists are
// checked afterwards, because their cells must still be readable once the registering call has
// returned.
TEST_F(PropertyTest, RegistersEightDescriptorsInOrderWithEveryField) {
  const ExpectedDescriptor table[] = {
      {"Info DRUX", PROP_INFO, 0, VALUE_TEXT, 512, 0, 0},
      {"Subband Range", PROP_SUBBAND_RANGE, 0, VALUE_TEXT, 1024, 0, 0},
      {"Subband Sample Rate", PROP_SUBBAND_SAMPLE_RATE, 0, VALUE_TEXT, 1024, 0, 0},
      {"Num Stage", PROP_NUM_STAGE, 1, VALUE_INT, 4, 1, 0},
      {"QMF filter", PROP_QMF_FILTER, 1, VALUE_INT, 4, 1, CHOICE_LIST},
      {"Input structure", PROP_INPUT_STRUCTURE, 1, VALUE_SWITCH, 1, 1, CHOICE_SWITCH},
      {"Tree structure", PROP_TREE_STRUCTURE, 1, VALUE_INT, 4, 1, CHOICE_LIST},
      {"Output Pin Type", PROP_OUTPUT_PIN_TYPE, 1, VALUE_PIN_FORMAT, 60, 0, 0},
  };
  RegisterProperties();
  // An assertion rather than an expectation: the loop and the lookups at 4, 5 and 6 below index
  // into this list and need all eight messages to exist.
  ASSERT_EQ(host.messages.size(), 8u) << host.Describe();
  for (size_t i = 0; i < 8; ++i) {
    const ExpectedDescriptor& e = table[i];
    const RecordedMessage& m = host.messages[i];
    const PropertyDescriptor& d = m.property.descriptor;
    SCOPED_TRACE(e.label);
    EXPECT_EQ(m.message, HOST_ADD_PROPERTY);
    ASSERT_TRUE(m.hasProperty);
    EXPECT_EQ(m.param1, e.settingFlag);
    EXPECT_STREQ(d.label, e.label);
    // EXPECT_STREQ stops at the terminator, so the bytes behind it need their own comparison. For
    // "QMF filter" the text takes 10 bytes and the terminator one, and everything from byte 11 to
    // the end of the field must be zero.
    const size_t used = std::strlen(e.label) + 1;
    EXPECT_EQ(std::string(d.label + used, sizeof d.label - used),
              std::string(sizeof d.label - used, '\0'))
        << "the label's tail is zero";
    EXPECT_EQ(d.editable, e.editable);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.reserved), 3), std::string(3, '\0'));
    EXPECT_EQ(d.valueKind, e.kind);
    EXPECT_EQ(d.valueSize, e.size);
    EXPECT_EQ(d.propertyId, e.id);
    // The pointer must be null exactly for the rows without a choice kind; a host can then tell
    // from the descriptor alone whether there is a list to read.
    EXPECT_EQ(d.choices != nullptr, e.choiceKind != 0);
    EXPECT_EQ(m.property.choiceRecordKind, e.choiceKind);
  }

  // The choice lists point into the instance's value cells, which outlive the call.
  const int32_t* cells = Fields().m_choiceValues;
  // By their places in the table above.
  const RecordedProperty& filters = host.messages[4].property;  // "QMF filter"
  const RecordedProperty& trees = host.messages[6].property;    // "Tree structure"
  const RecordedProperty& layout = host.messages[5].property;   // "Input structure"
  struct Choice {
    const char* label;
    int32_t cell;
  };
  // The number beside each label is both the index of its cell and the value that cell must hold.
  // List order and value are separate matters: the tree list shows octave first although its value
  // is 1.
  const std::vector<Choice> filterChoices = {{"32 Taps - Johnston 'C'", 0},
                                             {"32 Taps - Johnston 'D'", 1},
                                             {"32 Taps - Johnston 'E'", 2},
                                             {"64 Taps - Johnston 'E'", 3}};
  const std::vector<Choice> treeChoices = {{"Octave Spaced", 1}, {"Uniform Spaced", 0}};
  // With 4-byte pointers the record must have the literal size 16, so a changed layout fails
  // there; with wider pointers the expected size follows the structure itself.
  const int32_t listSize = sizeof(void*) == 4 ? 16 : static_cast<int32_t>(sizeof(ChoiceList));
  for (const auto& [recorded, expected] :
       {std::pair{&filters, &filterChoices}, std::pair{&trees, &treeChoices}}) {
    EXPECT_EQ(recorded->choiceRecordSize, listSize);
    ASSERT_EQ(recorded->choices.size(), expected->size());
    for (size_t i = 0; i < expected->size(); ++i) {
      const Choice& want = (*expected)[i];
      const RecordedProperty::Choice& got = recorded->choices[i];
      EXPECT_EQ(got.label, want.label);
      // The address is compared as well as the value: a list pointing at some other copy of the
      // number would pass the value check but not belong to this instance's cells.
      EXPECT_EQ(got.cell, &cells[want.cell]) << want.label;
      EXPECT_EQ(got.value, want.cell) << want.label;
    }
  }
  EXPECT_EQ(layout.choiceRecordSize, 572);
  EXPECT_EQ(layout.onLabel, "Serial");
  EXPECT_EQ(layout.offLabel, "Parallel");
  // All six cells are checked, including 4 and 5, which neither list refers to.
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(cells[i], i) << "cell " << i << " after the call";
}

// --- changes and their notices ---

// One property change as the host sends it. PROP_INPUT_STRUCTURE sends `value` as a byte,
// PROP_OUTPUT_PIN_TYPE an output format of PIN_TYPE_OUTPUT with `value` as its block length,
// the others a 32-bit integer.
struct Change {
  int32_t id;
  int32_t value;
};

// Picks the width of the value from the id, since the instance receives a bare pointer and must be
// given as many bytes as that property reads. Ids without a branch of their own, unknown and
// negative ones included, go out as 32-bit integers.
void Apply(HostedInstance& instance, Change change) {
  if (change.id == PROP_INPUT_STRUCTURE) {
    instance.SetByte(change.id, static_cast<uint8_t>(change.value));
  } else if (change.id == PROP_OUTPUT_PIN_TYPE) {
    // The format is a local that ends with this branch, so its address is good for the duration of
    // the call and no longer.
    PinFormat format = Offer(PIN_TYPE_OUTPUT, change.value);
    instance.SetProperty(change.id, &format);
  } else {
    instance.SetInt(change.id, change.value);
  }
}

struct ChangeCase {
  const char* name;
  // Applied first to reach the starting state; their messages are dropped before the change under
  // test.
  std::vector<Change> before;
  Change change;
  std::string expected;  // the messages of the change, in order; "" for silence
};

class PropertyChange : public InstanceTest<::testing::TestWithParam<ChangeCase>> {};

// Sent() returns the trace so far and empties it. The first call therefore discards what
// construction and the preparing changes produced, and the second sees the tested change alone.
TEST_P(PropertyChange, SendsItsNoticesInOrder) {
  const ChangeCase& c = GetParam();
  for (Change before : c.before) Apply(*this, before);
  Sent();
  Apply(*this, c.change);
  EXPECT_EQ(Sent(), c.expected);
}

// One past the last property id: no property has it.
constexpr int32_t kUnknownId = PROP_SUBBAND_RANGE + 1;

// The default bank at 1024 samples: octave, 4 stages, separate pins. The two narrowest pins carry
// 1024 / 16 = 64 samples, and the others double up to 512; together they make 1024 again.
const std::string kOctaveDefault = Announcement({64, 64, 128, 256, 512});
const std::string kSubbandTexts =
    Trace({Refreshed(PROP_SUBBAND_SAMPLE_RATE), Refreshed(PROP_SUBBAND_RANGE)});
// A tree change: the announcement, the tree refreshed, then the subband texts.
std::string TreeNotices(const std::string& announcement) {
  return Trace({announcement, Refreshed(PROP_TREE_STRUCTURE), kSubbandTexts});
}
// A stage change: the delay text, the announcement, the stages, the delay text again, the
// subband texts.
std::string StageNotices(const std::string& announcement) {
  return Trace({Refreshed(PROP_INFO), announcement, Refreshed(PROP_NUM_STAGE), Refreshed(PROP_INFO),
                kSubbandTexts});
}
// There is no announcement here, because the pin lengths depend on the output length, the tree,
// the stages and the layout, not on the number of taps.
const std::string kFilterNotices = Trace({Refreshed(PROP_QMF_FILTER), Refreshed(PROP_INFO)});
// Here the refresh comes before the announcement, the reverse of a tree change; the comparison is
// of whole strings, so the order counts.
std::string LayoutNotices(const std::string& announcement) {
  return Trace({Refreshed(PROP_INPUT_STRUCTURE), announcement});
}
// An output type taken: confirmed, read back, announced, the delay text and the type refreshed.
std::string OutputTypeNotices(int32_t length, const std::string& announcement) {
  return Trace({OutputPinConfirmed(length), OutputFormatRead(), announcement, Refreshed(PROP_INFO),
                Refreshed(PROP_OUTPUT_PIN_TYPE)});
}

// Lengths follow from 1024 samples: uniform with 4 stages gives 16 pins of 64, uniform with 3
// gives 8 of 128, octave with 8 starts at 1024 / 256 = 4. An output of 2048 doubles the default
// lengths. Where the sent value equals the stored one nothing is sent, except for the output pin
// type, which is announced again even at the same length.
INSTANTIATE_TEST_SUITE_P(
    Cases, PropertyChange,
    ::testing::Values(
        ChangeCase{"TreeToUniform",
                   {},
                   {PROP_TREE_STRUCTURE, 0},
                   TreeNotices(Announcement(Repeat(16, 64)))},
        ChangeCase{"TreeFiveWhileUniformGivesOctave",
                   {{PROP_TREE_STRUCTURE, 0}},
                   {PROP_TREE_STRUCTURE, 5},
                   TreeNotices(kOctaveDefault)},
        ChangeCase{"TreeUnchanged", {}, {PROP_TREE_STRUCTURE, 1}, ""},
        ChangeCase{
            "StagesToTwo", {}, {PROP_NUM_STAGE, 2}, StageNotices(Announcement({256, 256, 512}))},
        ChangeCase{"StagesNineWhileEight",
                   {{PROP_NUM_STAGE, 8}},
                   {PROP_NUM_STAGE, 9},
                   StageNotices(Announcement({4, 4, 8, 16, 32, 64, 128, 256, 512}))},
        ChangeCase{"StagesEightWhileEight", {{PROP_NUM_STAGE, 8}}, {PROP_NUM_STAGE, 8}, ""},
        ChangeCase{"StagesZeroWhileOne",
                   {{PROP_NUM_STAGE, 1}},
                   {PROP_NUM_STAGE, 0},
                   StageNotices(Announcement({512, 512}))},
        ChangeCase{"UniformStagesToThree",
                   {{PROP_TREE_STRUCTURE, 0}},
                   {PROP_NUM_STAGE, 3},
                   StageNotices(Announcement(Repeat(8, 128)))},
        ChangeCase{"FilterTo64Taps", {}, {PROP_QMF_FILTER, 3}, kFilterNotices},
        ChangeCase{
            "FilterBackTo32Taps", {{PROP_QMF_FILTER, 3}}, {PROP_QMF_FILTER, 1}, kFilterNotices},
        ChangeCase{"FilterOutOfRange", {}, {PROP_QMF_FILTER, 9}, kFilterNotices},
        ChangeCase{"FilterUnchanged", {}, {PROP_QMF_FILTER, 0}, ""},
        ChangeCase{"LayoutToSinglePin",
                   {},
                   {PROP_INPUT_STRUCTURE, 1},
                   LayoutNotices(Announcement({1024}))},
        ChangeCase{"LayoutBackToSeparatePins",
                   {{PROP_INPUT_STRUCTURE, 1}},
                   {PROP_INPUT_STRUCTURE, 0},
                   LayoutNotices(kOctaveDefault)},
        ChangeCase{"LayoutUnchanged", {}, {PROP_INPUT_STRUCTURE, 0}, ""},
        ChangeCase{"OutputPinType",
                   {},
                   {PROP_OUTPUT_PIN_TYPE, 2048},
                   OutputTypeNotices(2048, Announcement({128, 128, 256, 512, 1024}))},
        ChangeCase{"OutputPinTypeTheSameLength",
                   {},
                   {PROP_OUTPUT_PIN_TYPE, 1024},
                   OutputTypeNotices(1024, kOctaveDefault)},
        ChangeCase{"InfoTextIsNotEditable", {}, {PROP_INFO, 1}, ""},
        ChangeCase{"SubbandRatesAreNotEditable", {}, {PROP_SUBBAND_SAMPLE_RATE, 1}, ""},
        ChangeCase{"SubbandRangesAreNotEditable", {}, {PROP_SUBBAND_RANGE, 1}, ""},
        ChangeCase{"UnknownId", {}, {kUnknownId, 1}, ""},
        ChangeCase{"NegativeId", {}, {-1, 1}, ""}),
    testsupport::CaseName());

// --- what the changes leave behind ---

TEST_F(PropertyTest, FilterChangesSetTheTapsAndTheDelayAndKeepAnyNumber) {
  struct Step {
    int32_t filter;
    int32_t taps;
    int32_t delay;  // (N - 1)(2^4 - 1)
  };
  // Starts with 3 because a new instance already holds 0, and sending that would change nothing.
  // The delays are 63 · 15 = 945 for 64 taps and 31 · 15 = 465 for 32. The numbers -4 and 17 name
  // no design: they run with 32 taps.
  for (Step s : {Step{3, 64, 945}, Step{0, 32, 465}, Step{2, 32, 465}, Step{3, 64, 945},
                 Step{-4, 32, 465}, Step{17, 32, 465}}) {
    SetInt(PROP_QMF_FILTER, s.filter);
    // The number is read back as sent, even -4 or 17; unlike the stage count and the tree, the
    // filter number is not clamped.
    EXPECT_EQ(GetInt(PROP_QMF_FILTER), s.filter);
    EXPECT_EQ(Fields().m_numTaps, s.taps) << "filter " << s.filter;
    EXPECT_EQ(Fields().m_bankDelay, s.delay) << "filter " << s.filter;
    EXPECT_EQ(GetText(PROP_INFO), "A/S Bank delay: " + std::to_string(s.delay) + " samples");
    EXPECT_NE(Fields().m_lowTaps, nullptr);
    EXPECT_NE(Fields().m_highTaps, nullptr);
    // Each stage has half the length of the one before, starting from 1024 / 2, whichever filter
    // is set.
    EXPECT_EQ(StageLengths(), (std::vector<int32_t>{512, 256, 128, 64})) << "filter " << s.filter;
  }
}

TEST_F(PropertyTest, StageChangesJudgeTheOutputLengthAgain) {
  PinFormat offer = Offer(PIN_TYPE_OUTPUT, 1000);  // 1000 = 8·125
  OnPinFormatChange(PIN_OUTPUT, 0, &offer);
  // At the default 4 stages the length must divide by 16, and 1000 / 16 is 62.5, so the flag has
  // to be up before the steps begin.
  ASSERT_TRUE(Fields().m_badLength);
  struct Step {
    int32_t stages;
    bool bad;
  };
  // Good and bad counts alternate, so the flag must be both cleared and raised again. 1000 divides
  // by 2 and by 8, but not by 16 or 256.
  for (Step s : {Step{3, false}, Step{4, true}, Step{1, false}, Step{8, true}}) {
    SetInt(PROP_NUM_STAGE, s.stages);
    EXPECT_EQ(Fields().m_badLength, s.bad) << s.stages << " stages";
    // The delay and the stage list follow the new count even when the length is bad: 8 stages give
    // 31 · 255 = 7905.
    EXPECT_EQ(Fields().m_bankDelay, 31 * ((1 << s.stages) - 1)) << s.stages << " stages";
    EXPECT_EQ(StageLengths().size(), static_cast<size_t>(s.stages));
  }
}

// --- clamping: the equality test sees the value before clamping ---

struct ClampCase {
  const char* name;
  int32_t id;
  // Set first and read back, so it must itself be a value in range.
  int32_t current;
  int32_t sent;
  int32_t expected;
  // False just where the sent value equals the current one. Sending 9 while 8 is stored passes the
  // equality test, is clamped to 8 and rebuilds, though the stored value ends up the same.
  bool rebuilds;  // notices and announcement sent
};

class Clamping : public InstanceTest<::testing::TestWithParam<ClampCase>> {};

// Judges the clamped value twice: by reading the property back, and by the number of stages or
// input pins the host was told of. The latter would catch an announcement made with the raw value.
TEST_P(Clamping, KeepsTheValueInRange) {
  const ClampCase& c = GetParam();
  SetInt(c.id, c.current);
  ASSERT_EQ(GetInt(c.id), c.current);
  Sent();
  SetInt(c.id, c.sent);
  EXPECT_EQ(GetInt(c.id), c.expected);
  const std::vector<RecordedMessage> sent = host.messages;
  EXPECT_EQ(!sent.empty(), c.rebuilds) << RecordingHost::Describe(sent);
  if (c.id == PROP_NUM_STAGE) {
    EXPECT_EQ(StageLengths().size(), static_cast<size_t>(c.expected));
    if (c.rebuilds) {
      // These cases stay on the default octave tree, which has one pin more than it has stages: 6
      // stages announce 7 input pins.
      EXPECT_EQ(host.pins.Count(PIN_INPUT), c.expected + 1) << "announced for the clamped count";
      // The literal 10 is the length of the refresh notice for PROP_INFO plus its semicolon; if
      // the trace's wording changes, this number must change with it.
      EXPECT_EQ(RecordingHost::Describe(sent).substr(0, 10), Refreshed(PROP_INFO) + ";");
    }
  } else if (c.rebuilds) {
    // At the default 4 stages the octave tree has 4 + 1 = 5 pins and the uniform one 2^4 = 16.
    EXPECT_EQ(host.pins.Count(PIN_INPUT), c.expected == 1 ? 5 : 16)
        << "announced for the clamped tree";
    const std::string notices = "; " + Trace({Refreshed(PROP_TREE_STRUCTURE), kSubbandTexts});
    const std::string all = RecordingHost::Describe(sent);
    // Keeps the subtraction below from wrapping around, and demands that something, the
    // announcement, stands before the closing notices.
    ASSERT_GT(all.size(), notices.size());
    EXPECT_EQ(all.substr(all.size() - notices.size()), notices);
  }
}

// Values outside the range go to its nearer end: -3 stages become 1 and 0x7fffffff become 8, while
// tree 5 becomes 1 and tree -1 becomes 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, Clamping,
    ::testing::Values(ClampCase{"StagesZero", PROP_NUM_STAGE, 4, 0, 1, true},
                      ClampCase{"StagesNegative", PROP_NUM_STAGE, 4, -3, 1, true},
                      ClampCase{"StagesHuge", PROP_NUM_STAGE, 4, 0x7fffffff, 8, true},
                      ClampCase{"StagesNineWhileEight", PROP_NUM_STAGE, 8, 9, 8, true},
                      ClampCase{"StagesEightWhileEight", PROP_NUM_STAGE, 8, 8, 8, false},
                      ClampCase{"StagesZeroWhileOne", PROP_NUM_STAGE, 1, 0, 1, true},
                      ClampCase{"StagesInRange", PROP_NUM_STAGE, 4, 6, 6, true},
                      ClampCase{"TreeFiveWhileUniform", PROP_TREE_STRUCTURE, 0, 5, 1, true},
                      ClampCase{"TreeFiveWhileOctave", PROP_TREE_STRUCTURE, 1, 5, 1, true},
                      ClampCase{"TreeNegativeWhileOctave", PROP_TREE_STRUCTURE, 1, -1, 0, true},
                      ClampCase{"TreeNegativeWhileUniform", PROP_TREE_STRUCTURE, 0, -1, 0, true},
                      ClampCase{"TreeOneWhileOctave", PROP_TREE_STRUCTURE, 1, 1, 1, false}),
    testsupport::CaseName());

// --- while started ---

TEST_F(PropertyTest, RebuildingChangesAreRefusedWhileStartedAndAppliedAfterStop) {
  // The order matters after the stop, when the three are applied one upon the other: the uniform
  // tree first gives 16 pins of 64, then 6 stages give 64 pins of 1024 / 64 = 16.
  const Change rebuilding[] = {{PROP_TREE_STRUCTURE, 0}, {PROP_NUM_STAGE, 6}, {PROP_QMF_FILTER, 3}};
  Start();
  Sent();
  // Kept to compare addresses later: a refused change must leave the stage records and the taps
  // where they are, since processing may be using them.
  const StageRecord* stages = Fields().m_stages;
  const double* lowTaps = Fields().m_lowTaps;
  for (Change c : rebuilding) {
    Apply(*this, c);
    EXPECT_EQ(Sent(), "") << "id " << c.id;
  }
  EXPECT_EQ(GetInt(PROP_TREE_STRUCTURE), 1);
  EXPECT_EQ(GetInt(PROP_NUM_STAGE), 4);
  EXPECT_EQ(GetInt(PROP_QMF_FILTER), 0);
  EXPECT_EQ(Fields().m_numTaps, 32);
  EXPECT_EQ(Fields().m_stages, stages);
  EXPECT_EQ(Fields().m_lowTaps, lowTaps);
  EXPECT_EQ(Sent(), "") << "reading sends nothing";

  // The layout and the output pin type are taken while started.
  Apply(*this, {PROP_INPUT_STRUCTURE, 1});
  EXPECT_EQ(Sent(), LayoutNotices(Announcement({1024})));
  // Back to separate pins, so that the output type below is announced with the five octave lengths
  // instead of a single pin of 1024.
  Apply(*this, {PROP_INPUT_STRUCTURE, 0});
  Sent();
  Apply(*this, {PROP_OUTPUT_PIN_TYPE, 1024});
  EXPECT_EQ(Sent(), OutputTypeNotices(1024, Announcement({64, 64, 128, 256, 512})));

  Stop();
  Sent();
  Apply(*this, rebuilding[0]);
  EXPECT_EQ(Sent(), TreeNotices(Announcement(Repeat(16, 64))));
  Apply(*this, rebuilding[1]);
  EXPECT_EQ(Sent(), StageNotices(Announcement(Repeat(64, 16))));
  Apply(*this, rebuilding[2]);
  EXPECT_EQ(Sent(), kFilterNotices);
  EXPECT_EQ(Fields().m_numTaps, 64);
}

// --- reading values ---

TEST_F(PropertyTest, ValuesAreWrittenWithTheirExactSizes) {
  // All four values differ from the defaults 1, 4, 0 and 0, so a read that returned a default
  // would show.
  SetInt(PROP_TREE_STRUCTURE, 0);
  SetInt(PROP_NUM_STAGE, 7);
  SetInt(PROP_QMF_FILTER, 2);
  SetByte(PROP_INPUT_STRUCTURE, 1);
  Sent();
  struct Read {
    int32_t id;
    size_t size;
    int32_t value;
  };
  for (Read r : {Read{PROP_TREE_STRUCTURE, 4, 0}, Read{PROP_NUM_STAGE, 4, 7},
                 Read{PROP_QMF_FILTER, 4, 2}, Read{PROP_INPUT_STRUCTURE, 1, 1}}) {
    // Filled with a marker and larger than any of these values, so that a write beyond the
    // property's size is seen in the bytes behind it.
    unsigned char buffer[8];
    std::memset(buffer, 0xee, sizeof buffer);
    EXPECT_EQ(GetProperty(r.id, buffer), 0);
    int32_t value = 0;
    // Copies just the property's own bytes into a zeroed integer. For the one-byte layout this
    // gives the right number on a little-endian machine, where the first byte is the lowest.
    std::memcpy(&value, buffer, r.size);
    EXPECT_EQ(value, r.value) << "id " << r.id;
    for (size_t i = r.size; i < sizeof buffer; ++i)
      EXPECT_EQ(buffer[i], 0xee) << "id " << r.id << " wrote byte " << i;
  }
  // An id without a property also returns 0, so the return value does not tell the two apart; the
  // untouched buffer does.
  for (int32_t id : {kUnknownId, 99, -1}) {
    unsigned char buffer[64];
    std::memset(buffer, 0xee, sizeof buffer);
    EXPECT_EQ(GetProperty(id, buffer), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), sizeof buffer),
              std::string(sizeof buffer, '\xee'))
        << "id " << id;
  }
  EXPECT_EQ(Sent(), "");
}

// The byte is neither clamped nor reduced to 0 or 1: 2 and 255 come back as they were sent.
TEST_F(PropertyTest, LayoutByteIsReportedAsStored) {
  for (uint8_t b : {uint8_t{2}, uint8_t{255}, uint8_t{0}}) {
    SetByte(PROP_INPUT_STRUCTURE, b);
    // Differs from the three bytes sent, so a read that wrote nothing cannot pass.
    uint8_t read = 0x77;
    GetProperty(PROP_INPUT_STRUCTURE, &read);
    EXPECT_EQ(read, b);
  }
}

// Changes the format on the host's side between two reads, without telling the instance. A value
// cached from the first round would carry 0x11 bytes in the second and fail against 0xc4.
TEST_F(PropertyTest, OutputPinTypeAsksTheHostAfreshEveryTime) {
  for (uint8_t fill : {uint8_t{0x11}, uint8_t{0xc4}}) {
    PinFormat given;
    std::memset(&given, fill, sizeof given);
    ASSERT_EQ(host.pins.SetFormat(PIN_OUTPUT, 0, &given), "");
    unsigned char buffer[64];
    std::memset(buffer, 0xee, sizeof buffer);
    EXPECT_EQ(GetProperty(PROP_OUTPUT_PIN_TYPE, buffer), 0);
    // Exactly one request to the host for each read, and no other message.
    EXPECT_EQ(Sent(), OutputFormatRead());
    // 60 is the size the descriptor publishes for this property, and byte 60 is the first one that
    // must keep the marker.
    EXPECT_EQ(std::memcmp(buffer, &given, 60), 0) << "fill " << int{fill};
    EXPECT_EQ(buffer[60], 0xee);
  }
}

}  // namespace
