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
  uint8_t editable;
  int32_t kind;
  int32_t size;
  int32_t settingFlag;
  int32_t choiceKind;  // 0: none
};

TEST_F(PropertyTest, RegistersEightDescriptorsInOrderWithEveryField) {
  const ExpectedDescriptor table[] = {
      {"Info DRUX", 2, 0, 8, 512, 0, 0},
      {"Subband Range", 7, 0, 8, 1024, 0, 0},
      {"Subband Sample Rate", 6, 0, 8, 1024, 0, 0},
      {"Num Stage", 1, 1, 4, 4, 1, 0},
      {"QMF filter", 3, 1, 4, 4, 1, CHOICE_LIST},
      {"Input structure", 5, 1, 9, 1, 1, CHOICE_SWITCH},
      {"Tree structure", 0, 1, 4, 4, 1, CHOICE_LIST},
      {"Output Pin Type", 4, 1, 10, 60, 0, 0},
  };
  RegisterProperties();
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
    const size_t used = std::strlen(e.label) + 1;
    EXPECT_EQ(std::string(d.label + used, sizeof d.label - used),
              std::string(sizeof d.label - used, '\0'))
        << "the label's tail is zero";
    EXPECT_EQ(d.editable, e.editable);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.reserved), 3), std::string(3, '\0'));
    EXPECT_EQ(d.valueKind, e.kind);
    EXPECT_EQ(d.valueSize, e.size);
    EXPECT_EQ(d.propertyId, e.id);
    EXPECT_EQ(d.choices != nullptr, e.choiceKind != 0);
    EXPECT_EQ(m.property.choiceRecordKind, e.choiceKind);
  }

  // The choice lists point into the instance's value cells, which outlive the call.
  const int32_t* cells = Fields().m_choiceValues;
  const RecordedProperty& filters = host.messages[4].property;
  const RecordedProperty& trees = host.messages[6].property;
  const RecordedProperty& layout = host.messages[5].property;
  struct Choice {
    const char* label;
    int32_t cell;
  };
  const std::vector<Choice> filterChoices = {{"32 Taps - Johnston 'C'", 0},
                                             {"32 Taps - Johnston 'D'", 1},
                                             {"32 Taps - Johnston 'E'", 2},
                                             {"64 Taps - Johnston 'E'", 3}};
  const std::vector<Choice> treeChoices = {{"Octave Spaced", 1}, {"Uniform Spaced", 0}};
  const int32_t listSize = sizeof(void*) == 4 ? 16 : static_cast<int32_t>(sizeof(ChoiceList));
  for (const auto& [recorded, expected] :
       {std::pair{&filters, &filterChoices}, std::pair{&trees, &treeChoices}}) {
    EXPECT_EQ(recorded->choiceRecordSize, listSize);
    ASSERT_EQ(recorded->choices.size(), expected->size());
    for (size_t i = 0; i < expected->size(); ++i) {
      const Choice& want = (*expected)[i];
      const RecordedProperty::Choice& got = recorded->choices[i];
      EXPECT_EQ(got.label, want.label);
      EXPECT_EQ(got.cell, &cells[want.cell]) << want.label;
      EXPECT_EQ(got.value, want.cell) << want.label;
    }
  }
  EXPECT_EQ(layout.choiceRecordSize, 572);
  EXPECT_EQ(layout.onLabel, "Serial");
  EXPECT_EQ(layout.offLabel, "Parallel");
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(cells[i], i) << "cell " << i << " after the call";
}

// --- changes and their notices ---

// One property change as the host sends it. Id 5 sends `value` as a byte, id 4 an output
// format of type 2 with `value` as its block length, the others a 32-bit integer.
struct Change {
  int32_t id;
  int32_t value;
};

void Apply(HostedInstance& instance, Change change) {
  if (change.id == PROP_INPUT_STRUCTURE) {
    instance.SetByte(change.id, static_cast<uint8_t>(change.value));
  } else if (change.id == PROP_OUTPUT_PIN_TYPE) {
    PinFormat format = Offer(PIN_TYPE_OUTPUT, change.value);
    instance.SetProperty(change.id, &format);
  } else {
    instance.SetInt(change.id, change.value);
  }
}

