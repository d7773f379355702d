// Block processing over rates, block lengths and every combination of settings, and an
// instance living with a host that answers nothing or junk.
#include <climits>
#include <cstring>

#include "validate/Check.h"
#include "validate/Settings.h"
#include "watch/HeapWatch.h"

namespace {

constexpr int kBlocksPerStart = 2;
constexpr size_t kMaxCombinations = 4096;

struct Matrix {
  std::vector<int32_t> rates;
  std::vector<int32_t> lengths;  // 0 stands for the tree's minimum
  bool everyCombination;
};

Matrix MatrixFor(int strictness) {
  if (strictness >= 5)
    return {{8000, 22050, 44100, 48000, 96000, 192000}, {0, 48, 64, 1000, 1024, 4096, 16384}, true};
  return {{48000, 192000}, {0, 64, 1024}, false};
}

// What one block gave: each output pin's samples, and whether the instance wrote any.
struct BlockOutput {
  std::vector<std::vector<double>> pins;
  bool written;
};
using Outputs = std::vector<BlockOutput>;

// The blocks a restart is judged on, and the other blocks run before it.
uint64_t JudgedBlock(int b) { return static_cast<uint64_t>(b + 1); }
uint64_t OtherBlock(int b) { return static_cast<uint64_t>(1000 + b); }

// One Start's blocks on `session`: each clean, finite, in bounds and without heap calls.
// Returns false, with the failure reported, when the blocks could not be given.
bool RunStart(CheckContext& c, Session& session, HeapWatch& watch, const std::string& where,
              uint64_t (*block)(int), Outputs* outputs) {
  c.Step(where);
  session.Start();
  for (int b = 0; b < kBlocksPerStart; ++b) {
    ProcessOutcome o = session.Process(block(b), watch.available() ? &watch : nullptr);
    const std::string at = where + ", block " + std::to_string(b + 1);
    std::string why;
    if (!o.called) {
      c.Fail(at + ": the announced blocks are too large to give");
      session.Stop();
      return false;
    }
    if (!Clean(o, &why)) c.Fail(at + ": " + why);
    if (o.heapCalls.total() != 0)
      c.Fail(at + ": " + std::to_string(o.heapCalls.total()) + " heap call(s) during Process (" +
             std::to_string(o.heapCalls.allocations) + " allocations, " +
             std::to_string(o.heapCalls.releases) + " releases)");
    outputs->push_back({std::move(o.outputs), o.writtenSamples > 0});
  }
  session.Stop();
  return true;
}

bool AnyWritten(const Outputs& outputs) {
  for (const BlockOutput& block : outputs)
    if (block.written) return true;
  return false;
}

// A fresh instance in `state` (its first Start, on the judged blocks), against which every
// restart of the long-lived instance is compared: a Start brings the instance back to where
// construction left it, whatever ran before, so nothing may differ, bit for bit. Two
// restarts of one instance would not do: after the same blocks they leave the same stale
// state and agree.
bool FirstStart(CheckContext& c, const std::vector<Setting>& settings,
                const Combination& combination, int32_t rate, int32_t blockLength, HeapWatch& watch,
                const std::string& state, Outputs* outputs) {
  Session fresh(c.library, blockLength, rate);
  if (!fresh.created()) {
    c.Fail(state + ": LoadEffect gave no instance");
    return false;
  }
  fresh.RegisterProperties();
  Apply(fresh, settings, combination);
  SetBlockLength(fresh, blockLength);
  return RunStart(c, fresh, watch, state + ", a fresh instance's first Start", &JudgedBlock,
                  outputs);
}

// The long-lived instance, which has run other settings, rates, lengths and blocks before:
// one Start on other blocks, then a restart on the judged ones, which must give the fresh
// instance's output. Returns whether any output was written.
bool RunRestarts(CheckContext& c, Session& session, HeapWatch& watch, const std::string& state,
                 const Outputs& fresh) {
  Outputs other, restarted;
  if (!RunStart(c, session, watch, state + ", after other settings", &OtherBlock, &other))
    return false;
  if (!RunStart(c, session, watch, state + ", a restart after other blocks", &JudgedBlock,
                &restarted))
    return false;
  for (size_t b = 0; b < restarted.size() && b < fresh.size(); ++b) {
    const BlockOutput& want = fresh[b];
    const BlockOutput& got = restarted[b];
    const std::string at =
        state + ", a restart after other blocks, block " + std::to_string(b + 1) + ": ";
    // A block that neither instance processed (a length the plug-in refuses) holds nothing
    // to compare, whatever pins the host's picture gives it.
    if (!want.written && !got.written) continue;
    if (want.written != got.written) {
      c.Fail(at + (got.written ? "processed" : "skipped") + " the block, a fresh instance " +
             (want.written ? "processed" : "skipped") + " it");
      return true;
    }
    for (size_t p = 0; p < got.pins.size() && p < want.pins.size(); ++p) {
      const auto& g = got.pins[p];
      const auto& w = want.pins[p];
      if (g.size() != w.size()) {
        c.Fail(at + "output pin " + std::to_string(p) + " carries " + std::to_string(g.size()) +
               " samples, a fresh instance's " + std::to_string(w.size()));
        return true;
      }
      size_t first = 0;
      while (first < g.size() && std::memcmp(&g[first], &w[first], sizeof(double)) == 0) ++first;
      if (first < g.size()) {
        c.Fail(at + "output pin " + std::to_string(p) + " differs from a fresh instance's " +
               "first Start from sample " + std::to_string(first));
        return true;
      }
    }
  }
  return AnyWritten(restarted);
}

// A session of a host that answers nothing or junk, put through everything but Process,
// whose blocks such a host could not size. Nothing may crash, and reads stay in bounds.
void LiveWithHost(CheckContext& c, HostAnswers answers, uint64_t seed,
                  const std::vector<Setting>& settings, const std::string& who) {
  Session session(c.library, 1024, 48000, answers, seed);
  if (!session.created()) return;  // refusing to be made is an answer too
  session.RegisterProperties();
  auto readAll = [&](const std::string& state) {
    for (const Property& p : session.properties()) {
      int32_t overrun = 0;
      session.GetProperty(p.descriptor.propertyId, &overrun);
      if (overrun != 0)
        c.Fail(who + ", " + state + ": " + LabelOf(p) + " written past its " +
               std::to_string(p.descriptor.valueSize) + " bytes");
    }
  };
  readAll("after construction");
  for (const Setting& s : settings)
    for (int32_t v : s.values) {
      if (s.valueKind == VALUE_SWITCH)
        session.SetByte(s.id, static_cast<uint8_t>(v));
      else
        session.SetInt(s.id, v);
    }
  readAll("after the settings");
  for (int32_t length : {1024, 1000, 0, -1}) session.ChangeFrameLength(length);
  session.ChangeSampleRate(44100);
  session.OfferOutput(0, 2048);
  readAll("after the pin changes");
  for (int32_t pin = 0; pin < 4; ++pin) {
    PinFormat format{};
    char name[LABEL_BYTES] = {};
    session.effect().Call<slot::GetPinFormat>(pin, PIN_INPUT, &format);
    session.effect().Call<slot::GetPinName>(pin, PIN_INPUT, name);
  }
  session.Start();
  session.Stop();
}

}  // namespace

