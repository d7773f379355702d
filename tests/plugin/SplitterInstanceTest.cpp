// SubbandSplitter's instance, linked into the test and called by slot: it is built as
// SubbandMixer is (the same messages, the same defaults), a second Start begins from
// silence, a block length that changes while it is started gets new working buffers at
// once, and its fields follow the settings.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/RecordingHost.h"
#include "host/Slots.h"
#include "plugin/Splitter.h"
#include "tests/plugin/LinkedInstance.h"
#include "tests/support/MessageTrace.h"
#include "tests/support/Noise.h"

namespace {

using Stream = std::vector<double>;

// A Splitter made as LoadEffect makes it, with pin blocks for its current pins.
class LinkedSplitter {
 public:
  explicit LinkedSplitter(int32_t frameLength = 1024) : host(frameLength, 48000) {
    splitter = new Splitter(&RecordingHost::Callback, host.hostData(), 0);
  }
  ~LinkedSplitter() { EffectHandle(splitter).Call<slot::DeleteSelf>(DELETE_RELEASE_MEMORY); }
  LinkedSplitter(const LinkedSplitter&) = delete;
  LinkedSplitter& operator=(const LinkedSplitter&) = delete;

  EffectHandle handle() const { return EffectHandle(splitter); }

  // One block of `input` (M samples) through Process; the subbands, one stream per pin.
  std::vector<Stream> Split(const Stream& input) {
    const int32_t pins = splitter->m_outputStructure != 0 ? 1 : splitter->CountSubbands();
    std::vector<Stream> outputs;
    for (int32_t p = 0; p < pins; ++p) {
      PinFormat format{};
      handle().Call<slot::GetPinFormat>(p, PIN_OUTPUT, &format);
      outputs.emplace_back(static_cast<size_t>(format.blockLength), 0.0);
    }
    std::vector<PinBuffer> records;
    for (Stream& out : outputs) records.push_back(PinBuffer{out.data()});
    std::vector<PinBuffer*> outputPointers;
    for (PinBuffer& r : records) outputPointers.push_back(&r);
    PinBuffer inputRecord{const_cast<double*>(input.data())};
    PinBuffer* inputPointer = &inputRecord;
    EXPECT_EQ(handle().Call<slot::Process>(&inputPointer, outputPointers.data(), 0), 1);
    return outputs;
  }

  RecordingHost host;
  Splitter* splitter;
};

TEST(SplitterInstance, IsBuiltAsTheMixerIsWithTheDefaultBank) {
  LinkedSplitter s;
  EXPECT_EQ(s.host.Describe(), protocol::ConstructionMessages());
  const Splitter& f = *s.splitter;
  plugintest::ExpectDefaultBank(f, 1024, false);
  ASSERT_NE(f.m_tree, nullptr);
  EXPECT_EQ(f.m_buffers.branch, nullptr) << "working buffers before Start";
  const int32_t lengths[] = {512, 256, 128, 64};
  for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(f.m_tree->stages[k].length, lengths[k]);
  char name[13] = {};
  s.handle().Call<slot::GetName>(name);
  EXPECT_STREQ(name, "SubbandSplit");
}

TEST(SplitterInstance, ASecondStartBeginsFromSilence) {
  LinkedSplitter s;
  const Stream input = testsupport::Noise(1024, 5);
  s.handle().Call<slot::Start>();
  const auto first = s.Split(input);
  const auto carried = s.Split(input);
  s.handle().Call<slot::Stop>();
  EXPECT_EQ(s.splitter->m_buffers.branch, nullptr) << "Stop keeps working buffers";
  EXPECT_NE(first, carried) << "the second block should carry the first one's history";
  s.handle().Call<slot::Start>();
  EXPECT_EQ(s.Split(input), first);
  s.handle().Call<slot::Stop>();
}

// The host may change the frame length while blocks run: the stages follow it, and the
// started bank gets working buffers for the new lengths before the next Process.
TEST(SplitterInstance, ALongerBlockWhileStartedGetsNewBuffersAtOnce) {
  LinkedSplitter s;
  s.handle().Call<slot::Start>();
  s.Split(testsupport::Noise(1024, 6));
  s.handle().Call<slot::OnFrameLengthChanged>(4096, 1);
  EXPECT_EQ(s.splitter->m_outputLength, 4096);
  EXPECT_EQ(s.splitter->m_tree->stages[0].length, 2048);
  ASSERT_NE(s.splitter->m_buffers.branch, nullptr);
  const auto outputs = s.Split(testsupport::Noise(4096, 7));
  ASSERT_EQ(outputs.size(), 5u);
  EXPECT_EQ(outputs[4].size(), 2048u);
  // Destroyed while started (by the fixture): the working buffers go with the instance.
}

TEST(SplitterInstance, AFilterChangeRebuildsTheTreeWithItsTapCount) {
  LinkedSplitter s;
  int32_t filter = 3;
  s.handle().Call<slot::SetProperty>(PROP_QMF_FILTER, &filter, 0);
  EXPECT_EQ(s.splitter->m_numTaps, 64);
  EXPECT_EQ(s.splitter->m_bankDelay, 63 * 15);
  ASSERT_NE(s.splitter->m_tree, nullptr);
  // Every node splits with the prototype: half the synthesis taps, its centre tap 0.4572579.
  const AnalysisNode* node = s.splitter->m_tree->stages[3].nodes[0];
  EXPECT_EQ(node->numTaps, 64);
  EXPECT_EQ(node->taps[32], 0.4572579);
  EXPECT_EQ(node->taps[31], node->taps[32]) << "the prototype is symmetric";
  // Refused while started, as SubbandMixer refuses it.
  s.handle().Call<slot::Start>();
  int32_t other = 1;
  s.handle().Call<slot::SetProperty>(PROP_QMF_FILTER, &other, 0);
  EXPECT_EQ(s.splitter->m_filterType, 3);
  s.handle().Call<slot::Stop>();
}

}  // namespace