struct ChangeCase {
  const char* name;
  std::vector<Change> before;
  Change change;
  std::string expected;  // the messages of the change, in order; "" for silence
};

class PropertyChange : public InstanceTest<::testing::TestWithParam<ChangeCase>> {};

TEST_P(PropertyChange, SendsItsNoticesInOrder) {
  const ChangeCase& c = GetParam();
  for (Change before : c.before) Apply(*this, before);
  Sent();
  Apply(*this, c.change);
  EXPECT_EQ(Sent(), c.expected);
}

const std::string kOctaveDefault = Announcement({64, 64, 128, 256, 512});
const std::string kSubbandTexts = "29 (6, 0); 29 (7, 0)";

std::string StageNotices(const std::string& announcement) {
  return "29 (2, 0); " + announcement + "; 29 (1, 0); 29 (2, 0); " + kSubbandTexts;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PropertyChange,
    ::testing::Values(
        ChangeCase{"TreeToUniform",
                   {},
                   {0, 0},
                   Announcement(Repeat(16, 64)) + "; 29 (0, 0); " + kSubbandTexts},
        ChangeCase{"TreeFiveWhileUniformGivesOctave",
                   {{0, 0}},
                   {0, 5},
                   kOctaveDefault + "; 29 (0, 0); " + kSubbandTexts},
        ChangeCase{"TreeUnchanged", {}, {0, 1}, ""},
        ChangeCase{"StagesToTwo", {}, {1, 2}, StageNotices(Announcement({256, 256, 512}))},
        ChangeCase{"StagesNineWhileEight",
                   {{1, 8}},
                   {1, 9},
                   StageNotices(Announcement({4, 4, 8, 16, 32, 64, 128, 256, 512}))},
        ChangeCase{"StagesEightWhileEight", {{1, 8}}, {1, 8}, ""},
        ChangeCase{"StagesZeroWhileOne", {{1, 1}}, {1, 0}, StageNotices(Announcement({512, 512}))},
        ChangeCase{
            "UniformStagesToThree", {{0, 0}}, {1, 3}, StageNotices(Announcement(Repeat(8, 128)))},
        ChangeCase{"FilterTo64Taps", {}, {3, 3}, "29 (3, 0); 29 (2, 0)"},
        ChangeCase{"FilterBackTo32Taps", {{3, 3}}, {3, 1}, "29 (3, 0); 29 (2, 0)"},
        ChangeCase{"FilterOutOfRange", {}, {3, 9}, "29 (3, 0); 29 (2, 0)"},
        ChangeCase{"FilterUnchanged", {}, {3, 0}, ""},
        ChangeCase{"LayoutToSinglePin", {}, {5, 1}, "29 (5, 0); " + Announcement({1024})},
        ChangeCase{"LayoutBackToSeparatePins", {{5, 1}}, {5, 0}, "29 (5, 0); " + kOctaveDefault},
        ChangeCase{"LayoutUnchanged", {}, {5, 0}, ""},
        ChangeCase{"OutputPinType",
                   {},
                   {4, 2048},
                   "7 (0, 2048); 9 (0, record); " + Announcement({128, 128, 256, 512, 1024}) +
                       "; 29 (2, 0); 29 (4, 0)"},
        ChangeCase{"OutputPinTypeTheSameLength",
                   {},
                   {4, 1024},
                   "7 (0, 1024); 9 (0, record); " + kOctaveDefault + "; 29 (2, 0); 29 (4, 0)"},
        ChangeCase{"InfoTextIsNotEditable", {}, {2, 1}, ""},
        ChangeCase{"SubbandRatesAreNotEditable", {}, {6, 1}, ""},
        ChangeCase{"SubbandRangesAreNotEditable", {}, {7, 1}, ""},
        ChangeCase{"UnknownId", {}, {8, 1}, ""}, ChangeCase{"NegativeId", {}, {-1, 1}, ""}),
    testsupport::CaseName());

// --- what the changes leave behind ---

