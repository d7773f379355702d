// The reference host's own checks, shown to fail on effects built here to misbehave: a
// Process that writes past its blocks or allocates, and a property that changes after
// the refresh notice that names it. A check that never fails would hide the very faults
// the host-level tests rely on it to catch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "abi/Exports.h"
#include "abi/KVEffect.h"
#include "abi/SubbandMixerIds.h"
#include "bankhost/Bank.h"
#include "host/PluginLibrary.h"
#include "host/ReferenceHost.h"
#include "host/Slots.h"
#include "tests/support/HeapCounter.h"
#include "tests/support/NamedCases.h"

namespace {

// What the fake effect does; set by each test before the host creates it.
struct Behaviour {
  int32_t writeAt = 0;             // output index that Process writes (may be out of range)
  bool allocateInProcess = false;  // malloc and free inside Process
  int32_t readInputAt = 0;         // input index that Process copies to output[0]
};
Behaviour g_behaviour;

class FakeEffect final : public KVEffect {
 public:
  FakeEffect(HostCallback callback, uintptr_t hostData) {
    m_hostCallback = callback;
    m_hostData = hostData;
  }
  void* DeleteSelf(uint32_t flags) override {
    this->~FakeEffect();
    if (flags & DELETE_RELEASE_MEMORY) ::operator delete(this);
    return this;
  }
  int32_t GetPinFormat(int32_t, int32_t direction, PinFormat* format) override {
    format->type = direction == PIN_INPUT ? PIN_TYPE_SUBBAND : PIN_TYPE_OUTPUT;
    format->blockLength = 8;
    format->bufferLength = 8;
    return direction == PIN_INPUT ? 0 : 1;
  }
  int32_t Process(PinBuffer** inputs, PinBuffer** outputs, int32_t) override {
    if (g_behaviour.allocateInProcess) {
      void* volatile p = std::malloc(64);
      std::free(p);
    }
    outputs[0]->samples[0] = inputs[0]->samples[g_behaviour.readInputAt];
    outputs[0]->samples[g_behaviour.writeAt] = 1.0;
    return 1;
  }
  // Names the value in a notice while it still holds the old one, then changes it: a host
  // that reads during the callback sees the old value.
  void SetProperty(int32_t propertyId, void* value, int32_t) override {
    SendToHost(HOST_REFRESH_PROPERTY, propertyId, 0);
    std::memcpy(&m_value, value, sizeof m_value);
  }
  int32_t GetProperty(int32_t, void* destination) override {
    std::memcpy(destination, &m_value, sizeof m_value);
    return 0;
  }

