// What only SubbandMixer's bank tells: for every setting of the bank, the input pins it
// announces are the subbands of the tree (their count and their block lengths), the info
// text carries the bank's delay, and a block length the tree cannot split is skipped
// without a sample written; and the matching analysis bank (SubbandSplitter, beside the
// plug-in) followed by the plug-in gives back its input, delayed by that delay.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "abi/SubbandMixerIds.h"
#include "bankhost/AnalysisBank.h"
#include "bankhost/Bank.h"
#include "bankhost/Reconstruction.h"
#include "bankhost/SynthesisBank.h"
#include "validate/Check.h"
#include "validate/Session.h"

namespace {

std::string Name(const BankSettings& s) {
  return std::string(s.IsOctaveTree() ? "octave" : "uniform") + " tree, " +
         std::to_string(s.numStages) + " stages, filter " + std::to_string(s.filterType) + ", " +
         (s.inputStructure != 0 ? "one pin" : "a pin per subband");
}

void Configure(Session& session, const BankSettings& s, int32_t blockLength) {
  session.SetInt(PROP_TREE_STRUCTURE, s.treeStructure);
  session.SetInt(PROP_NUM_STAGE, s.numStages);
  session.SetInt(PROP_QMF_FILTER, s.filterType);
  session.SetByte(PROP_INPUT_STRUCTURE, s.inputStructure);
  session.ChangeFrameLength(blockLength);
  session.OfferOutput(0, blockLength, PIN_TYPE_OUTPUT);
}

std::string Text(Session& session, int32_t id) {
  const std::vector<uint8_t> bytes = session.GetProperty(id);
  return std::string(reinterpret_cast<const char*>(bytes.data()),
                     strnlen(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace

void CheckBankPins(CheckContext& c) {
  for (int32_t tree : {1, 0})
    for (int32_t stages = 1; stages <= MAX_STAGES; ++stages)
      for (int32_t filter = 0; filter < 4; ++filter)
        for (uint8_t layout : {uint8_t{0}, uint8_t{1}}) {
          const BankSettings s{tree, stages, filter, layout};
          const int32_t smallest = 1 << stages;
          for (int32_t blockLength : {smallest, 1024, 4096}) {
            Session session(c.library, 1024, 48000);
            session.RegisterProperties();
            Configure(session, s, blockLength);
            const std::string state =
                Name(s) + ", " + std::to_string(blockLength) + "-sample blocks";
            const int32_t pins = layout != 0 ? 1 : SubbandCount(s);
            const auto& lengths = session.inputLengths();
            if (static_cast<int32_t>(lengths.size()) != pins) {
              c.Fail(state + ": " + std::to_string(lengths.size()) + " input pins, not " +
                     std::to_string(pins));
              continue;
            }
            for (int32_t p = 0; p < pins; ++p) {
              const int32_t expected =
                  layout != 0 ? blockLength : SubbandBlockLength(s, blockLength, p);
              if (lengths[static_cast<size_t>(p)] != expected)
                c.Fail(state + ": input pin " + std::to_string(p) + " carries " +
                       std::to_string(lengths[static_cast<size_t>(p)]) + " samples, subband " +
                       std::to_string(p) + " has " + std::to_string(expected));
            }
            const std::string delay = std::to_string(BankDelay(s)) + " samples";
            const std::string info = Text(session, PROP_INFO);
            if (info.find(delay) == std::string::npos)
              c.Fail(state + ": the info text \"" + info + "\" does not give the delay of " +
                     delay);
            session.Start();
            const ProcessOutcome o = session.Process(3);
            session.Stop();
            for (const std::string& f : o.faults) c.Fail(state + ": " + f);
            if (o.writtenSamples != o.outputSamples)
              c.Fail(state + ": wrote " + std::to_string(o.writtenSamples) + " of " +
                     std::to_string(o.outputSamples) + " output samples");
            if (c.enough()) return;
          }
          // A block length that is not a multiple of 2^S: the blocks are skipped.
          if (stages < 2) continue;
          const int32_t bad = (1 << stages) + (1 << (stages - 1));
          Session session(c.library, 1024, 48000);
          session.RegisterProperties();
          Configure(session, s, bad);
          session.Start();
          const ProcessOutcome o = session.Process(4);
          session.Stop();
          if (o.writtenSamples != 0 || !o.faults.empty())
            c.Fail(Name(s) + ", " + std::to_string(bad) +
                   "-sample blocks (not a multiple of 2^S): wrote " +
                   std::to_string(o.writtenSamples) + " samples of a block it cannot split");
        }
}

void CheckBankRoundTrip(CheckContext& c) {
  constexpr int32_t kBlockLength = 1024;
  constexpr int32_t kBlocks = 16;
  // The designs are near-perfect reconstruction filters: 32E, the shallowest, gives about
  // 38 dB, the others 56 dB and more.
  constexpr double kMinimumSnrDb = 30.0;
  // The analysis half is SubbandSplitter, installed beside the plug-in.
  const PluginLibrary splitter(SplitterBeside(c.library.path()));
  if (!splitter.loaded()) {
    c.Fail("SubbandSplitter, the matching analysis bank, cannot be loaded beside the plug-in: " +
           splitter.error());
    return;
  }
  for (int32_t filter = 0; filter < 4; ++filter) {
    for (int32_t tree : {1, 0})
      for (int32_t stages : {1, 3, 5}) {
        const BankSettings s{tree, stages, filter, 0};
        const std::string state = Name(s);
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
        const std::vector<double> x =
            Noise(c.seed + static_cast<uint64_t>(filter), 0, kBlockLength * kBlocks);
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
        const int32_t delay = BankDelay(s);
        const double snr = ReconstructionSnr(x, y, delay);
        if (!(snr >= kMinimumSnrDb)) {
          char text[64];
          std::snprintf(text, sizeof text, "%.1f dB", snr);
          c.Fail(state + ": the output against the input delayed by " + std::to_string(delay) +
                 " samples reaches " + text + ", below " + std::to_string(int(kMinimumSnrDb)) +
                 " dB");
        }
        if (c.enough()) return;
      }
  }
}