TEST_F(PropertyTest, FilterChangesSetTheTapsAndTheDelayAndKeepAnyNumber) {
  struct Step {
    int32_t filter;
    int32_t taps;
    int32_t delay;  // (N - 1)(2^4 - 1)
  };
  for (Step s : {Step{3, 64, 945}, Step{0, 32, 465}, Step{2, 32, 465}, Step{3, 64, 945},
                 Step{-4, 32, 465}, Step{17, 32, 465}}) {
    SetInt(PROP_QMF_FILTER, s.filter);
    EXPECT_EQ(GetInt(PROP_QMF_FILTER), s.filter);
    EXPECT_EQ(Fields().m_numTaps, s.taps) << "filter " << s.filter;
    EXPECT_EQ(Fields().m_bankDelay, s.delay) << "filter " << s.filter;
    EXPECT_EQ(GetText(PROP_INFO), "A/S Bank delay: " + std::to_string(s.delay) + " samples");
    EXPECT_NE(Fields().m_lowTaps, nullptr);
    EXPECT_NE(Fields().m_highTaps, nullptr);
    EXPECT_EQ(StageLengths(), (std::vector<int32_t>{512, 256, 128, 64})) << "filter " << s.filter;
  }
}

TEST_F(PropertyTest, StageChangesJudgeTheOutputLengthAgain) {
  PinFormat offer = Offer(PIN_TYPE_OUTPUT, 1000);  // 1000 = 8·125
  OnPinFormatChange(PIN_OUTPUT, 0, &offer);
  ASSERT_TRUE(Fields().m_badLength);
  struct Step {
    int32_t stages;
    bool bad;
  };
  for (Step s : {Step{3, false}, Step{4, true}, Step{1, false}, Step{8, true}}) {
    SetInt(PROP_NUM_STAGE, s.stages);
    EXPECT_EQ(Fields().m_badLength, s.bad) << s.stages << " stages";
    EXPECT_EQ(Fields().m_bankDelay, 31 * ((1 << s.stages) - 1)) << s.stages << " stages";
    EXPECT_EQ(StageLengths().size(), static_cast<size_t>(s.stages));
  }
}

// --- clamping: the equality test sees the value before clamping ---

struct ClampCase {
  const char* name;
  int32_t id;
  int32_t current;
  int32_t sent;
  int32_t expected;
  bool rebuilds;  // notices and announcement sent
};

class Clamping : public InstanceTest<::testing::TestWithParam<ClampCase>> {};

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
      EXPECT_EQ(host.pins.Count(PIN_INPUT), c.expected + 1) << "announced for the clamped count";
      EXPECT_EQ(RecordingHost::Describe(sent).substr(0, 10), "29 (2, 0);");
    }
  } else if (c.rebuilds) {
    EXPECT_EQ(host.pins.Count(PIN_INPUT), c.expected == 1 ? 5 : 16)
        << "announced for the clamped tree";
    const std::string notices = "; 29 (0, 0); 29 (6, 0); 29 (7, 0)";
    const std::string all = RecordingHost::Describe(sent);
    ASSERT_GT(all.size(), notices.size());
    EXPECT_EQ(all.substr(all.size() - notices.size()), notices);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Clamping,
                         ::testing::Values(ClampCase{"StagesZero", 1, 4, 0, 1, true},
                                           ClampCase{"StagesNegative", 1, 4, -3, 1, true},
                                           ClampCase{"StagesHuge", 1, 4, 0x7fffffff, 8, true},
                                           ClampCase{"StagesNineWhileEight", 1, 8, 9, 8, true},
                                           ClampCase{"StagesEightWhileEight", 1, 8, 8, 8, false},
                                           ClampCase{"StagesZeroWhileOne", 1, 1, 0, 1, true},
                                           ClampCase{"StagesInRange", 1, 4, 6, 6, true},
                                           ClampCase{"TreeFiveWhileUniform", 0, 0, 5, 1, true},
                                           ClampCase{"TreeFiveWhileOctave", 0, 1, 5, 1, true},
                                           ClampCase{"TreeNegativeWhileOctave", 0, 1, -1, 0, true},
                                           ClampCase{"TreeNegativeWhileUniform", 0, 0, -1, 0, true},
                                           ClampCase{"TreeOneWhileOctave", 0, 1, 1, 1, false}),
                         testsupport::CaseName());

