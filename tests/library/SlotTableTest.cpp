// The plug-in library as the host sees it: the 26 entries of the instance's table, each
// called by position through a typed function pointer.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "bankhost/Bank.h"
#include "host/PluginLibrary.h"
#include "host/RecordingHost.h"
#include "host/Slots.h"
#include "tests/support/MessageTrace.h"

namespace {

// Each test gets a fresh instance, made in SetUp against a recording host and destroyed through
// its own slot in TearDown. The host logs each message the instance sends, so a test checks both
// what a slot returns and what it tells the host. Most calls go through ExpectSilent, which
// empties the log, runs one call and requires the log to stay empty. The log still holds the
// construction messages when a test body starts, so a test must read them before anything clears
// it.
class SlotTable : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(library.loaded()) << library.error();
    effect = library.loadEffect()(&RecordingHost::Callback, host.hostData(), 0x5eed);
    ASSERT_NE(effect, nullptr);
  }
  void TearDown() override {
    // A failed assertion in SetUp skips the test body but still leads here, so effect may be null.
    // It is also null when a test has destroyed the instance itself.
    if (effect != nullptr) EffectHandle(effect).Call<slot::DeleteSelf>(DELETE_RELEASE_MEMORY);
  }
  // Calls `call` and expects it to send nothing.
  template <typename F>
  void ExpectSilent(const char* what, F call) {
    // Drops whatever earlier calls left, so a message found afterwards can only come from this
    // call.
    host.ClearMessages();
    call();
    EXPECT_TRUE(host.messages.empty()) << what << " sent " << host.Describe();
  }

  // Members are destroyed in reverse order and only after TearDown, so the instance goes while the
  // host it calls back and the library holding its code both still exist.
  PluginLibrary library{SubbandMixerLibraryPath()};
  // Later expectations depend on these numbers: the output pin's block length is 1024, and the
  // rate and length notices are silent because they repeat 48000 and 1024.
  RecordingHost host{1024, 48000};
  KVEffect* effect = nullptr;
};

TEST_F(SlotTable, ConstructionAsksForTheSettingsThenRefreshesTheInfoText) {
  EXPECT_EQ(host.Describe(), protocol::ConstructionMessages());
  EXPECT_EQ(effect->m_hostCallback, &RecordingHost::Callback);
  EXPECT_EQ(effect->m_hostData, host.hostData());
  EXPECT_EQ(effect->m_hostContext, 0x5eedu);
  EXPECT_EQ(effect->m_baseFlag, 0);
  EXPECT_EQ(effect->m_baseReserved1, 0);
  EXPECT_EQ(effect->m_baseReserved2, 0);
  EXPECT_EQ(effect->m_baseKind, 2);  // the kind every effect of the framework reports
}

TEST_F(SlotTable, NameIsTwelveCharactersWithoutTerminator) {
  char name[16];
  // The filler exposes a write past the twelfth character: a terminator would turn name[12] from
  // '#' into 0.
  std::memset(name, '#', sizeof name);
  ExpectSilent("GetName", [&] { EffectHandle(effect).Call<slot::GetName>(name); });
  // The length must be given, because the buffer holds no terminator to stop at.
  EXPECT_EQ(std::string(name, 12), "SubbandMixer");
  EXPECT_EQ(name[12], '#');
}

TEST_F(SlotTable, KeepPinsAndPinCountRequestsSendOnlyTheKeepMessages) {
  // 42 differs from the usual 0 and 1, so getting it back proves the slot returns the host's
  // answer and not a constant.
  host.pins.pinRequestAnswer = 42;
  const EffectHandle e(effect);
  struct Case {
    const char* name;
    std::function<int32_t()> call;
    int32_t expectedMessage;
  };
  const Case cases[] = {
      {"KeepInputPins", [&] { return e.Call<slot::KeepInputPins>(); }, HOST_KEEP_INPUT_PINS},
      {"KeepOutputPins", [&] { return e.Call<slot::KeepOutputPins>(); }, HOST_KEEP_OUTPUT_PINS},
      {"OnInputPinCountRequest", [&] { return e.Call<slot::OnInputPinCountRequest>(3, 7); },
       HOST_KEEP_INPUT_PINS},
      {"OnOutputPinCountRequest", [&] { return e.Call<slot::OnOutputPinCountRequest>(3, 7); },
       HOST_KEEP_OUTPUT_PINS},
  };
  for (const Case& c : cases) {
    host.ClearMessages();
    EXPECT_EQ(c.call(), 42) << c.name;
    // The count requests were called with 3 and 7, yet the expected message carries zeros: the
    // arguments are not passed on to the host.
    EXPECT_EQ(host.Describe(), protocol::Message(c.expectedMessage, 0, "0")) << c.name;
  }
}

