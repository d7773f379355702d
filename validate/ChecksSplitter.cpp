// What this bank's two halves tell together, and SubbandSplitter's own side of it: the
// delay measured with an impulse through the whole bank at every setting against the one
// each half reports; the splitter's output pins for every setting; and the chained round
// trip seen from the splitter, the plug-in under test splitting and SubbandMixer beside it
// rebuilding.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "abi/SubbandMixerIds.h"
#include "bankhost/AnalysisBank.h"
#include "bankhost/Bank.h"
#include "bankhost/SynthesisBank.h"
#include "validate/BankSession.h"
#include "validate/Check.h"
#include "validate/Session.h"
#include "validate/Settings.h"

namespace {

// Three independent checks walk the bank's settings, build fresh objects for each and report into
// the CheckContext. A failed setting doesn't end the walk; c.enough() does. The delay check and
// the round trip both send blocks from splitter to mixer, but the first drives both halves through
// AnalysisBank and SynthesisBank, while the second runs the plug-in under test in a Session and
// cuts its raw output pins into bands with Subbands. In both, blocks must pass in stream order,
// because the filters carry state from one block to the next. The pin check needs no other half.
constexpr int32_t kBlockLength = 1024;

// The subbands of one splitter block, one vector each, from its output pins.
std::vector<std::vector<double>> Subbands(const BankSettings& s,
                                          const std::vector<std::vector<double>>& pins) {
  std::vector<std::vector<double>> out;
  for (int32_t p = 0; p < SubbandCount(s); ++p) {
    const int32_t length = SubbandBlockLength(s, kBlockLength, p);
    const std::vector<double>& pin = pins[s.inputStructure != 0 ? 0 : static_cast<size_t>(p)];
    const size_t offset =
        s.inputStructure != 0 ? static_cast<size_t>(SubbandOffset(s, kBlockLength, p)) : 0;
    // A pin too short for its band gives an empty result for the whole block, which the round trip
    // takes as a failure.
    if (pin.size() < offset + static_cast<size_t>(length)) return {};
    out.emplace_back(pin.begin() + static_cast<std::ptrdiff_t>(offset),
                     pin.begin() + static_cast<std::ptrdiff_t>(offset) + length);
  }
  return out;
}

}  // namespace

// Works with either half under test: the other is loaded from beside it, and the references below
// put the two in signal order, so the loop needn't know which is which.
void CheckBankDelay(CheckContext& c) {
  const bool underTestIsMixer = DefaultsName(c.library) == "SubbandMixer";
  const PluginLibrary partner(underTestIsMixer ? SplitterBeside(c.library.path())
                                               : MixerBeside(c.library.path()));
  if (!partner.loaded()) {
    c.Fail("the bank's other half cannot be loaded beside the plug-in: " + partner.error());
    return;
  }
  const PluginLibrary& mixer = underTestIsMixer ? c.library : partner;
  const PluginLibrary& splitter = underTestIsMixer ? partner : c.library;
  for (const BankSettings& s : EveryBankSetting()) {
    const std::string state = DescribeSettings(s);
    c.Step(state + ": an impulse through the bank");
    AnalysisBank analysis(splitter, s, kBlockLength);
    SynthesisBank synthesis(mixer, s, kBlockLength);
    if (!analysis.ready() || !synthesis.ready()) {
      c.Fail(state + ": " + (analysis.ready() ? synthesis.error() : analysis.error()));
      continue;
    }
    const int32_t reported =
        underTestIsMixer ? synthesis.reportedDelay() : analysis.reportedDelay();
    const int32_t other = underTestIsMixer ? analysis.reportedDelay() : synthesis.reportedDelay();
    // Long enough to see a peak that comes far too late: the run goes at least one block past
    // twice the expected delay. A delay of 1000 gives 2001 / 1024 + 2 = 3 blocks, 3072 samples.
    const int32_t blocks = (2 * BankDelay(s) + 1) / kBlockLength + 2;
    std::vector<double> input(kBlockLength, 0.0), output(kBlockLength);
    std::vector<std::vector<double>> bands(static_cast<size_t>(analysis.SubbandCount()));
    std::vector<double*> bandPointers;
    for (int32_t p = 0; p < analysis.SubbandCount(); ++p) {
      // Each band gets its final size before its pointer is taken; resizing one later would leave
      // bandPointers dangling. The same buffers carry every block from analysis to synthesis.
      bands[static_cast<size_t>(p)].resize(static_cast<size_t>(analysis.SubbandLength(p)));
      bandPointers.push_back(bands[static_cast<size_t>(p)].data());
    }
    // Stays -1 when the output is all zeros, so silence can't pass for a delay of 0.
    int64_t peakAt = -1;
    double peak = 0, peakValue = 0;
    for (int32_t b = 0; b < blocks; ++b) {
      // The impulse is sample 0 of the stream, so the index of the output peak is itself the
      // delay. Later blocks are zeros that push the response out.
      input[0] = b == 0 ? 1.0 : 0.0;
      analysis.Process(input.data(), bandPointers.data());
      synthesis.Process(bandPointers.data(), output.data());
      // The strict comparison keeps the earliest of equal peaks. A peak at sample 5 of the third
      // block (b = 2) counts as 2 * 1024 + 5 = 2053.
      for (int32_t n = 0; n < kBlockLength; ++n)
        if (std::fabs(output[static_cast<size_t>(n)]) > peak) {
          peakValue = output[static_cast<size_t>(n)];
          peak = std::fabs(peakValue);
          peakAt = static_cast<int64_t>(b) * kBlockLength + n;
        }
    }
    if (peakAt != reported || peakAt != other)
      c.Fail(state + ": an impulse comes out " + std::to_string(peakAt) +
             " samples later; the plug-in reports " + std::to_string(reported) +
             ", the other half " + std::to_string(other));
    // A bank that inverts its output has its peak where it belongs, upside down.
    if (peakValue < 0) {
      char text[64];
      std::snprintf(text, sizeof text, "%.3g", peakValue);
      c.Fail(state + ": an impulse comes out inverted (its peak is " + text + ")");
    }
    if (c.enough()) return;
  }
}

