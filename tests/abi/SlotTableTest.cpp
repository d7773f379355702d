// The plug-in library as the host sees it: the two exports and the 26 entries of the
// instance's table, each called by position through a typed function pointer.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "host/PluginLibrary.h"
#include "host/RecordingHost.h"
#include "host/Slots.h"

namespace {

// Loads the plug-in library, creates one instance for each test and calls that instance's table by
// slot number, while a recording host on the other end of the callback logs what the plug-in
// sends. SetUp leaves the instance in `effect` and TearDown destroys it through slot 0. The host's
// message list is shared by everything in a test and already holds the construction messages, so a
// test clears it before the call it judges; only the construction test reads it as SetUp left it.
// The export test at the end needs no instance and loads the library itself.
class SlotTable : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(library.loaded()) << library.error();
    effect = library.loadEffect()(&RecordingHost::Callback, host.hostData(), 0x5eed);
    ASSERT_NE(effect, nullptr);
  }
  // `effect` is null here when SetUp stopped early, since TearDown runs even then, or when the
  // test has destroyed the instance itself.
  void TearDown() override {
    if (effect != nullptr) slot::At<slot::DeleteSelf>(effect, 0)(effect, DELETE_RELEASE_MEMORY);
  }
  // Calls `call` and expects it to send nothing.
  template <typename F>
  void ExpectSilent(const char* what, F call) {
    // Without this, messages from construction or from an earlier call in the same test would be
    // blamed on `call`.
    host.ClearMessages();
    call();
    EXPECT_TRUE(host.messages.empty()) << what << " sent " << host.Describe();
  }

  PluginLibrary library{PluginLibrary::DefaultPath()};
  RecordingHost host{1024, 48000};
  KVEffect* effect = nullptr;
};

TEST_F(SlotTable, ConstructionAsksForTheSettingsThenRefreshesTheInfoText) {
  // Each entry reads as message number, then its two arguments, in the order sent, so a swapped or
  // extra message fails too.
  EXPECT_EQ(host.Describe(), "11 (0, 1); 11 (1, 1); 29 (2, 0)");
  EXPECT_EQ(effect->m_hostCallback, &RecordingHost::Callback);
  EXPECT_EQ(effect->m_hostData, host.hostData());
  EXPECT_EQ(effect->m_hostContext, 0x5eedu);
  EXPECT_EQ(effect->m_baseFlag, 0);
  EXPECT_EQ(effect->m_baseReserved1, 0);
  EXPECT_EQ(effect->m_baseReserved2, 0);
  EXPECT_EQ(effect->m_baseKind, 2);
}

TEST_F(SlotTable, NameIsTwelveCharactersWithoutTerminator) {
  char name[16];
  // The filler shows where writing stops: index 12 must still be '#', so a terminator written
  // after the twelve letters is caught.
  std::memset(name, '#', sizeof name);
  ExpectSilent("GetName", [&] { slot::At<slot::GetName>(effect, 1)(effect, name); });
  EXPECT_EQ(std::string(name, 12), "SubbandMixer");
  EXPECT_EQ(name[12], '#');
}

TEST_F(SlotTable, KeepPinsAndPinCountRequestsSendOnlyTheKeepMessages) {
  // 42 is unlike the 0 and 1 other slots answer by default, so getting it back shows that the
  // host's answer was handed through.
  host.pinRequestAnswer = 42;
  struct Case {
    int slotIndex;
    int32_t expectedMessage;
  };
  for (Case c : {Case{6, HOST_KEEP_INPUT_PINS}, Case{7, HOST_KEEP_OUTPUT_PINS},
                 Case{8, HOST_KEEP_INPUT_PINS}, Case{9, HOST_KEEP_OUTPUT_PINS}}) {
    host.ClearMessages();
    // Slots 6 and 7 take only the instance, 8 and 9 two more numbers. The 3 and 7 given here must
    // not show up in the message, which is expected with (0, 0).
    int32_t answer =
        c.slotIndex < 8 ? slot::At<slot::KeepInputPins>(effect, c.slotIndex)(effect)
                        : slot::At<slot::OnInputPinCountRequest>(effect, c.slotIndex)(effect, 3, 7);
    EXPECT_EQ(answer, 42) << "slot " << c.slotIndex;
    EXPECT_EQ(host.Describe(), std::to_string(c.expectedMessage) + " (0, 0)")
        << "slot " << c.slotIndex;
  }
}

TEST_F(SlotTable, ReservedSlotsAnswerTheirDefaultsSilently) {
  KVEffect* e = effect;
  ExpectSilent("13", [&] { EXPECT_EQ(slot::At<slot::Reserved13>(e, 13)(e), 0); });
  ExpectSilent("14", [&] { EXPECT_EQ(slot::At<slot::Reserved14>(e, 14)(e, 9), 0); });
  ExpectSilent("15",
               [&] { EXPECT_EQ(slot::At<slot::Reserved15>(e, 15)(e, 1, 2, 3, 4, 5, 6, 7), 1); });
  ExpectSilent("16", [&] { EXPECT_EQ(slot::At<slot::Reserved16>(e, 16)(e, 1, 2), 1); });
  ExpectSilent("17", [&] { slot::At<slot::Reserved17>(e, 17)(e); });
  ExpectSilent("18", [&] { slot::At<slot::Reserved18>(e, 18)(e); });
  ExpectSilent("21", [&] { slot::At<slot::Reserved21>(e, 21)(e, 1, 2, 3); });
  ExpectSilent("23", [&] {
    EXPECT_EQ(slot::At<slot::Reserved23>(e, 23)(e, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11), 0);
  });
  ExpectSilent("24", [&] { EXPECT_EQ(slot::At<slot::Reserved24>(e, 24)(e, 1, 2, 3, 4), 0); });
}

