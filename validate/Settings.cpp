/*
 * Turns a plug-in's announced properties into lists of values to try, and walks an instance
 * through them. LearnSettings reads and probes a throwaway session; Combinations builds value
 * lists from the result, and Apply writes one of them into the session under test. Settings and a
 * Combination are matched by index alone, so both must keep the same order and length. The
 * remaining helpers set block lengths, run trial blocks and judge a Process outcome.
 */
#include "validate/Settings.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Highest value tried on a plain integer, inclusive: 17 writes per property.
constexpr int32_t kProbeLimit = 16;

}  // namespace

std::string LabelOf(const Property& p) { return Quoted(p.descriptor.label, LABEL_BYTES); }

// Gives an empty list when no instance is created. The session lives only for this call, so
// probing never disturbs an instance under check.
std::vector<Setting> LearnSettings(const PluginLibrary& library) {
  std::vector<Setting> settings;
  Session session(library, 1024, 48000);
  if (!session.created()) return settings;
  session.RegisterProperties();
  for (const Property& p : session.properties()) {
    const PropertyDescriptor& d = p.descriptor;
    if (d.editable == 0 || (d.valueKind != VALUE_INT && d.valueKind != VALUE_SWITCH)) continue;
    Setting s{d.propertyId, LabelOf(p), d.valueKind, {}, {}};
    const int32_t current = session.GetInt(d.propertyId);
    // The value read before any write goes first, because Defaults and Combinations take the front
    // value as the default. It also keeps every list non-empty.
    s.values.push_back(current);
    std::vector<int32_t> candidates;
    if (d.valueKind == VALUE_SWITCH) {
      candidates = {0, 1};
    } else if (!p.choices.empty()) {
      candidates = p.choices;
    } else {
      for (int32_t v = 0; v <= kProbeLimit; ++v) {
        session.SetInt(d.propertyId, v);
        // With a range of 1 to 4 and a default of 2, writing 0 reads back 1 and is dropped, 5
        // reads back 4 and is dropped, and the final list is 2, 1, 3, 4.
        if (session.GetInt(d.propertyId) == v) candidates.push_back(v);
      }
      // Puts the default back, so that properties later in the loop are read with this one
      // unchanged.
      session.SetInt(d.propertyId, current);
    }
    for (int32_t v : candidates)
      if (std::find(s.values.begin(), s.values.end(), v) == s.values.end()) s.values.push_back(v);
    for (int32_t v : s.values) {
      std::string name = std::to_string(v);
      if (d.valueKind == VALUE_SWITCH) {
        const std::string& label = v != 0 ? p.onLabel : p.offLabel;
        if (!label.empty()) name = label;
      }
      // Stops at the shorter list; a choice without a label keeps its number as its name.
      for (size_t i = 0; i < p.choices.size() && i < p.names.size(); ++i)
        if (p.choices[i] == v && !p.names[i].empty()) name = p.names[i];
      s.names.push_back(name);
    }
    settings.push_back(s);
  }
  return settings;
}

Combination Defaults(const std::vector<Setting>& settings) {
  Combination defaults;
  for (const Setting& s : settings) defaults.push_back(s.values.front());
  return defaults;
}

std::vector<Combination> Combinations(const std::vector<Setting>& settings, bool everyOne,
                                      size_t limit, uint64_t seed) {
  std::vector<Combination> out;
  const Combination defaults = Defaults(settings);
  if (!everyOne) {
    out.push_back(defaults);
    // Starts at value 1, since value 0 is the default already in the list. Settings with 3 and 2
    // values give 1 + 2 + 1 = 4 combinations.
    for (size_t i = 0; i < settings.size(); ++i)
      for (size_t v = 1; v < settings[i].values.size(); ++v) {
        Combination c = defaults;
        c[i] = settings[i].values[v];
        out.push_back(c);
      }
  } else {
    out.push_back(defaults);
    // Counts like an odometer whose first setting turns fastest: sizes 3 and 2 give (0,0), (1,0),
    // (2,0), (0,1), (1,1), (2,1). When every index has wrapped to 0, i reaches the end and the
    // walk stops; with no settings that happens at once.
    std::vector<size_t> index(settings.size(), 0);
    while (true) {
      size_t i = 0;
      for (; i < settings.size(); ++i) {
        if (++index[i] < settings[i].values.size()) break;
        index[i] = 0;
      }
      if (i == settings.size()) break;
      Combination c;
      for (size_t k = 0; k < settings.size(); ++k) c.push_back(settings[k].values[index[k]]);
      out.push_back(c);
    }
  }
  // Too many: the defaults and a seeded pick of the rest.
  uint64_t state = seed;
  while (out.size() > limit && out.size() > 1) {
    // Index 0 is never drawn, so the defaults survive: with 6 entries the draw is 1 to 5. The
    // loop's size check also avoids a division by zero when the limit is 0.
    const size_t drop = 1 + SplitMix(state) % (out.size() - 1);
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(drop));
  }
  return out;
}

