// The settings of a plug-in as a generic host learns them from its descriptors: every
// editable integer or switch property, with the values it takes. Named choices give their
// values, a switch 0 and 1; a plain integer is probed with 0 to 16 and keeps the values it
// reads back unchanged (a plug-in that clamps shows its range that way).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "validate/Check.h"
#include "validate/Session.h"

struct Setting {
  int32_t id;
  std::string label;
  int32_t valueKind;               // VALUE_INT or VALUE_SWITCH
  std::vector<int32_t> values;     // the values it takes, the instance's default first
  std::vector<std::string> names;  // how each of them reads: its choice's label, or the number
};

// The label of `p`, for messages.
std::string LabelOf(const Property& p);

// Learns the settings on a fresh instance of `library`.
std::vector<Setting> LearnSettings(const PluginLibrary& library);

// One value per setting, in the order of `settings`.
using Combination = std::vector<int32_t>;

// Every setting at the instance's default.
Combination Defaults(const std::vector<Setting>& settings);

// Every combination (the cross product), or, when `everyOne` is false, each value of each
// setting once with the others at their defaults. At most `limit` (picked with `seed`).
std::vector<Combination> Combinations(const std::vector<Setting>& settings, bool everyOne,
                                      size_t limit, uint64_t seed);

// The combinations a check that walks the settings takes at `c`'s strictness: every
// combination from strictness 5, each value once below (at most 4096, picked with the seed).
std::vector<Combination> CheckedCombinations(const CheckContext& c,
                                             const std::vector<Setting>& settings);

// A fresh instance of the library under check, its properties registered; null, and the
// check failed, when LoadEffect gives no instance.
std::unique_ptr<Session> NewSession(CheckContext& c, int32_t frameLength, int32_t sampleRate);

// Sets every setting of `combination` through SetProperty, in the order of `settings`.
void Apply(Session& session, const std::vector<Setting>& settings, const Combination& combination);

// How `value` of `setting` reads: the label of its choice or switch state, else the number.
std::string ValueName(const Setting& setting, int32_t value);

// "Num Stage=3, QMF filter=32 Taps - Johnston 'D'" for messages: labels and value names.
std::string Describe(const std::vector<Setting>& settings, const Combination& combination);

// Brings every output pin to `blockLength`: the host's frame length, then an offer per pin.
void SetBlockLength(Session& session, int32_t blockLength);

// Whether every guard, input and output of one Process outcome is in order: no breach,
// nothing but whole blocks written (all of them or none), finite samples. The first
// breach goes to `why`.
bool Clean(const ProcessOutcome& outcome, std::string* why);

// The smallest power-of-two block length whose block the instance processes: the tree's
// minimum, as a host finds it without knowing the tree. 0 when none up to 1024 is. Each
// length tried is a step of `c`, under `configuration`.
int32_t SmallestProcessedLength(const CheckContext& c, Session& session,
                                const std::string& configuration);