TEST_F(SlotTable, EveryOtherSlotAnswersAtItsPosition) {
  KVEffect* e = effect;
  // The slots whose full behaviour other tests cover; here each answers at its place.
  ExpectSilent("Start", [&] { slot::At<slot::Start>(e, 2)(e); });
  // Slot 4 is called before slot 3 so that Process meets a stopped instance; it must then answer 1
  // even with null buffers.
  ExpectSilent("Stop", [&] { slot::At<slot::Stop>(e, 4)(e); });
  ExpectSilent("Process while stopped",
               [&] { EXPECT_EQ(slot::At<slot::Process>(e, 3)(e, nullptr, nullptr, 0), 1); });

  char name[32] = {};
  ExpectSilent("GetPinName",
               [&] { EXPECT_TRUE(slot::At<slot::GetPinName>(e, 5)(e, 3, PIN_INPUT, name)); });
  EXPECT_STREQ(name, "Branch[3]");

  ExpectSilent("SetProperty of an unknown id",
               [&] { slot::At<slot::SetProperty>(e, 10)(e, 99, name, 0); });
  // GetProperty answers 0 for a known and an unknown id alike, so only this marker value tells
  // whether anything was written.
  int32_t value = 0x77777777;
  ExpectSilent("GetProperty of an unknown id",
               [&] { EXPECT_EQ(slot::At<slot::GetProperty>(e, 11)(e, 99, &value), 0); });
  EXPECT_EQ(value, 0x77777777);
  ExpectSilent("GetProperty of the stage count", [&] {
    EXPECT_EQ(slot::At<slot::GetProperty>(e, 11)(e, PROP_NUM_STAGE, &value), 0);
  });
  EXPECT_EQ(value, 4);

  PinFormat format;
  // The pattern lets the refused call (-1) be checked for leaving the struct alone; the accepted
  // call below (1) then fills the same struct.
  std::memset(&format, 0x5a, sizeof format);
  PinFormat untouched = format;
  ExpectSilent("GetPinFormat of direction 2",
               [&] { EXPECT_EQ(slot::At<slot::GetPinFormat>(e, 12)(e, 0, 2, &format), -1); });
  EXPECT_EQ(std::memcmp(&format, &untouched, sizeof format), 0);
  ExpectSilent("GetPinFormat of the output pin", [&] {
    EXPECT_EQ(slot::At<slot::GetPinFormat>(e, 12)(e, 0, PIN_OUTPUT, &format), 1);
  });
  EXPECT_EQ(format.blockLength, 1024);

  ExpectSilent("OnSampleRateChanged to the current rate",
               [&] { slot::At<slot::OnSampleRateChanged>(e, 19)(e, 48000, 1); });
  ExpectSilent("OnFrameLengthChanged to the current length",
               [&] { slot::At<slot::OnFrameLengthChanged>(e, 20)(e, 1024, 1); });
  ExpectSilent("OnPinFormatChange of an input pin", [&] {
    EXPECT_EQ(slot::At<slot::OnPinFormatChange>(e, 22)(e, PIN_INPUT, 0, &format), 0);
  });

  host.ClearMessages();
  // This slot is expected to send, one message per property, so the list is cleared by hand
  // instead of going through ExpectSilent.
  slot::At<slot::RegisterProperties>(e, 25)(e);
  ASSERT_EQ(host.messages.size(), 8u) << host.Describe();
  for (const RecordedMessage& m : host.messages) EXPECT_EQ(m.message, HOST_ADD_PROPERTY);
}

TEST_F(SlotTable, SlotZeroDestroysTheInstanceSilently) {
  host.ClearMessages();
  KVEffect* e = effect;
  // Cleared before the call so that TearDown does not destroy the instance a second time. `e` is
  // afterwards only compared as an address, never followed.
  effect = nullptr;
  EXPECT_EQ(slot::At<slot::DeleteSelf>(e, 0)(e, DELETE_RELEASE_MEMORY), static_cast<void*>(e));
  EXPECT_TRUE(host.messages.empty()) << host.Describe();
}

TEST(Exports, DefPropsWritesNameValueAndFourRecordSlots) {
  PluginLibrary library{PluginLibrary::DefaultPath()};
  ASSERT_TRUE(library.loaded()) << library.error();
  char name[13];
  std::memset(name, '#', sizeof name);
  int32_t out = 0;
  // With -1 everywhere, the entries the export must leave alone, 2 and 5, can be told from the
  // four it writes.
  int32_t record[6] = {-1, -1, -1, -1, -1, -1};
  library.defProps()(name, &out, record);
  EXPECT_EQ(std::string(name, 12), "SubbandMixer");
  EXPECT_EQ(name[12], '#');
  EXPECT_EQ(out, 75);
  EXPECT_EQ(record[0], 5);
  EXPECT_EQ(record[1], 1);
  EXPECT_EQ(record[2], -1);
  EXPECT_EQ(record[3], 7);
  EXPECT_EQ(record[4], 1);
  EXPECT_EQ(record[5], -1);

  std::memset(name, '#', sizeof name);
  // The record is optional: with null the name must still be written, again without a terminator.
  library.defProps()(name, &out, nullptr);
  EXPECT_EQ(std::string(name, 13), "SubbandMixer#");
}

}  // namespace
