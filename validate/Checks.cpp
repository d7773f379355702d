/*
 * Holds the table of the validator's checks, the lookups on it, and the two calls by which a
 * running check reports progress. The table is the one place that ties a check's name to its
 * function, scope and lowest strictness. A name leads to its entry through FindCheck, and the
 * entry's scope, given to InScope with the plug-in's name, tells whether the check applies. Step
 * and Note write marked lines to standard output, while failures stay in the context.
 */
#include "validate/Check.h"

#include <cstdio>

void CheckContext::Step(const std::string& what) const {
  // Without a token the line could not be told from the plug-in's own output, so nothing is
  // printed. With the token T and the step "48000 Hz" the line reads "T step 48000 Hz".
  if (token.empty()) return;
  std::printf("%s step %s\n", token.c_str(), what.c_str());
  // Flushed at once, since a crash would lose what is still in the stdio buffer, and with it the
  // name of the step that was running.
  std::fflush(stdout);
}

void CheckContext::Note(const std::string& what) const {
  // Same guard and line form as Step, with the word "note" in place of "step" to tell the two
  // kinds apart.
  if (token.empty()) return;
  std::printf("%s note %s\n", token.c_str(), what.c_str());
  std::fflush(stdout);
}

const std::vector<Check>& AllChecks() {
  // Built on the first call and kept until the program ends, so references and pointers to entries
  // stay good between calls. Values follow the field order of Check: name, summary, scope,
  // function, strictness, callsProcess. An entry that leaves out the last one gets true, so a
  // check that does not call Process has to say false. The function may be null, as it is for
  // "load-time", so test it before calling. The order here is the running order.
  static const std::vector<Check> checks = {
      // Judged by the parent from the first load, in a process of its own: no run here.
      {"load-time",
       "loading, the first instance and unloading timed, each within 100 ms with --budget; no "
       "thread or process left after unloading",
       CheckScope::ANY_PLUGIN, nullptr, 1, false},
      {"exports", "LoadEffect and KVDRUXDefProps found by name and, in a DLL, by ordinal",
       CheckScope::ANY_PLUGIN, &CheckExports, 1, false},
      {"name-bounds",
       "the defaults export and GetName write within their 12 bytes; pin names are terminated",
       CheckScope::ANY_PLUGIN, &CheckNameBounds, 1, false},
      {"slots", "each slot of the table answers as the framework defines it",
       CheckScope::ANY_PLUGIN, &CheckSlots, 1},
      {"lifecycle", "1000 instances made and destroyed keep no heap block", CheckScope::ANY_PLUGIN,
       &CheckLifecycle, 1, false},
      {"descriptors", "labels terminated, known kinds, sizes that fit the kinds, stable records",
       CheckScope::ANY_PLUGIN, &CheckDescriptors, 1, false},
      {"property-bounds", "GetProperty writes within the descriptor's size; texts terminated",
       CheckScope::ANY_PLUGIN, &CheckPropertyBounds, 1, false},
      {"choices", "every named value and switch state set and read back", CheckScope::ANY_PLUGIN,
       &CheckChoices, 1, false},
      {"out-of-range", "values outside the named ones are clamped, refused or kept, never harmful",
       CheckScope::ANY_PLUGIN, &CheckOutOfRange, 1},
      {"processing",
       "rates x block lengths x settings: finite, in bounds, inputs intact, every restart as a "
       "fresh instance's first Start, no heap",
       CheckScope::ANY_PLUGIN, &CheckProcessing, 1},
      {"realtime-calls",
       "no sleep, lock or event wait, file or console I/O, new process or thread, or memory "
       "mapping during Process and Stop; the floating-point control state kept by every slot",
       CheckScope::ANY_PLUGIN, &CheckRealtimeCalls, 1},
      {"process-state",
       "signals, locale, working directory, environment, umask, limits and floating-point "
       "control as they were, after loading and around every slot",
       CheckScope::ANY_PLUGIN, &CheckProcessState, 1},
      {"leaks",
       "20 rounds of every value set, length changes, Start, a block and Stop on one instance "
       "keep no heap block",
       CheckScope::ANY_PLUGIN, &CheckLeaksAcrossChanges, 1},
      {"long-stream",
       "10000 blocks after one Start at the defaults and one more setting: finite, within "
       "10^4, never subnormal",
       CheckScope::ANY_PLUGIN, &CheckLongStream, 1},
      {"host-layouts",
       "blocks off 16-byte alignment (8 bytes; 4, 8 and 12 in 32-bit builds) give the aligned "
       "blocks' output; an instance on a thread of 256 KiB of stack, its use measured",
       CheckScope::ANY_PLUGIN, &CheckLessTidyHosts, 1},
      {"sequences", "seeded random host sequences, every step judged", CheckScope::ANY_PLUGIN,
       &CheckSequences, 1},
      {"host-callback", "a host that answers nothing, or junk", CheckScope::ANY_PLUGIN,
       &CheckHostCallback, 1},
      {"concurrency",
       "instances at once on threads of their own, made and destroyed beside them, and one "
       "instance called from two threads in turn: each output as alone",
       CheckScope::ANY_PLUGIN, &CheckConcurrency, 3},
      {"changes", "settings, rates and block lengths changed while started and around a Stop",
       CheckScope::ANY_PLUGIN, &CheckChangesWhileProcessing, 1},
      {"silence",
       "exact zeros after a Start and after a finite tail, which is stated (and bounded for "
       "this bank); a subnormal block within 4x a normal one's cost",
       CheckScope::ANY_PLUGIN, &CheckSilence, 1},
      {"block-lengths",
       "every power of two from the tree's minimum to 16384, an odd multiple, the largest "
       "accepted, a change of length between every two Starts",
       CheckScope::ANY_PLUGIN, &CheckBlockLengths, 1},
      {"budget",
       "x real time at 48 kHz, each value once (every combination from strictness 5); below "
       "--budget fails",
       CheckScope::ANY_PLUGIN, &CheckBudget, 1},
      {"bank-pins", "SubbandMixer: pins are the tree's subbands, the delay, unsplittable blocks",
       CheckScope::SUBBAND_MIXER, &CheckBankPins, 1},
      {"bank-round-trip",
       "SubbandMixer: the matching analysis bank, then the plug-in, give the input delayed, at "
       "every setting",
       CheckScope::SUBBAND_MIXER, &CheckBankRoundTrip, 1},
      {"bank-delay",
       "an impulse through both halves at every setting comes out as late as each reports, "
       "and upright",
       CheckScope::BANK, &CheckBankDelay, 1},
      {"bank-texts",
       "the subbands' sampling rates and ranges (texts 6 and 7) as the tree gives them, at "
       "every setting and 48, 44.1 and 96 kHz",
       CheckScope::BANK, &CheckBankTexts, 1},
      {"splitter-pins",
       "SubbandSplitter: output pins are the tree's subbands for every setting, the delay, "
       "whole blocks",
       CheckScope::SUBBAND_SPLITTER, &CheckSplitterPins, 1},
      {"splitter-round-trip",
       "SubbandSplitter, then SubbandMixer beside it, give the input delayed",
       CheckScope::SUBBAND_SPLITTER, &CheckSplitterRoundTrip, 1},
  };
  return checks;
}

