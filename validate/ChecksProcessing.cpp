// Block processing over rates, block lengths and every combination of settings, and an
// instance living with a host that answers nothing or junk.
#include <climits>
#include <cstring>

#include "host/HeapWatch.h"
#include "validate/Check.h"
#include "validate/Settings.h"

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

// The smallest power-of-two block length whose block the instance processes: the tree's
// minimum, as a host finds it without knowing the tree. 0 when none up to 1024 is.
int32_t SmallestProcessedLength(Session& session) {
  for (int32_t length = 1; length <= 1024; length *= 2) {
    SetBlockLength(session, length);
    session.Start();
    const ProcessOutcome o = session.Process(1);
    session.Stop();
    if (o.called && o.outputSamples > 0 && o.writtenSamples == o.outputSamples) return length;
  }
  return 0;
}

// Two Starts of the same blocks: each block clean, finite, in bounds, without heap calls,
// and the second Start giving the first one's output bit for bit. Returns whether any
// output was written.
bool RunTwice(CheckContext& c, Session& session, HeapWatch& watch, const std::string& state) {
  std::vector<std::vector<std::vector<double>>> first;
  bool wrote = false;
  for (int round = 0; round < 2; ++round) {
    session.Start();
    for (int b = 0; b < kBlocksPerStart; ++b) {
      ProcessOutcome o =
          session.Process(static_cast<uint64_t>(b + 1), watch.available() ? &watch : nullptr);
      const std::string where = state +
                                (round == 0 ? ", block " : ", after a second Start, block ") +
                                std::to_string(b + 1);
      std::string why;
      if (!o.called) {
        c.Fail(where + ": the announced blocks are too large to give");
        session.Stop();
        return wrote;
      }
      if (!Clean(o, &why)) c.Fail(where + ": " + why);
      if (o.heapCalls.total() != 0)
        c.Fail(where + ": " + std::to_string(o.heapCalls.total()) +
               " heap call(s) during Process (" + std::to_string(o.heapCalls.allocations) +
               " allocations, " + std::to_string(o.heapCalls.releases) + " releases)");
      wrote = wrote || o.writtenSamples > 0;
      if (round == 0) {
        first.push_back(std::move(o.outputs));
        continue;
      }
      const auto& before = first[static_cast<size_t>(b)];
      for (size_t p = 0; p < o.outputs.size() && p < before.size(); ++p) {
        if (o.outputs[p].size() != before[p].size() ||
            (!before[p].empty() && std::memcmp(o.outputs[p].data(), before[p].data(),
                                               o.outputs[p].size() * sizeof(double)) != 0)) {
          c.Fail(where + ": output pin " + std::to_string(p) + " differs from the first Start's");
          break;
        }
      }
    }
    session.Stop();
  }
  return wrote;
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
  int64_t processedRuns = 0;
  for (const Combination& combination :
       Combinations(settings, matrix.everyCombination, kMaxCombinations, c.seed)) {
    Session session(c.library, 1024, 48000);
    if (!session.created()) {
      c.Fail("LoadEffect gave no instance");
      return;
    }
    session.RegisterProperties();
    Apply(session, settings, combination);
    const std::string configuration = Describe(settings, combination);
    const int32_t smallest = SmallestProcessedLength(session);
    for (int32_t rate : matrix.rates) {
      session.ChangeSampleRate(rate);
      for (int32_t length : matrix.lengths) {
        if (length == 0 && smallest == 0) continue;
        const int32_t blockLength = length == 0 ? smallest : length;
        SetBlockLength(session, blockLength);
        const std::string state = configuration + ", " + std::to_string(rate) + " Hz, " +
                                  std::to_string(blockLength) + "-sample blocks";
        if (RunTwice(c, session, watch, state)) ++processedRuns;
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
