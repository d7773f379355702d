// The caller's floating-point control state across every call into the library: a host
// keeps its own rounding mode, precision and flags whatever the library does inside, while
// Process itself runs with subnormal numbers flushed to zero.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bankhost/Bank.h"
#include "host/PluginLibrary.h"
#include "host/ReferenceHost.h"
#include "host/Slots.h"

namespace {

struct ControlState {
  uint32_t sse;  // MXCSR without its exception flags, which any arithmetic may raise
  uint16_t x87;
  bool operator==(const ControlState&) const = default;
};

ControlState Read() {
  ControlState state{_mm_getcsr() & ~0x3Fu, 0};
  __asm__ volatile("fnstcw %0" : "=m"(state.x87));
  return state;
}

void Write(const ControlState& state) {
  _mm_setcsr(state.sse);
  __asm__ volatile("fldcw %0" : : "m"(state.x87));
}

std::string Describe(const ControlState& s) {
  char text[64];
  std::snprintf(text, sizeof text, "MXCSR %04x, x87 %04x", static_cast<unsigned>(s.sse),
                static_cast<unsigned>(s.x87));
  return text;
}

// Not what any library would set by itself: rounding towards zero in both units, double
// precision in the x87 unit, every exception masked, no flushing.
const ControlState kCallerState{0x1F80u | 0x6000u, 0x0E7F};

// Runs `call` under the caller's state and says whether that state came back unchanged.
class Caller {
 public:
  void Call(const std::string& what, const std::function<void()>& call) {
    Write(kCallerState);
    call();
    const ControlState after = Read();
    Write(m_original);
    EXPECT_EQ(after, kCallerState)
        << what << " left " << Describe(after) << " instead of " << Describe(kCallerState);
  }
  ~Caller() { Write(m_original); }

 private:
  ControlState m_original = Read();
};

TEST(FloatControl, EverySlotGivesTheCallerItsStateBack) {
  const PluginLibrary library(SubbandMixerLibraryPath());
  ASSERT_TRUE(library.loaded()) << library.error();
  Caller caller;
  std::vector<uint8_t> bytes;
  std::string text;
  {
    ReferenceHost* created = nullptr;
    caller.Call("LoadEffect", [&] { created = new ReferenceHost(library, 1024, 48000); });
    ReferenceHost& host = *created;
    ASSERT_TRUE(host.created());
    const EffectHandle effect(host.effect());
    caller.Call("slot 25 RegisterProperties", [&] { host.RegisterProperties(); });
    caller.Call("slot 1 GetName", [&] { text = host.Name(); });
    std::string why;
    bool configured = false;
    caller.Call("slots 10 and 22, to a uniform bank of 3 stages", [&] {
      configured = ConfigureBank(host, BankSettings{0, 3, 3, 0}, 1024, &why);
    });
    ASSERT_TRUE(configured) << why;
    for (int32_t id = PROP_TREE_STRUCTURE; id <= PROP_SUBBAND_RANGE; ++id)
      caller.Call("slot 11 GetProperty " + std::to_string(id), [&] { bytes = host.Read(id); });
    PinFormat format{};
    caller.Call("slot 12 GetPinFormat", [&] { host.GetPinFormat(0, PIN_INPUT, &format); });
    caller.Call("slot 5 GetPinName", [&] { host.PinName(0, PIN_INPUT, &text); });
    caller.Call("slot 6", [&] { effect.Call<slot::KeepInputPins>(); });
    caller.Call("slot 7", [&] { effect.Call<slot::KeepOutputPins>(); });
    caller.Call("slot 8", [&] { effect.Call<slot::OnInputPinCountRequest>(8, 0); });
    caller.Call("slot 9", [&] { effect.Call<slot::OnOutputPinCountRequest>(1, 0); });
    caller.Call("slot 13", [&] { effect.Call<slot::Reserved13>(); });
    caller.Call("slot 14", [&] { effect.Call<slot::Reserved14>(0); });
    caller.Call("slot 15", [&] { effect.Call<slot::Reserved15>(0, 0, 0, 0, 0, 0, 0); });
    caller.Call("slot 16", [&] { effect.Call<slot::Reserved16>(0, 0); });
    caller.Call("slot 17", [&] { effect.Call<slot::Reserved17>(); });
    caller.Call("slot 18", [&] { effect.Call<slot::Reserved18>(); });
    caller.Call("slot 19 OnSampleRateChanged", [&] { host.ChangeSampleRate(44100); });
    caller.Call("slot 20 OnFrameLengthChanged", [&] { host.ChangeFrameLength(512); });
    caller.Call("slot 21", [&] { effect.Call<slot::Reserved21>(0, 0, 0); });
    caller.Call("slot 22 OnPinFormatChange", [&] { host.OfferOutputFormat(512, PIN_TYPE_OUTPUT); });
    caller.Call("slot 23", [&] { effect.Call<slot::Reserved23>(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); });
    caller.Call("slot 24", [&] { effect.Call<slot::Reserved24>(0, 0, 0, 0); });
    caller.Call("slot 2 Start", [&] { host.Start(); });

    // Process on normal samples, then on subnormal ones, which it reads as zeros: from
    // silence the bank gives exact silence, and none of its memory holds a subnormal.
    for (int32_t p = 0; p < host.InputPinCount(); ++p)
      for (int32_t i = 0; i < host.InputBlockLength(p); ++i) host.Input(p)[i] = (i % 7) - 3.0;
    caller.Call("slot 3 Process", [&] { EXPECT_EQ(host.Process(), 1); });
    caller.Call("slot 4 Stop", [&] { host.Stop(); });
    caller.Call("slot 2 Start again", [&] { host.Start(); });
    for (int32_t p = 0; p < host.InputPinCount(); ++p)
      for (int32_t i = 0; i < host.InputBlockLength(p); ++i)
        host.Input(p)[i] = i % 2 == 0 ? 4e-310 : -3e-310;
    for (int block = 0; block < 3; ++block)
      caller.Call("slot 3 Process, subnormal block", [&] { EXPECT_EQ(host.Process(), 1); });
    for (int32_t i = 0; i < host.OutputBlockLength(); ++i)
      ASSERT_EQ(host.Output()[i], 0.0) << "a subnormal input reached the output, sample " << i;
    caller.Call("slot 4 Stop", [&] { host.Stop(); });
    caller.Call("slot 0 DeleteSelf", [&] { delete created; });
  }
}

}  // namespace