void CheckSplitterPins(CheckContext& c) {
  for (const BankSettings& s : EveryBankSetting()) {
    // With S stages a subband sample can stand for 2^S input samples, so this is the shortest
    // block that still fills the deepest band: 32 samples for 5 stages.
    const int32_t smallest = 1 << s.numStages;
    for (int32_t blockLength : {smallest, 1024, 4096}) {
      const std::string state =
          DescribeSettings(s) + ", " + std::to_string(blockLength) + "-sample blocks";
      c.Step(state);
      // Made at 1024 samples whatever the case, so the smallest and the 4096-sample blocks are
      // reached by a length change on a live instance.
      const std::unique_ptr<Session> made = NewSession(c, 1024, 48000);
      if (!made) return;
      Session& session = *made;
      ConfigureHalf(session, s, blockLength);
      const auto& inputs = session.inputLengths();
      if (inputs.size() != 1 || inputs[0] != blockLength)
        c.Fail(state + ": " + std::to_string(inputs.size()) + " input pins (" +
               (inputs.empty() ? std::string("none") : std::to_string(inputs[0]) + " samples") +
               "), not one of " + std::to_string(blockLength));
      // With the wrong pins, the delay text and the blocks aren't checked for this case.
      if (!CheckSubbandPins(c, state, s, blockLength, session.outputLengths(), "output")) continue;
      CheckDelayTextAndBlocks(c, session, state, s);
      for (const std::string& p : session.TakeProblems()) c.Fail(state + ": " + p);
      if (c.enough()) return;
    }
  }
}

// Streams 16 blocks of noise through both halves at 4 filters, 2 trees, 3 depths and 2 pin
// layouts, 48 settings, and compares the rebuilt signal with the input.
void CheckSplitterRoundTrip(CheckContext& c) {
  constexpr int32_t kBlocks = 16;
  const PluginLibrary mixer(MixerBeside(c.library.path()));
  if (!mixer.loaded()) {
    c.Fail("SubbandMixer, the matching synthesis bank, cannot be loaded beside the plug-in: " +
           mixer.error());
    return;
  }
  for (int32_t filter = 0; filter < 4; ++filter)
    for (int32_t tree : {1, 0})
      for (int32_t stages : {1, 3, 5})
        for (uint8_t layout : {uint8_t{0}, uint8_t{1}}) {
          const BankSettings s{tree, stages, filter, layout};
          const std::string state = DescribeSettings(s);
          c.Step(state + ": the round trip through SubbandMixer");
          const std::unique_ptr<Session> made = NewSession(c, kBlockLength, 48000);
          if (!made) return;
          Session& session = *made;
          ConfigureHalf(session, s, kBlockLength);
          SynthesisBank synthesis(mixer, s, kBlockLength);
          if (!synthesis.ready()) {
            c.Fail(state + ": SubbandMixer does not take the settings: " + synthesis.error());
            continue;
          }
          // The seed depends on the filter alone, so all trees, depths and layouts of one filter
          // get the same signal.
          const std::vector<double> x =
              Noise(c.seed + static_cast<uint64_t>(filter), 0, kBlockLength * kBlocks);
          std::vector<double> y;
          std::vector<double> block(kBlockLength);
          session.Start();
          for (int32_t b = 0; b < kBlocks; ++b) {
            const ProcessOutcome o = session.Process({std::vector<double>(
                x.begin() + b * kBlockLength, x.begin() + (b + 1) * kBlockLength)});
            for (const std::string& f : o.faults) c.Fail(state + ": " + f);
            std::vector<std::vector<double>> bands = Subbands(s, o.outputs);
            // Leaves only the block loop, so the session is still stopped below.
            if (!o.called || bands.empty()) {
              c.Fail(state + ": the output pins are not the subbands SubbandMixer takes");
              break;
            }
            std::vector<const double*> pointers;
            // These point into this block's bands and are rebuilt each time round, since Subbands
            // returns new vectors.
            for (const std::vector<double>& band : bands) pointers.push_back(band.data());
            synthesis.Process(pointers.data(), block.data());
            y.insert(y.end(), block.begin(), block.end());
          }
          session.Stop();
          // A stream cut short has already been reported. A break in the fourth block leaves 3072
          // of 16384 samples, which can't be compared.
          if (y.size() != x.size()) continue;
          CheckRoundTrip(c, state, s, x, y, "SubbandMixer's output");
          if (c.enough()) return;
        }
}
