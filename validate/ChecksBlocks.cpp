// Block lengths hosts use, and what processing costs: every power of two from the tree's
// minimum to 16384, an odd multiple of the minimum and the largest length the plug-in
// accepts, with the length changed between every two Starts; and the speed of every
// configuration as times real time at 48 kHz, against --budget when one is given.
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "validate/Check.h"
#include "validate/Settings.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kLongestCommon = 16384;
// Lengths past the common ones are tried up to this, as long as the plug-in takes them
// (the validator's blocks, inputs and outputs together, stay within what it gives at once).
constexpr int32_t kLongestTried = 1 << 20;
constexpr int kBlocksPerLength = 2;

// One Start on `length`-sample blocks, each block judged whole and clean. Returns whether
// the plug-in processed them.
bool RunLength(CheckContext& c, Session& session, int32_t length, const std::string& state,
               bool mustProcess) {
  c.Step(state);
  SetBlockLength(session, length);
  session.Start();
  bool processed = true;
  for (int b = 0; b < kBlocksPerLength; ++b) {
    const ProcessOutcome o = session.Process(c.seed + static_cast<uint64_t>(b));
    std::string why;
    if (!o.called) {
      processed = false;
      break;
    }
    if (!Clean(o, &why)) c.Fail(state + ", block " + std::to_string(b + 1) + ": " + why);
    if (o.writtenSamples == 0) processed = false;
  }
  session.Stop();
  if (!processed && mustProcess)
    c.Fail(state + ": not processed, though a multiple of the smallest length processed");
  for (const std::string& p : session.TakeProblems()) c.Fail(state + ": " + p);
  return processed;
}

}  // namespace

void CheckBlockLengths(CheckContext& c) {
  const std::vector<Setting> settings = LearnSettings(c.library);
  int32_t largestSeen = 0;
  bool first = true;
  for (const Combination& combination : CheckedCombinations(c, settings)) {
    const std::unique_ptr<Session> made = NewSession(c, 1024, 48000);
    if (!made) return;
    Session& session = *made;
    Apply(session, settings, combination);
    const std::string configuration = Describe(settings, combination);
    const int32_t smallest = SmallestProcessedLength(c, session, configuration);
    if (smallest == 0) continue;
    auto state = [&](int32_t length, const char* what) {
      return configuration + ", " + std::to_string(length) + "-sample blocks" + what;
    };
    // The powers of two, longest and shortest in turn, so that every Start follows a change.
    std::vector<int32_t> lengths;
    for (int32_t length = smallest; length <= kLongestCommon; length *= 2)
      lengths.push_back(length);
    std::vector<int32_t> order;
    for (size_t lo = 0, hi = lengths.size(); lo < hi;) {
      order.push_back(lengths[--hi]);
      if (lo < hi) order.push_back(lengths[lo++]);
    }
    for (int32_t length : order) RunLength(c, session, length, state(length, ""), true);
    RunLength(c, session, 3 * smallest, state(3 * smallest, " (an odd multiple)"), true);
    // The largest it accepts, by doubling past the common lengths, with the defaults (the
    // first combination): blocks of a million samples cost too much to try everywhere.
    if (!first) continue;
    first = false;
    int32_t largest = kLongestCommon;
    for (int32_t length = 2 * kLongestCommon; length <= kLongestTried; length *= 2) {
      if (!RunLength(c, session, length, state(length, " (past the common lengths)"), false)) break;
      largest = length;
    }
    largestSeen = std::max(largestSeen, largest);
    if (c.enough()) return;
  }
  c.Note("the largest block length processed: " + std::to_string(largestSeen) +
         " samples (tried up to " + std::to_string(kLongestTried) + ")");
}

void CheckBudget(CheckContext& c) {
  constexpr int32_t kRate = 48000;
  constexpr int32_t kBlockLength = 1024;
  constexpr int kBlocks = 48;  // about one second of audio
  const std::vector<Setting> settings = LearnSettings(c.library);
  double slowest = 1e300, fastest = 0;
  std::string slowestWhere;
  for (const Combination& combination : CheckedCombinations(c, settings)) {
    const std::unique_ptr<Session> made = NewSession(c, kBlockLength, kRate);
    if (!made) return;
    Session& session = *made;
    Apply(session, settings, combination);
    SetBlockLength(session, kBlockLength);
    const std::string state = Describe(settings, combination);
    c.Step(state + ": timed");
    // The same block each time: what is timed is the plug-in, not the validator's noise.
    std::vector<std::vector<double>> inputs;
    for (size_t p = 0; p < session.inputLengths().size(); ++p)
      inputs.push_back(
          Noise(c.seed, static_cast<int32_t>(p), std::max(0, session.inputLengths()[p])));
    session.Start();
    double seconds = 0;
    bool processed = false;
    for (int b = 0; b < kBlocks; ++b) {
      const auto start = Clock::now();
      const ProcessOutcome o = session.Process(inputs);
      seconds += std::chrono::duration<double>(Clock::now() - start).count();
      processed = processed || o.writtenSamples > 0;
    }
    session.Stop();
    if (!processed || seconds <= 0) continue;
    // Each timed call includes the validator's framing of the blocks (sentinels, guards and
    // the comparison after), so the figure is a floor of the plug-in's own speed.
    const double realTime = (static_cast<double>(kBlocks) * kBlockLength / kRate) / seconds;
    if (realTime < slowest) {
      slowest = realTime;
      slowestWhere = state;
    }
    fastest = std::max(fastest, realTime);
    if (c.budget > 0 && realTime < c.budget) {
      char text[128];
      std::snprintf(text, sizeof text, ": %.1f x real time at 48 kHz, below the budget of %g",
                    realTime, c.budget);
      c.Fail(state + text);
    }
    if (c.enough()) return;
  }
  if (fastest == 0) return;
  char text[128];
  std::snprintf(text, sizeof text, "%.0f to %.0f x real time at 48 kHz, 1024-sample blocks",
                slowest, fastest);
  c.Note(std::string(text) + "; the slowest: " + slowestWhere);
}