// --- while started ---

TEST_F(PropertyTest, RebuildingChangesAreRefusedWhileStartedAndAppliedAfterStop) {
  const Change rebuilding[] = {{PROP_TREE_STRUCTURE, 0}, {PROP_NUM_STAGE, 6}, {PROP_QMF_FILTER, 3}};
  Start();
  Sent();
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
  EXPECT_EQ(Sent(), "29 (5, 0); " + Announcement({1024}));
  Apply(*this, {PROP_INPUT_STRUCTURE, 0});
  Sent();
  Apply(*this, {PROP_OUTPUT_PIN_TYPE, 1024});
  EXPECT_EQ(Sent(), "7 (0, 1024); 9 (0, record); " + Announcement({64, 64, 128, 256, 512}) +
                        "; 29 (2, 0); 29 (4, 0)");

  Stop();
  Sent();
  Apply(*this, rebuilding[0]);
  EXPECT_EQ(Sent(), Announcement(Repeat(16, 64)) + "; 29 (0, 0); 29 (6, 0); 29 (7, 0)");
  Apply(*this, rebuilding[1]);
  EXPECT_EQ(Sent(), StageNotices(Announcement(Repeat(64, 16))));
  Apply(*this, rebuilding[2]);
  EXPECT_EQ(Sent(), "29 (3, 0); 29 (2, 0)");
  EXPECT_EQ(Fields().m_numTaps, 64);
}

// --- reading values ---

TEST_F(PropertyTest, ValuesAreWrittenWithTheirExactSizes) {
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
  for (Read r : {Read{0, 4, 0}, Read{1, 4, 7}, Read{3, 4, 2}, Read{5, 1, 1}}) {
    unsigned char buffer[8];
    std::memset(buffer, 0xee, sizeof buffer);
    EXPECT_EQ(GetProperty(r.id, buffer), 0);
    int32_t value = 0;
    std::memcpy(&value, buffer, r.size);
    EXPECT_EQ(value, r.value) << "id " << r.id;
    for (size_t i = r.size; i < sizeof buffer; ++i)
      EXPECT_EQ(buffer[i], 0xee) << "id " << r.id << " wrote byte " << i;
  }
  for (int32_t id : {8, 99, -1}) {
    unsigned char buffer[64];
    std::memset(buffer, 0xee, sizeof buffer);
    EXPECT_EQ(GetProperty(id, buffer), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), sizeof buffer),
              std::string(sizeof buffer, '\xee'))
        << "id " << id;
  }
  EXPECT_EQ(Sent(), "");
}

TEST_F(PropertyTest, LayoutByteIsReportedAsStored) {
  for (uint8_t b : {uint8_t{2}, uint8_t{255}, uint8_t{0}}) {
    SetByte(PROP_INPUT_STRUCTURE, b);
    uint8_t read = 0x77;
    GetProperty(PROP_INPUT_STRUCTURE, &read);
    EXPECT_EQ(read, b);
  }
}

TEST_F(PropertyTest, OutputPinTypeAsksTheHostAfreshEveryTime) {
  for (uint8_t fill : {uint8_t{0x11}, uint8_t{0xc4}}) {
    PinFormat given;
    std::memset(&given, fill, sizeof given);
    ASSERT_EQ(host.pins.SetFormat(PIN_OUTPUT, 0, &given), "");
    unsigned char buffer[64];
    std::memset(buffer, 0xee, sizeof buffer);
    EXPECT_EQ(GetProperty(PROP_OUTPUT_PIN_TYPE, buffer), 0);
    EXPECT_EQ(Sent(), "9 (0, record)");
    EXPECT_EQ(std::memcmp(buffer, &given, 60), 0) << "fill " << int{fill};
    EXPECT_EQ(buffer[60], 0xee);
  }
}

}  // namespace
