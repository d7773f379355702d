// Silence: after a Start, silence gives exact zeros; after signal, silence gives exact zeros
// once a finite tail has passed, and they stay. The longest tail is stated in the report;
// for this bank's two plug-ins it is checked against what their filters imply. And a block
// of subnormal input costs no more than a block of normal input, within a generous ratio.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "abi/SubbandMixerIds.h"
#include "bankhost/Bank.h"
#include "validate/Check.h"
#include "validate/Settings.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kBlockLength = 1024;
constexpr int kSilentBlocks = 4;
constexpr int kSignalBlocks = 2;
// Silence is watched this long for the tail to end (about 21 s at 48 kHz) and, after it,
// this many blocks for it to stay.
constexpr int kMaxTailBlocks = 1000;
constexpr int kStayBlocks = 8;
// A subnormal block may cost this many times a normal one. The bound is generous on purpose:
// the figures are timings on a shared machine, and what it catches is arithmetic that runs
// tens of times slower on subnormals (without flush-to-zero), not a few percent.
constexpr double kSubnormalRatio = 4.0;
constexpr int kTimedBlocks = 40;

// One block of each input pin, every sample `value` or, with `seed`, noise scaled by it.
std::vector<std::vector<double>> Inputs(const Session& session, double value, uint64_t seed) {
  std::vector<std::vector<double>> out;
  for (size_t p = 0; p < session.inputLengths().size(); ++p) {
    const int32_t length = std::max(0, session.inputLengths()[p]);
    if (seed == 0) {
      out.emplace_back(static_cast<size_t>(length), value);
    } else {
      out.push_back(Noise(seed, static_cast<int32_t>(p), length));
      for (double& x : out.back()) x *= value;
    }
  }
  return out;
}

// The bank's settings in `combination`, when the plug-in is one of this bank's.
bool BankOf(const std::vector<Setting>& settings, const Combination& combination,
            BankSettings* bank) {
  int found = 0;
  for (size_t i = 0; i < settings.size(); ++i) {
    switch (settings[i].id) {
      case PROP_TREE_STRUCTURE:
        bank->treeStructure = combination[i];
        ++found;
        break;
      case PROP_NUM_STAGE:
        bank->numStages = combination[i];
        ++found;
        break;
      case PROP_QMF_FILTER:
        bank->filterType = combination[i];
        ++found;
        break;
      case PROP_INPUT_STRUCTURE:
        bank->inputStructure = static_cast<uint8_t>(combination[i]);
        ++found;
        break;
      default:
        break;
    }
  }
  return found == 4;
}

// Where, in full-rate samples since the silence began, output sample `i` of pin `p` in
// silent block `b` lies: a pin of L samples a block runs at L/M of the full rate; the
// single subband pin of the splitter holds every subband one after another.
int64_t FullRatePosition(const Session& session, size_t p, int32_t i, int b, bool splitter,
                         const BankSettings& bank) {
  int32_t length = session.outputLengths()[p];
  int32_t within = i;
  if (splitter && bank.inputStructure != 0) {
    for (int32_t q = SubbandCount(bank) - 1; q >= 0; --q) {
      const int32_t offset = SubbandOffset(bank, kBlockLength, q);
      if (i >= offset) {
        within = i - offset;
        length = SubbandBlockLength(bank, kBlockLength, q);
        break;
      }
    }
  }
  const int64_t ratio = length > 0 ? kBlockLength / length : 1;
  return (static_cast<int64_t>(b) * length + within + 1) * ratio;
}

// The first sample of `o` that is not an exact zero, as "pin p, sample i (x)"; empty when
// every written sample is zero.
std::string FirstNonzero(const ProcessOutcome& o) {
  for (size_t p = 0; p < o.outputs.size(); ++p)
    for (size_t i = 0; i < o.outputs[p].size(); ++i)
      if (o.outputs[p][i] != 0.0 && !std::isnan(o.outputs[p][i])) {
        char text[96];
        std::snprintf(text, sizeof text, "output pin %zu, sample %zu (%g)", p, i, o.outputs[p][i]);
        return text;
      }
  return "";
}

