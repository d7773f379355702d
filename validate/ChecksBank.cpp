// What only SubbandMixer's bank tells: for every setting of the bank, the input pins it
// announces are the subbands of the tree (their count and their block lengths), the info
// text carries the bank's delay, and a block length the tree cannot split is skipped
// without a sample written; and the matching analysis bank (SubbandSplitter, beside the
// plug-in) followed by the plug-in gives back its input, delayed by that delay.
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

// The plug-in's own step past the shared configuration: its output pin offered the block.
void Configure(Session& session, const BankSettings& s, int32_t blockLength) {
  ConfigureHalf(session, s, blockLength);
  session.OfferOutput(0, blockLength, PIN_TYPE_OUTPUT);
}

}  // namespace

void CheckBankPins(CheckContext& c) {
  for (const BankSettings& s : EveryBankSetting()) {
    const int32_t smallest = 1 << s.numStages;
    for (int32_t blockLength : {smallest, 1024, 4096}) {
      const std::unique_ptr<Session> made = NewSession(c, 1024, 48000);
      if (!made) return;
      Session& session = *made;
      Configure(session, s, blockLength);
      const std::string state =
          DescribeSettings(s) + ", " + std::to_string(blockLength) + "-sample blocks";
      if (!CheckSubbandPins(c, state, s, blockLength, session.inputLengths(), "input")) continue;
      CheckDelayTextAndBlocks(c, session, state, s);
      if (c.enough()) return;
    }
    // A block length that is not a multiple of 2^S: the blocks are skipped.
    if (s.numStages < 2) continue;
    const int32_t bad = (1 << s.numStages) + (1 << (s.numStages - 1));
    const std::unique_ptr<Session> made = NewSession(c, 1024, 48000);
    if (!made) return;
    Session& session = *made;
    Configure(session, s, bad);
    session.Start();
    const ProcessOutcome o = session.Process(4);
    session.Stop();
    if (o.writtenSamples != 0 || !o.faults.empty())
      c.Fail(DescribeSettings(s) + ", " + std::to_string(bad) +
             "-sample blocks (not a multiple of 2^S): wrote " + std::to_string(o.writtenSamples) +
             " samples of a block it cannot split");
  }
}

void CheckBankRoundTrip(CheckContext& c) {
  constexpr int32_t kBlockLength = 1024;
  // The analysis half is SubbandSplitter, installed beside the plug-in.
  const PluginLibrary splitter(SplitterBeside(c.library.path()));
  if (!splitter.loaded()) {
    c.Fail("SubbandSplitter, the matching analysis bank, cannot be loaded beside the plug-in: " +
           splitter.error());
    return;
  }
  // Every setting of the bank, each with enough blocks to hold its delay twice over.
  uint64_t round = 0;
  for (const BankSettings& s : EveryBankSetting()) {
    const int32_t blocks = 16 + 2 * BankDelay(s) / kBlockLength;
    ++round;
    const std::string state = DescribeSettings(s);
    c.Step(state + ": the round trip");
    AnalysisBank analysis(splitter, s, kBlockLength);
    if (!analysis.ready()) {
      c.Fail(state + ": SubbandSplitter does not take the settings: " + analysis.error());
      continue;
    }
    SynthesisBank synthesis(c.library, s, kBlockLength);
    if (!synthesis.ready()) {
      c.Fail(state + ": the plug-in does not take the settings: " + synthesis.error());
      continue;
    }
    const std::vector<double> x = Noise(c.seed + round, 0, kBlockLength * blocks);
    std::vector<std::vector<double>> subbands;
    for (int32_t p = 0; p < analysis.SubbandCount(); ++p)
      subbands.emplace_back(static_cast<size_t>(analysis.SubbandLength(p)));
    std::vector<double*> into;
    std::vector<const double*> from;
    for (std::vector<double>& band : subbands) {
      into.push_back(band.data());
      from.push_back(band.data());
    }
    std::vector<double> y(x.size());
    for (size_t at = 0; at < x.size(); at += kBlockLength) {
      analysis.Process(x.data() + at, into.data());
      synthesis.Process(from.data(), y.data() + at);
    }
    if (!synthesis.guardsIntact()) {
      c.Fail(state + ": Process wrote outside the host's blocks");
      continue;
    }
    CheckRoundTrip(c, state, s, x, y, "the output");
    if (c.enough()) return;
  }
}