 private:
  int32_t m_value = 0;
};

KVEffect* KV_CDECL LoadFake(HostCallback callback, uintptr_t hostData, uintptr_t) {
  return new FakeEffect(callback, hostData);
}

void KV_CDECL FakeDefProps(char* name, int32_t* out, void* record) {
  std::memcpy(name, "FakeEffect..", EFFECT_NAME_BYTES);
  *out = 0;
  // One input pin (DEF_PROPS_INPUT_PINS), one output pin (DEF_PROPS_OUTPUT_PINS).
  const int32_t counts[DEF_PROPS_RECORD_BYTES / 4] = {1, 1, 0, 0, 0};
  std::memcpy(record, counts, sizeof counts);
}

class HostChecks : public ::testing::Test {
 protected:
  void SetUp() override { g_behaviour = Behaviour{}; }
  void TearDown() override { g_behaviour = Behaviour{}; }
};

struct GuardCase {
  const char* name;
  int32_t writeAt;
  bool intact;
};
class GuardSamples : public ::testing::TestWithParam<GuardCase> {};

TEST_P(GuardSamples, TellAWritePastTheBlockFromOneInside) {
  g_behaviour = Behaviour{};
  g_behaviour.writeAt = GetParam().writeAt;
  ReferenceHost host(&LoadFake, &FakeDefProps, 8, 48000);
  ASSERT_TRUE(host.created());
  ASSERT_EQ(host.OutputBlockLength(), 8);
  host.Start();
  host.Process();
  host.Stop();
  EXPECT_EQ(host.guardsIntact(), GetParam().intact) << "write at " << GetParam().writeAt;
  g_behaviour = Behaviour{};
}

INSTANTIATE_TEST_SUITE_P(Writes, GuardSamples,
                         ::testing::Values(GuardCase{"first", 0, true}, GuardCase{"last", 7, true},
                                           GuardCase{"one_past_the_end", 8, false},
                                           GuardCase{"one_before_the_start", -1, false},
                                           GuardCase{"last_guard", 8 + 15, false}),
                         testsupport::CaseName());

TEST_F(HostChecks, AReadPastTheInputBlockTurnsTheOutputIntoNaN) {
  ReferenceHost host(&LoadFake, &FakeDefProps, 8, 48000);
  ASSERT_EQ(host.InputPinCount(), 1);
  ASSERT_EQ(host.InputBlockLength(0), 8);
  host.Start();
  host.Input(0)[7] = 0.25;
  g_behaviour.writeAt = 1;
  g_behaviour.readInputAt = 7;
  host.Process();
  EXPECT_EQ(host.Output()[0], 0.25);
  g_behaviour.readInputAt = 8;
  host.Process();
  EXPECT_TRUE(std::isnan(host.Output()[0]));
  host.Stop();
}

TEST_F(HostChecks, HeapCallsInsideProcessAreCounted) {
  HeapCounter counter(nullptr);
  if (!counter.available()) GTEST_SKIP() << counter.why();
  ReferenceHost host(&LoadFake, &FakeDefProps, 8, 48000, &counter);
  host.Start();
  host.Process();
  EXPECT_EQ(host.heapCallsDuringProcess().total(), 0);
  g_behaviour.allocateInProcess = true;
  host.Process();
  host.Process();
  EXPECT_EQ(host.heapCallsDuringProcess().allocations, 2);
  EXPECT_EQ(host.heapCallsDuringProcess().releases, 2);
  host.Stop();
}

TEST_F(HostChecks, ARefreshedPropertyIsReadOnceTheOperationHasReturned) {
  ReferenceHost host(&LoadFake, &FakeDefProps, 8, 48000);
  host.SetInt(PROP_NUM_STAGE, 6);
  ASSERT_EQ(host.refreshNotices().size(), 1u);
  EXPECT_EQ(host.refreshNotices()[0], PROP_NUM_STAGE);
  ASSERT_EQ(host.values().count(PROP_NUM_STAGE), 1u);
  int32_t seen = 0;
  std::memcpy(&seen, host.values().at(PROP_NUM_STAGE).data(), sizeof seen);
  EXPECT_EQ(seen, 6) << "the host read the property while the change was still under way";

  host.rereadOnRefresh = false;
  host.SetInt(PROP_NUM_STAGE, 7);
  EXPECT_EQ(host.refreshNotices().size(), 2u);
  std::memcpy(&seen, host.values().at(PROP_NUM_STAGE).data(), sizeof seen);
  EXPECT_EQ(seen, 6);
}

// A host that answers the settings and keeps nothing, so that natively, where the whole
// process is counted, every counted call is the library's.
int32_t KV_CDECL QuietHost(KVEffect*, int32_t message, int32_t param1, intptr_t) {
  if (message != HOST_GET_SETTING) return 0;
  return param1 == SETTING_FRAME_LENGTH ? 1024 : 48000;
}

// The library's own allocations, counted through whatever this build watches: natively the
// process's allocator, in the Windows build the library's import table.
TEST(HeapCounter, SeesTheLibraryAllocateAnInstanceAndReleaseIt) {
  PluginLibrary library(SubbandMixerLibraryPath());
  ASSERT_TRUE(library.loaded()) << library.error();
  std::string why;
  if (!heap_counter::Watch(&library, &why)) GTEST_SKIP() << why;
  heap_counter::Begin();
  KVEffect* effect = library.loadEffect()(&QuietHost, 0, 0);
  HeapCalls construction = heap_counter::End();
  ASSERT_NE(effect, nullptr);
  heap_counter::Begin();
  EffectHandle(effect).Call<slot::DeleteSelf>(DELETE_RELEASE_MEMORY);
  HeapCalls destruction = heap_counter::End();
  EXPECT_GE(construction.allocations, 1);
  EXPECT_GE(destruction.releases, 1);
  // Every block the instance took is given back.
  EXPECT_EQ(construction.allocations, destruction.releases + construction.releases);
}

}  // namespace
