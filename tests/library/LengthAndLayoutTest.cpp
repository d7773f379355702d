// The input layout and the output length wherever the host hands them in: any nonzero
// layout byte is the single pin everywhere (announcement, formats and processing), the
// length the host gave the output pin is judged, not the one offered, and a length change
// while started gives the bank new working buffers at once.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "tests/library/HostedInstance.h"

namespace {

using namespace protocol;

using LengthAndLayout = InstanceTest<::testing::Test>;

// Deterministic test signal: the same seed gives the same blocks on every pin.
class Signal {
 public:
  explicit Signal(uint32_t seed) : m_state(seed) {}
  double Next() {
    m_state = m_state * 1664525u + 1013904223u;
    return static_cast<double>(static_cast<int32_t>(m_state >> 8) - (1 << 23)) / (1 << 23);
  }

 private:
  uint32_t m_state;
};

constexpr double kUnwritten = 12345.0;

// Runs `blocks` blocks through a started instance, each pin's block exactly as long as the
// instance announced it (so a read past it is a read past the host's block), and returns
// the output blocks one after another.
std::vector<double> RunBlocks(HostedInstance& instance, int32_t outputLength, int blocks,
                              uint32_t seed) {
  Signal signal(seed);
  std::vector<double> output;
  for (int b = 0; b < blocks; ++b) {
    std::vector<std::vector<double>> pins;
    for (int32_t length : instance.host.pins.BlockLengths(PIN_INPUT)) {
      pins.emplace_back(static_cast<size_t>(length));
      for (double& x : pins.back()) x = signal.Next();
    }
    std::vector<PinBuffer> inputBuffers(pins.size());
    std::vector<PinBuffer*> inputs(pins.size());
    for (size_t p = 0; p < pins.size(); ++p) {
      inputBuffers[p].samples = pins[p].data();
      inputs[p] = &inputBuffers[p];
    }
    std::vector<double> block(static_cast<size_t>(outputLength), kUnwritten);
    PinBuffer outputBuffer{block.data()};
    PinBuffer* outputs[] = {&outputBuffer};
    EXPECT_EQ(instance.Process(inputs.data(), outputs), 1);
    output.insert(output.end(), block.begin(), block.end());
  }
  return output;
}

size_t CountUnwritten(const std::vector<double>& samples) {
  size_t count = 0;
  for (double x : samples) count += x == kUnwritten;
  return count;
}

double Energy(const std::vector<double>& samples) {
  double sum = 0;
  for (double x : samples) sum += x * x;
  return sum;
}

// --- any nonzero layout byte is the single pin ---

TEST_F(LengthAndLayout, EveryNonzeroLayoutByteAnnouncesTheSinglePin) {
  for (uint8_t b : {uint8_t{2}, uint8_t{0x80}, uint8_t{255}}) {
    Create();
    SetByte(PROP_INPUT_STRUCTURE, b);
    EXPECT_EQ(Sent(), Trace({Refreshed(PROP_INPUT_STRUCTURE), Announcement({1024})}))
        << "byte " << int{b};
    // Later announcements keep to it.
    SetInt(PROP_TREE_STRUCTURE, 0);
    EXPECT_EQ(Sent(), Trace({Announcement({1024}), Refreshed(PROP_TREE_STRUCTURE),
                             Refreshed(PROP_SUBBAND_SAMPLE_RATE), Refreshed(PROP_SUBBAND_RANGE)}))
        << "byte " << int{b};
    char name[32] = {};
    PinName(0, PIN_INPUT, name);
    EXPECT_STREQ(name, "All Branch");
    PinFormat format{};
    GetPinFormat(0, PIN_INPUT, &format);
    EXPECT_EQ(format.blockLength, 1024);
    uint8_t stored = 0;
    GetProperty(PROP_INPUT_STRUCTURE, &stored);
    EXPECT_EQ(stored, b) << "reported as stored";
  }
}

// The host gives the one block of M samples it was told of; processing reads that block
// exactly as it reads it for the byte 1.
TEST_F(LengthAndLayout, ProcessingWithLayoutByte2ReadsTheOneAnnouncedBlock) {
  std::vector<double> outputs[2];
  const uint8_t bytes[2] = {1, 2};
  for (int i = 0; i < 2; ++i) {
    Create();
    SetByte(PROP_INPUT_STRUCTURE, bytes[i]);
    ASSERT_EQ(host.pins.Count(PIN_INPUT), 1);
    Start();
    outputs[i] = RunBlocks(*this, 1024, 3, 7);
    Stop();
  }
  EXPECT_EQ(CountUnwritten(outputs[1]), 0u);
  EXPECT_GT(Energy(outputs[1]), 0.0);
  EXPECT_EQ(outputs[1], outputs[0]);
}

// --- the length read back from the host is judged itself ---

TEST_F(LengthAndLayout, HandshakeJudgesTheLengthTheHostGaveTheOutputPin) {
  host.pins.reportedOutputLength = 1000;  // offered 2048, the host gives 1000 = 62·16 + 8
  PinFormat offer = Offer(PIN_TYPE_OUTPUT, 2048);
  OnPinFormatChange(PIN_OUTPUT, 0, &offer);
  // The messages keep their order: the announcement still follows the read-back.
  EXPECT_EQ(Sent(), Trace({OutputPinConfirmed(2048), OutputFormatRead(),
                           Announcement({62, 62, 125, 250, 500}), Refreshed(PROP_INFO),
                           Refreshed(PROP_OUTPUT_PIN_TYPE)}));
  EXPECT_EQ(Fields().m_outputLength, 1000);
  EXPECT_TRUE(Fields().m_badLength);
  EXPECT_EQ(GetText(PROP_INFO), "Bad Length of Ouput Signal!! (lenght must be multiple of 16)");

  // A host that gives a length that suits the tree clears the flag again.
  host.pins.reportedOutputLength = 512;
  OnPinFormatChange(PIN_OUTPUT, 0, &offer);
  EXPECT_FALSE(Fields().m_badLength);
  EXPECT_EQ(GetText(PROP_INFO), "A/S Bank delay: 465 samples");
}

TEST_F(LengthAndLayout, FrameLengthChangeJudgesTheLengthTheHostGaveTheOutputPin) {
  host.pins.inputStream = Offer(PIN_TYPE_OUTPUT, 2048);
  host.pins.reportedOutputLength = 2040;  // 127·16 + 8
  OnFrameLengthChanged(2048, 1);
  EXPECT_EQ(Sent(), Trace({InputFormatRead(), OutputFormatRead(),
                           Announcement({127, 127, 255, 510, 1020}), Refreshed(PROP_INFO)}));
  EXPECT_EQ(Fields().m_outputLength, 2040);
  EXPECT_TRUE(Fields().m_badLength);
  EXPECT_EQ(GetText(PROP_INFO), "Bad Length of Ouput Signal!! (lenght must be multiple of 16)");

  // The bank then leaves its output blocks alone rather than run with truncated stages.
  Start();
  const std::vector<double> output = RunBlocks(*this, 2040, 1, 3);
  EXPECT_EQ(CountUnwritten(output), output.size());
  Stop();
}

// --- a length change while started ---

struct StartedChange {
  const char* name;
  bool byHandshake;  // else by the host's frame length
  int32_t length;
};

class LengthChangeWhileStarted : public InstanceTest<::testing::TestWithParam<StartedChange>> {};

// After the change the bank continues from silence with buffers for the new lengths: its
// output equals that of a bank started afresh at the new length.
TEST_P(LengthChangeWhileStarted, ContinuesFromSilenceWithBuffersForTheNewLength) {
  const StartedChange c = GetParam();

  HostedInstance fresh;
  fresh.Create(c.length, 48000);
  PinFormat format = Offer(PIN_TYPE_OUTPUT, c.length);
  fresh.OnPinFormatChange(PIN_OUTPUT, 0, &format);  // announces the pins at this length
  fresh.Start();
  const std::vector<double> expected = RunBlocks(fresh, c.length, 3, 11);
  fresh.Stop();

  SetByte(PROP_INPUT_STRUCTURE, 1);
  SetByte(PROP_INPUT_STRUCTURE, 0);
  Start();
  RunBlocks(*this, 1024, 2, 5);  // some history that must not leak through
  if (c.byHandshake) {
    PinFormat offer = Offer(PIN_TYPE_OUTPUT, c.length);
    OnPinFormatChange(PIN_OUTPUT, 0, &offer);
  } else {
    host.pins.ChangeFrameLength(c.length);
    OnFrameLengthChanged(c.length, 1);
  }
  ASSERT_EQ(Fields().m_outputLength, c.length);
  ASSERT_TRUE(Fields().m_running);
  EXPECT_NE(Fields().m_branchBuffers, nullptr);
  EXPECT_NE(Fields().m_scratch, nullptr);
  const std::vector<double> output = RunBlocks(*this, c.length, 3, 11);
  Stop();
  EXPECT_EQ(Fields().m_branchBuffers, nullptr);
  EXPECT_EQ(Fields().m_scratch, nullptr);

  EXPECT_EQ(CountUnwritten(output), 0u);
  EXPECT_GT(Energy(output), 0.0);
  EXPECT_EQ(output, expected);
}

INSTANTIATE_TEST_SUITE_P(Changes, LengthChangeWhileStarted,
                         ::testing::Values(StartedChange{"FrameLengthGrows", false, 4096},
                                           StartedChange{"HandshakeGrows", true, 2048},
                                           StartedChange{"FrameLengthShrinks", false, 256}),
                         testsupport::CaseName());

}  // namespace
