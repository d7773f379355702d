// What only a long life shows: heap blocks kept across rounds of property changes, Starts
// and Stops and length changes on one instance, and a long stream after one Start.
#include <cmath>
#include <cstdio>
#include <functional>

#include "validate/Check.h"
#include "validate/Settings.h"
#include "watch/HeapWatch.h"

namespace {

// Rounds counted after one round that may make what the instance keeps for good.
constexpr int kCountedRounds = 20;
// Blocks of a long stream, and their length: about a minute of sound at 48 kHz.
constexpr int kStreamBlocks = 10000;
constexpr int32_t kStreamBlockLength = 256;
// Far above any output of the validator's noise (every input sample in [-1, 1)), even
// summed over the most pins a plug-in may have, and far below where an unstable feedback
// ends up within a stream of this length.
constexpr double kOutputBound = 1e4;

}  // namespace

void CheckLeaksAcrossChanges(CheckContext& c) {
  HeapWatch watch(c.library);
  if (!watch.available()) {
    c.Fail("the heap calls cannot be counted: " + watch.why());
    return;
  }
  const std::vector<Setting> settings = LearnSettings(c.library);
  const std::unique_ptr<Session> made = NewSession(c, 1024, 48000);
  if (!made) return;
  Session& session = *made;
  SetBlockLength(session, 1024);
  // Only the plug-in's slots are counted, never the validator's own work between them.
  HeapCalls calls;
  auto counted = [&](const std::function<void()>& slot) {
    watch.Begin();
    slot();
    calls += watch.End();
  };
  uint64_t seed = c.seed;
  auto round = [&] {
    for (const Setting& s : settings)
      for (int32_t v : s.values) counted([&] { session.SetInt(s.id, v); });
    for (const Setting& s : settings) counted([&] { session.SetInt(s.id, s.values.front()); });
    for (int32_t length : {512, 1024}) {
      counted([&] { session.ChangeFrameLength(length); });
      for (int32_t pin = 0; pin < static_cast<int32_t>(session.outputLengths().size()); ++pin)
        counted([&] { session.OfferOutput(pin, length); });
    }
    counted([&] { session.Start(); });
    session.Process(++seed, &watch);
    counted([&] { session.Stop(); });
  };
  c.Step("a first round of every value set, two length changes, Start, a block, Stop");
  round();
  calls = HeapCalls{};
  c.Step(std::to_string(kCountedRounds) + " rounds counted");
  for (int i = 0; i < kCountedRounds; ++i) round();
  const int64_t kept = calls.allocations - calls.releases;
  if (kept > 0)
    c.Fail(std::to_string(kCountedRounds) +
           " rounds of every value set, two length changes, Start, a block and Stop keep " +
           std::to_string(kept) + " heap block(s) (" + std::to_string(calls.allocations) +
           " allocations, " + std::to_string(calls.releases) + " releases)");
}

void CheckLongStream(CheckContext& c) {
  const std::vector<Setting> settings = LearnSettings(c.library);
  // The defaults, and the first and the last of the combinations the strictness walks: a
  // few settings, the extremes of the list among them.
  std::vector<Combination> chosen;
  const std::vector<Combination> all = CheckedCombinations(c, settings);
  chosen.push_back(Defaults(settings));
  if (!all.empty()) chosen.push_back(all.back());
  double peak = 0;
  for (const Combination& combination : chosen) {
    const std::unique_ptr<Session> made = NewSession(c, kStreamBlockLength, 48000);
    if (!made) return;
    Session& session = *made;
    Apply(session, settings, combination);
    SetBlockLength(session, kStreamBlockLength);
    const std::string state = Describe(settings, combination);
    c.Step(state + ": " + std::to_string(kStreamBlocks) + " blocks after one Start");
    session.Start();
    uint64_t seed = c.seed;
    for (int b = 0; b < kStreamBlocks; ++b) {
      const ProcessOutcome o = session.Process(++seed);
      std::string why;
      if (!o.called) {
        c.Fail(state + ": the announced blocks are too large to give");
        break;
      }
      if (!o.faults.empty()) why = o.faults.front();
      for (size_t p = 0; p < o.outputs.size() && why.empty(); ++p)
        for (size_t i = 0; i < o.outputs[p].size(); ++i) {
          const double x = o.outputs[p][i];
          const bool subnormal = std::fpclassify(x) == FP_SUBNORMAL;
          if (subnormal || std::fabs(x) > kOutputBound) {
            char text[96];
            std::snprintf(text, sizeof text, subnormal ? " is subnormal (%g)" : " is %g, beyond %g",
                          x, kOutputBound);
            why = "output pin " + std::to_string(p) + ", sample " + std::to_string(i) + text;
            break;
          }
          if (std::fabs(x) > peak) peak = std::fabs(x);
        }
      if (!why.empty()) {
        c.Fail(state + ", block " + std::to_string(b + 1) + " after Start: " + why);
        break;
      }
    }
    session.Stop();
  }
  char text[96];
  std::snprintf(text, sizeof text,
                "%d blocks of %d samples after one Start at %zu settings, peak %.3g", kStreamBlocks,
                kStreamBlockLength, chosen.size(), peak);
  c.Note(text);
}