TEST_F(SlotTable, ReservedSlotsAnswerTheirDefaultsSilently) {
  KVEffect* e = effect;
  ExpectSilent("13", [&] { EXPECT_EQ(EffectHandle(e).Call<slot::Reserved13>(), 0); });
  ExpectSilent("14", [&] { EXPECT_EQ(EffectHandle(e).Call<slot::Reserved14>(9), 0); });
  ExpectSilent("15",
               [&] { EXPECT_EQ(EffectHandle(e).Call<slot::Reserved15>(1, 2, 3, 4, 5, 6, 7), 1); });
  ExpectSilent("16", [&] { EXPECT_EQ(EffectHandle(e).Call<slot::Reserved16>(1, 2), 1); });
  // Slots 17, 18 and 21 have no result checked; silence is the whole expectation.
  ExpectSilent("17", [&] { EffectHandle(e).Call<slot::Reserved17>(); });
  ExpectSilent("18", [&] { EffectHandle(e).Call<slot::Reserved18>(); });
  ExpectSilent("21", [&] { EffectHandle(e).Call<slot::Reserved21>(1, 2, 3); });
  ExpectSilent("23", [&] {
    EXPECT_EQ(EffectHandle(e).Call<slot::Reserved23>(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11), 0);
  });
  ExpectSilent("24", [&] { EXPECT_EQ(EffectHandle(e).Call<slot::Reserved24>(1, 2, 3, 4), 0); });
}

TEST_F(SlotTable, EveryOtherSlotAnswersAtItsPosition) {
  KVEffect* e = effect;
  // The slots whose full behaviour other tests cover; here each answers at its place.
  ExpectSilent("Start", [&] { EffectHandle(e).Call<slot::Start>(); });
  ExpectSilent("Stop", [&] { EffectHandle(e).Call<slot::Stop>(); });
  ExpectSilent("Process while stopped",
               [&] { EXPECT_EQ(EffectHandle(e).Call<slot::Process>(nullptr, nullptr, 0), 1); });

  char name[32] = {};
  ExpectSilent("GetPinName",
               [&] { EXPECT_TRUE(EffectHandle(e).Call<slot::GetPinName>(3, PIN_INPUT, name)); });
  EXPECT_STREQ(name, "Branch[3]");

  ExpectSilent("SetProperty of an unknown id",
               [&] { EffectHandle(e).Call<slot::SetProperty>(99, name, 0); });
  // A sentinel: if the unknown id wrote anything, the comparison below would show it.
  int32_t value = 0x77777777;
  ExpectSilent("GetProperty of an unknown id",
               [&] { EXPECT_EQ(EffectHandle(e).Call<slot::GetProperty>(99, &value), 0); });
  EXPECT_EQ(value, 0x77777777);
  // The result is 0 for a known id as well as an unknown one, so only the changed value, from the
  // sentinel to 4, shows that the property was read.
  ExpectSilent("GetProperty of the stage count", [&] {
    EXPECT_EQ(EffectHandle(e).Call<slot::GetProperty>(PROP_NUM_STAGE, &value), 0);
  });
  EXPECT_EQ(value, 4);

  PinFormat format;
  // Patterned bytes, with a copy kept for comparison, reveal a write by the refused direction.
  // That check must come before the output pin query, which fills the same struct.
  std::memset(&format, 0x5a, sizeof format);
  PinFormat untouched = format;
  constexpr int32_t kNotADirection = 2;  // neither PIN_INPUT nor PIN_OUTPUT
  ExpectSilent("GetPinFormat of direction 2", [&] {
    EXPECT_EQ(EffectHandle(e).Call<slot::GetPinFormat>(0, kNotADirection, &format), -1);
  });
  EXPECT_EQ(std::memcmp(&format, &untouched, sizeof format), 0);
  ExpectSilent("GetPinFormat of the output pin", [&] {
    EXPECT_EQ(EffectHandle(e).Call<slot::GetPinFormat>(0, PIN_OUTPUT, &format), 1);
  });
  EXPECT_EQ(format.blockLength, 1024);

  ExpectSilent("OnSampleRateChanged to the current rate",
               [&] { EffectHandle(e).Call<slot::OnSampleRateChanged>(48000, 1); });
  ExpectSilent("OnFrameLengthChanged to the current length",
               [&] { EffectHandle(e).Call<slot::OnFrameLengthChanged>(1024, 1); });
  // Offers back the format that the output pin query has just filled in.
  ExpectSilent("OnPinFormatChange of an input pin", [&] {
    EXPECT_EQ(EffectHandle(e).Call<slot::OnPinFormatChange>(PIN_INPUT, 0, &format), 0);
  });

  host.ClearMessages();
  EffectHandle(e).Call<slot::RegisterProperties>();
  ASSERT_EQ(host.messages.size(), 8u) << host.Describe();
  for (const RecordedMessage& m : host.messages) EXPECT_EQ(m.message, HOST_ADD_PROPERTY);
}

TEST_F(SlotTable, SlotZeroDestroysTheInstanceSilently) {
  host.ClearMessages();
  KVEffect* e = effect;
  // Cleared before the call so that TearDown does not destroy the instance a second time.
  effect = nullptr;
  // The slot returns the instance's own address; from here on e may only be compared, not
  // dereferenced.
  EXPECT_EQ(EffectHandle(e).Call<slot::DeleteSelf>(DELETE_RELEASE_MEMORY), static_cast<void*>(e));
  EXPECT_TRUE(host.messages.empty()) << host.Describe();
}

}  // namespace
