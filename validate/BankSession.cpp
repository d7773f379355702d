/*
 * Helpers that put a Session into a chosen bank setting and compare what it reports and outputs
 * with expected figures. The expected pin count, block lengths and delay are worked out from the
 * BankSettings and block length, not asked of the plug-in, so an instance is not measured against
 * its own claims. A breach is added to the CheckContext and the judging goes on where it can, so
 * one setting may yield several failures.
 */
#include "validate/BankSession.h"

#include <cstdio>
#include <cstring>

#include "abi/SubbandMixerIds.h"
#include "bankhost/Reconstruction.h"

std::vector<BankSettings> EveryBankSetting() {
  std::vector<BankSettings> out;
  // The nesting fixes the order: tree 1 comes first and the layout changes fastest, so the first
  // two entries differ only in layout. Each tree gives MAX_STAGES x 4 x 2 entries.
  for (int32_t tree : {1, 0})
    for (int32_t stages = 1; stages <= MAX_STAGES; ++stages)
      for (int32_t filter = 0; filter < 4; ++filter)
        for (uint8_t layout : {uint8_t{0}, uint8_t{1}})
          out.push_back(BankSettings{tree, stages, filter, layout});
  return out;
}

void ConfigureHalf(Session& session, const BankSettings& s, int32_t blockLength) {
  session.SetInt(PROP_TREE_STRUCTURE, s.treeStructure);
  session.SetInt(PROP_NUM_STAGE, s.numStages);
  session.SetInt(PROP_QMF_FILTER, s.filterType);
  session.SetByte(PROP_INPUT_STRUCTURE, s.inputStructure);
  session.ChangeFrameLength(blockLength);
}

std::string TextOf(Session& session, int32_t id) {
  const std::vector<uint8_t> bytes = session.GetProperty(id);
  // The scan is bounded by the vector's size, so a text that lacks its NUL is taken whole and
  // nothing past it is read.
  return std::string(reinterpret_cast<const char*>(bytes.data()),
                     strnlen(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool CheckSubbandPins(CheckContext& c, const std::string& state, const BankSettings& s,
                      int32_t blockLength, const std::vector<int32_t>& lengths, const char* side) {
  const int32_t pins = s.inputStructure != 0 ? 1 : SubbandCount(s);
  // The count is settled first because the loop below indexes lengths with every p below pins.
  if (static_cast<int32_t>(lengths.size()) != pins) {
    c.Fail(state + ": " + std::to_string(lengths.size()) + " " + side + " pins, not " +
           std::to_string(pins));
    return false;
  }
  for (int32_t p = 0; p < pins; ++p) {
    // In the one-pin layout the pin carries the full block: at a blockLength of 1024, lengths must
    // be exactly {1024}.
    const int32_t expected =
        s.inputStructure != 0 ? blockLength : SubbandBlockLength(s, blockLength, p);
    if (lengths[static_cast<size_t>(p)] != expected)
      c.Fail(state + ": " + side + " pin " + std::to_string(p) + " carries " +
             std::to_string(lengths[static_cast<size_t>(p)]) + " samples, subband " +
             std::to_string(p) + " has " + std::to_string(expected));
  }
  // True says only that the count matched; a wrong length is found in the failures, not in the
  // result.
  return true;
}

void CheckDelayTextAndBlocks(CheckContext& c, Session& session, const std::string& state,
                             const BankSettings& s) {
  const std::string delay = std::to_string(BankDelay(s)) + " samples";
  const std::string info = TextOf(session, PROP_INFO);
  if (info.find(delay) == std::string::npos)
    c.Fail(state + ": the info text \"" + info + "\" does not give the delay of " + delay);
  session.Start();
  const ProcessOutcome o = session.Process(3);
  // Stopping before the outcome is judged leaves the session stopped whatever the faults.
  session.Stop();
  for (const std::string& f : o.faults) c.Fail(state + ": " + f);
  if (o.writtenSamples != o.outputSamples)
    c.Fail(state + ": wrote " + std::to_string(o.writtenSamples) + " of " +
           std::to_string(o.outputSamples) + " output samples");
}

void CheckRoundTrip(CheckContext& c, const std::string& state, const BankSettings& s,
                    const std::vector<double>& x, const std::vector<double>& y,
                    const std::string& whose) {
  constexpr double kMinimumSnrDb = 30.0;
  const int32_t delay = BankDelay(s);
  const double snr = ReconstructionSnr(x, y, delay);
  // A NaN ratio compares false here and so goes on to the failure instead of passing; exactly 30
  // dB passes.
  if (snr >= kMinimumSnrDb) return;
  char text[64];
  std::snprintf(text, sizeof text, "%.1f dB", snr);
  c.Fail(state + ": " + whose + " against the input delayed by " + std::to_string(delay) +
         " samples reaches " + text + ", below " + std::to_string(static_cast<int>(kMinimumSnrDb)) +
         " dB");
}