double BlockSeconds(Session& session, const std::vector<std::vector<double>>& inputs) {
  const auto start = Clock::now();
  session.Process(inputs);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

void CheckSilence(CheckContext& c) {
  const std::vector<Setting> settings = LearnSettings(c.library);
  const std::string name = DefaultsName(c.library);
  const bool mixer = name == "SubbandMixer";
  const bool splitter = name == "SubbandSplit";
  int64_t longestTail = 0;
  std::string longestWhere;
  double worstRatio = 0;
  std::string worstWhere;
  for (const Combination& combination : CheckedCombinations(c, settings)) {
    const std::unique_ptr<Session> made = NewSession(c, kBlockLength, 48000);
    if (!made) return;
    Session& session = *made;
    Apply(session, settings, combination);
    SetBlockLength(session, kBlockLength);
    const std::string state = Describe(settings, combination);
    c.Step(state + ": silence after a Start");
    session.Start();
    bool written = false;
    for (int b = 0; b < kSilentBlocks; ++b) {
      const ProcessOutcome o = session.Process(Inputs(session, 0.0, 0));
      written = written || o.writtenSamples > 0;
      if (const std::string at = FirstNonzero(o); !at.empty()) {
        c.Fail(state + ": silence after a Start gives a sample that is not zero, block " +
               std::to_string(b + 1) + ", " + at);
        break;
      }
    }
    if (!written) {  // a block length this configuration does not process
      session.Stop();
      continue;
    }
    c.Step(state + ": silence after signal");
    for (int b = 0; b < kSignalBlocks; ++b)
      session.Process(Inputs(session, 1.0, c.seed + static_cast<uint64_t>(b) + 1));
    int64_t tail = 0;
    int silentSince = -1;
    for (int b = 0; b < kMaxTailBlocks && silentSince < 0; ++b) {
      const ProcessOutcome o = session.Process(Inputs(session, 0.0, 0));
      bool zero = true;
      for (size_t p = 0; p < o.outputs.size(); ++p)
        for (int32_t i = static_cast<int32_t>(o.outputs[p].size()) - 1; i >= 0; --i)
          if (o.outputs[p][static_cast<size_t>(i)] != 0.0) {
            zero = false;
            BankSettings bank;
            BankOf(settings, combination, &bank);
            tail = std::max(tail, FullRatePosition(session, p, i, b, splitter, bank));
            break;
          }
      if (zero) silentSince = b;
    }
    if (silentSince < 0) {
      c.Fail(state + ": after signal, silence does not give zeros within " +
             std::to_string(kMaxTailBlocks) + " blocks of " + std::to_string(kBlockLength) +
             " samples");
      session.Stop();
      continue;
    }
    for (int b = 0; b < kStayBlocks; ++b) {
      const ProcessOutcome o = session.Process(Inputs(session, 0.0, 0));
      if (const std::string at = FirstNonzero(o); !at.empty()) {
        c.Fail(state + ": after its tail of " + std::to_string(tail) +
               " samples, silence gives a sample that is not zero again, " + at);
        break;
      }
    }
    if (tail > longestTail) {
      longestTail = tail;
      longestWhere = state;
    }
    // This bank's filters: every path of the tree spans at most (N-1)(2^S-1) full-rate
    // samples, the bank delay; a subband sample stands for 2^S of them at most, so the tail
    // ends within the delay plus one such period.
    BankSettings bank;
    if ((mixer || splitter) && BankOf(settings, combination, &bank)) {
      const int64_t bound = BankDelay(bank) + (int64_t{1} << bank.numStages);
      if (tail > bound)
        c.Fail(state + ": the tail after signal lasts " + std::to_string(tail) +
               " samples, longer than the " + std::to_string(bound) +
               " its filters imply (the bank delay plus one subband period)");
    }

    // Subnormal input against normal input, block by block in turn, the fastest of each.
    c.Step(state + ": the cost of a subnormal block");
    const auto normal = Inputs(session, 1.0, c.seed + 11);
    const auto subnormal = Inputs(session, 0x1p-1060, c.seed + 11);
    double fastestNormal = 1e9, fastestSubnormal = 1e9;
    for (int b = 0; b < kTimedBlocks; ++b) {
      fastestNormal = std::min(fastestNormal, BlockSeconds(session, normal));
      fastestSubnormal = std::min(fastestSubnormal, BlockSeconds(session, subnormal));
    }
    session.Stop();
    const double ratio = fastestNormal > 0 ? fastestSubnormal / fastestNormal : 1.0;
    if (ratio > worstRatio) {
      worstRatio = ratio;
      worstWhere = state;
    }
    if (ratio > kSubnormalRatio) {
      char text[160];
      std::snprintf(text, sizeof text,
                    ": a block of subnormal input costs %.1f times a normal one (bound %.0f)",
                    ratio, kSubnormalRatio);
      c.Fail(state + text);
    }
    if (c.enough()) return;
  }
  // Only what was measured: a tail that never ended, or a ratio never taken, is no figure.
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", worstRatio);
  if (!longestWhere.empty())
    c.Note("the longest tail after signal: " + std::to_string(longestTail) + " samples (" +
           longestWhere + ")");
  if (!worstWhere.empty())
    c.Note(std::string("a subnormal block costs at most ") + text + " times a normal one (bound " +
           std::to_string(static_cast<int>(kSubnormalRatio)) +
           ", generous: timings on a shared machine) (" + worstWhere + ")");
}