void Apply(Session& session, const std::vector<Setting>& settings, const Combination& combination) {
  for (size_t i = 0; i < settings.size(); ++i) {
    // A switch is written as one byte and an integer as four, so the kind decides the width handed
    // to SetProperty.
    if (settings[i].valueKind == VALUE_SWITCH)
      session.SetByte(settings[i].id, static_cast<uint8_t>(combination[i]));
    else
      session.SetInt(settings[i].id, combination[i]);
  }
}

std::string ValueName(const Setting& setting, int32_t value) {
  for (size_t i = 0; i < setting.values.size() && i < setting.names.size(); ++i)
    if (setting.values[i] == value) return setting.names[i];
  return std::to_string(value);
}

std::string Describe(const std::vector<Setting>& settings, const Combination& combination) {
  std::string out;
  for (size_t i = 0; i < settings.size(); ++i) {
    if (!out.empty()) out += ", ";
    out += settings[i].label + "=" + ValueName(settings[i], combination[i]);
  }
  return out;
}

void SetBlockLength(Session& session, int32_t blockLength) {
  session.ChangeFrameLength(blockLength);
  // The pin count is read again on each pass, so a change made in response to an offer is
  // followed.
  for (size_t p = 0; p < session.outputLengths().size(); ++p)
    session.OfferOutput(static_cast<int32_t>(p), blockLength);
}

// Leaves `why` untouched on success. It does not look at `called`, so a caller that needs a block
// to have run must test that itself.
bool Clean(const ProcessOutcome& outcome, std::string* why) {
  if (!outcome.faults.empty()) {
    *why = outcome.faults.front();
    return false;
  }
  // Of 1024 announced samples, 0 or 1024 written pass and 512 fail.
  if (outcome.writtenSamples != 0 && outcome.writtenSamples != outcome.outputSamples) {
    *why = "wrote " + std::to_string(outcome.writtenSamples) + " of the " +
           std::to_string(outcome.outputSamples) + " announced output samples";
    return false;
  }
  return true;
}

// Tries 1, 2, 4 and so on up to 1024 on the same session, which is left stopped at the last length
// tried.
int32_t SmallestProcessedLength(const CheckContext& c, Session& session,
                                const std::string& configuration) {
  for (int32_t length = 1; length <= 1024; length *= 2) {
    c.Step(configuration + ": the smallest block length processed, " + std::to_string(length) +
           "-sample blocks");
    SetBlockLength(session, length);
    session.Start();
    const ProcessOutcome o = session.Process(1);
    session.Stop();
    // Without the test for announced samples, an instance with no output would match as 0 of 0.
    if (o.called && o.outputSamples > 0 && o.writtenSamples == o.outputSamples) return length;
  }
  return 0;
}

std::vector<Combination> CheckedCombinations(const CheckContext& c,
                                             const std::vector<Setting>& settings) {
  return Combinations(settings, c.strictness >= 5, 4096, c.seed);
}

std::unique_ptr<Session> NewSession(CheckContext& c, int32_t frameLength, int32_t sampleRate) {
  auto session = std::make_unique<Session>(c.library, frameLength, sampleRate);
  if (!session->created()) {
    c.Fail("LoadEffect gave no instance");
    return nullptr;
  }
  // Until this has run, the session has no properties to list or find.
  session->RegisterProperties();
  return session;
}