void CheckProcessing(CheckContext& c) {
  const std::vector<Setting> settings = LearnSettings(c.library);
  const Matrix matrix = MatrixFor(c.strictness);
  HeapWatch watch(c.library);
  if (!watch.available()) c.Fail("cannot see the library's heap calls: " + watch.why());
  // One instance for every state, so that each of its Starts follows a change of settings,
  // of rate or of block length, and other blocks.
  const std::unique_ptr<Session> made = NewSession(c, 1024, 48000);
  if (!made) return;
  Session& session = *made;
  int64_t processedRuns = 0;
  for (const Combination& combination :
       Combinations(settings, matrix.everyCombination, kMaxCombinations, c.seed)) {
    Apply(session, settings, combination);
    const std::string configuration = Describe(settings, combination);
    const int32_t smallest = SmallestProcessedLength(c, session, configuration);
    for (int32_t rate : matrix.rates) {
      session.ChangeSampleRate(rate);
      for (int32_t length : matrix.lengths) {
        if (length == 0 && smallest == 0) continue;
        const int32_t blockLength = length == 0 ? smallest : length;
        SetBlockLength(session, blockLength);
        const std::string state = configuration + ", " + std::to_string(rate) + " Hz, " +
                                  std::to_string(blockLength) + "-sample blocks";
        Outputs fresh;
        if (FirstStart(c, settings, combination, rate, blockLength, watch, state, &fresh) &&
            RunRestarts(c, session, watch, state, fresh))
          ++processedRuns;
        for (const std::string& p : session.TakeProblems()) c.Fail(state + ": " + p);
        if (c.enough()) return;
      }
    }
  }
  if (processedRuns == 0) c.Fail("no configuration processed a single block");
}

void CheckHostCallback(CheckContext& c) {
  const std::vector<Setting> settings = LearnSettings(c.library);
  LiveWithHost(c, HostAnswers::NOTHING, 0, settings, "a host that answers nothing");
  const int rounds = 4 * c.strictness;
  for (int i = 0; i < rounds && !c.enough(); ++i) {
    const uint64_t seed = c.seed + static_cast<uint64_t>(i);
    LiveWithHost(c, HostAnswers::JUNK, seed, settings,
                 "a host that answers junk (seed " + std::to_string(seed) + ")");
  }
}
