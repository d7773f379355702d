// The defaults of the effect base class, on an effect that overrides nothing, called by
// slot: what the host gets from a plug-in that leaves an operation to the base.
#include <gtest/gtest.h>

#include <cstring>

#include "abi/KVEffect.h"
#include "abi/SubbandMixerIds.h"
#include "host/RecordingHost.h"
#include "host/Slots.h"
#include "tests/support/MessageTrace.h"

namespace {

// Gives the effect only a host callback and its data, then calls the base operations by slot in
// two phases. The calls that must stay silent come first, on prefilled arguments so that any write
// shows. The pin count requests follow, because they do add messages to the host's record.
class BareEffect final : public KVEffect {
 public:
  explicit BareEffect(RecordingHost& host) {
    m_hostCallback = &RecordingHost::Callback;
    m_hostData = host.hostData();
  }
};

TEST(BaseDefaults, AnswerWithoutWritingAndPassPinRequestsOn) {
  RecordingHost host;
  // Differs from the 0 and 1 the silent calls return and from the counts requested below, so a
  // returned 9 must be the host's answer.
  host.pins.pinRequestAnswer = 9;
  KVEffect* e = new BareEffect(host);

  char name[16];
  std::memset(name, '#', sizeof name);
  EffectHandle(e).Call<slot::GetName>(name);
  // Compared by explicit length, since the filled array has no terminator.
  EXPECT_EQ(std::string(name, 16), std::string(16, '#'));
  EXPECT_FALSE(EffectHandle(e).Call<slot::GetPinName>(0, PIN_INPUT, name));
  EXPECT_EQ(name[0], '#');
  EXPECT_EQ(EffectHandle(e).Call<slot::Process>(nullptr, nullptr, 0), 1);
  int32_t value = -5;
  EXPECT_EQ(EffectHandle(e).Call<slot::GetProperty>(PROP_NUM_STAGE, &value), 0);
  EXPECT_EQ(value, -5);
  PinFormat format{};
  format.blockLength = -5;
  EXPECT_EQ(EffectHandle(e).Call<slot::GetPinFormat>(0, PIN_INPUT, &format), 0);
  EXPECT_EQ(format.blockLength, -5);
  EXPECT_EQ(EffectHandle(e).Call<slot::OnPinFormatChange>(PIN_OUTPUT, 0, &format), 0);
  EXPECT_TRUE(host.messages.empty()) << host.Describe();

  EXPECT_EQ(EffectHandle(e).Call<slot::OnInputPinCountRequest>(3, 7), 9);
  EXPECT_EQ(EffectHandle(e).Call<slot::OnOutputPinCountRequest>(4, 8), 9);
  EXPECT_EQ(host.Describe(),
            protocol::Trace({protocol::InputPinCount(3, 7), protocol::OutputPinCount(4, 8)}));

  // Ends the effect's life; the returned address is only compared, not dereferenced.
  EXPECT_EQ(EffectHandle(e).Call<slot::DeleteSelf>(DELETE_RELEASE_MEMORY), static_cast<void*>(e));
}

}  // namespace
