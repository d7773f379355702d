// Changes while processing: settings set between blocks while started, sample-rate and
// frame-length changes with and without a Stop around them. Every block after a change is
// clean (finite, in bounds, whole), and the pins the instance describes are the ones it
// announced.
#include <cstring>

#include "validate/Check.h"
#include "validate/Settings.h"

namespace {

// The pins the instance describes through GetPinFormat against those it announced, and its
// properties read within their sizes; `state` names the moment.
void Agrees(CheckContext& c, Session& session, const std::string& state) {
  for (int direction : {PIN_INPUT, PIN_OUTPUT}) {
    const auto& pins = direction == PIN_INPUT ? session.inputLengths() : session.outputLengths();
    for (size_t p = 0; p < pins.size(); ++p) {
      PinFormat format{};
      session.effect().Call<slot::GetPinFormat>(static_cast<int32_t>(p), direction, &format);
      if (format.blockLength != pins[p]) {
        c.Fail(state + ": " + (direction == PIN_INPUT ? "input" : "output") + " pin " +
               std::to_string(p) + " is described with " + std::to_string(format.blockLength) +
               " samples per block, announced with " + std::to_string(pins[p]));
        return;
      }
    }
  }
  for (const Property& p : session.properties()) {
    int32_t overrun = 0;
    const std::vector<uint8_t> bytes = session.GetProperty(p.descriptor.propertyId, &overrun);
    if (overrun != 0 || (p.descriptor.valueKind == VALUE_TEXT &&
                         std::memchr(bytes.data(), 0, bytes.size()) == nullptr)) {
      c.Fail(state + ": " + LabelOf(p) + " read past its " +
             std::to_string(p.descriptor.valueSize) + " bytes or without its terminator");
      return;
    }
  }
  for (const std::string& problem : session.TakeProblems()) c.Fail(state + ": " + problem);
}

// A few started blocks after a change, each judged. The pins matter for blocks the instance
// processes: one that skips a length it cannot split may describe pins it never announced.
void ProcessAfter(CheckContext& c, Session& session, const std::string& state, uint64_t seed) {
  c.Step(state);
  bool processed = false;
  for (int b = 0; b < 2; ++b) {
    const ProcessOutcome o = session.Process(seed + static_cast<uint64_t>(b));
    std::string why;
    if (!o.called)
      c.Fail(state + ": the announced blocks are too large to give");
    else if (!Clean(o, &why))
      c.Fail(state + ", block " + std::to_string(b + 1) + ": " + why);
    processed = processed || o.writtenSamples > 0;
  }
  if (processed) Agrees(c, session, state);
}

}  // namespace

void CheckChangesWhileProcessing(CheckContext& c) {
  const std::vector<Setting> settings = LearnSettings(c.library);
  uint64_t seed = c.seed;
  for (const Combination& combination : CheckedCombinations(c, settings)) {
    const std::unique_ptr<Session> made = NewSession(c, 1024, 48000);
    if (!made) return;
    Session& session = *made;
    Apply(session, settings, combination);
    SetBlockLength(session, 1024);
    const std::string from = Describe(settings, combination);
    session.Start();
    ProcessAfter(c, session, from + ", started", ++seed);
    // Every value of every setting, set between blocks while started: taken or dropped,
    // the blocks after it are whole and the pins described as announced.
    for (size_t i = 0; i < settings.size(); ++i)
      for (int32_t v : settings[i].values) {
        Combination changed = combination;
        changed[i] = v;
        Apply(session, settings, changed);
        ProcessAfter(c, session,
                     from + ", " + settings[i].label + " set to " + ValueName(settings[i], v) +
                         " while started",
                     ++seed);
      }
    Apply(session, settings, combination);
    for (int32_t rate : {44100, 96000, 8000, 48000}) {
      session.ChangeSampleRate(rate);
      ProcessAfter(c, session,
                   from + ", the rate changed to " + std::to_string(rate) + " Hz while started",
                   ++seed);
    }
    for (int32_t length : {512, 2048, 1000, 16, 4096, 1024}) {
      SetBlockLength(session, length);
      ProcessAfter(
          c, session,
          from + ", the block length changed to " + std::to_string(length) + " while started",
          ++seed);
      session.Stop();
      SetBlockLength(session, length == 1024 ? 2048 : 1024);
      session.ChangeSampleRate(length == 1000 ? 22050 : 48000);
      session.Start();
      ProcessAfter(c, session,
                   from + ", the block length and rate changed with a Stop around them, from " +
                       std::to_string(length),
                   ++seed);
    }
    session.Stop();
    if (c.enough()) return;
  }
}