// Gives text for display, not a name to match: the splitter's text here is longer than the
// 12-character name InScope compares with, so passing it there would not match.
const char* ScopeName(CheckScope scope) {
  switch (scope) {
    case CheckScope::SUBBAND_MIXER:
      return "SubbandMixer";
    case CheckScope::SUBBAND_SPLITTER:
      return "SubbandSplitter";
    case CheckScope::BANK:
      return "SubbandMixer or SubbandSplitter";
    // ANY_PLUGIN lands here. A new scope needs its own case in this switch and in InScope's, or it
    // is shown as having no restriction and runs on every plug-in.
    default:
      return "";
  }
}

bool InScope(CheckScope scope, const std::string& name) {
  // SubbandSplitter names itself in the 12 characters every name has.
  const bool mixer = name == "SubbandMixer", splitter = name == "SubbandSplit";
  // For example, the name "SubbandSplit" gives true for SUBBAND_SPLITTER and BANK, false for
  // SUBBAND_MIXER; a name that is neither half passes only the default case.
  switch (scope) {
    case CheckScope::SUBBAND_MIXER:
      return mixer;
    case CheckScope::SUBBAND_SPLITTER:
      return splitter;
    case CheckScope::BANK:
      return mixer || splitter;
    default:
      return true;
  }
}

const Check* FindCheck(const std::string& name) {
  // The comparison is exact and case-sensitive: "silence" is found, "Silence" is not. The first
  // match wins, so names must be unique or the later entry could not be reached by name. The loop
  // variable has to be a reference, because the address returned must be that of the table's entry
  // and not of a copy that ends with the loop.
  for (const Check& c : AllChecks())
    if (name == c.name) return &c;
  // An unknown name is an ordinary result, so callers must test for null before using the entry.
  return nullptr;
}
