// One check of the validator: a name, what it shows, and the function that runs it in a
// process of its own. A check reports every breach it finds through its context; it passes
// when it reports none.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/PluginLibrary.h"

struct ProcessState;

struct CheckContext {
  const PluginLibrary& library;
  uint64_t seed;
  int strictness;  // 1 to 10
  std::vector<std::string> failures;
  // --budget: the slowest speed a configuration may have, in times real time; 0 for none.
  double budget = 0;
  // Marks the validator's own lines on the child's output, which the plug-in cannot forge:
  // the steps and the verdict. Empty outside a child.
  std::string token;
  // The process's state before the library was first loaded into it; null where unknown.
  const ProcessState* beforeLoad = nullptr;

  void Fail(const std::string& what) { failures.push_back(what); }
  // Tells the parent what runs now (the setting and the step), so that a crash or a hang
  // names it. Cheap enough for every configuration a check runs.
  void Step(const std::string& what) const;
  // A finding the report states whatever the verdict (a measured tail, a ratio).
  void Note(const std::string& what) const;
  // Enough failures have been seen to judge the check; the rest would repeat them.
  bool enough() const { return failures.size() >= 20; }
};

// Whom a check is for.
enum class CheckScope {
  ANY_PLUGIN,        // generic: learns everything from the plug-in's exports and descriptors
  SUBBAND_MIXER,     // knows SubbandMixer's bank; skipped for every other plug-in
  SUBBAND_SPLITTER,  // knows SubbandSplitter, the analysis half; skipped for every other
  BANK,              // either half of the bank, with the other one beside it
};

// The plug-in names a check of `scope` is for, as "--list" prints them; empty for any.
const char* ScopeName(CheckScope scope);
// Whether a check of `scope` runs on the plug-in named `name` (as KVDRUXDefProps gives it).
bool InScope(CheckScope scope, const std::string& name);

struct Check {
  const char* name;
  const char* summary;
  CheckScope scope;
  void (*run)(CheckContext&);
  int strictness;  // the lowest strictness at which it runs
  // Whether it calls Process: after a hang in Process, such checks are not run again.
  bool callsProcess = true;
};

// Every check, in the order they run.
const std::vector<Check>& AllChecks();
const Check* FindCheck(const std::string& name);

// The checks of each file.
void CheckExports(CheckContext&);
void CheckNameBounds(CheckContext&);
void CheckSlots(CheckContext&);
void CheckLifecycle(CheckContext&);
void CheckDescriptors(CheckContext&);
void CheckPropertyBounds(CheckContext&);
void CheckChoices(CheckContext&);
void CheckOutOfRange(CheckContext&);
void CheckProcessing(CheckContext&);
void CheckSequences(CheckContext&);
void CheckHostCallback(CheckContext&);
void CheckConcurrency(CheckContext&);
void CheckChangesWhileProcessing(CheckContext&);
void CheckSilence(CheckContext&);
void CheckBankDelay(CheckContext&);
void CheckSplitterPins(CheckContext&);
void CheckSplitterRoundTrip(CheckContext&);
void CheckBlockLengths(CheckContext&);
void CheckBudget(CheckContext&);
void CheckBankPins(CheckContext&);
void CheckBankRoundTrip(CheckContext&);
void CheckRealtimeCalls(CheckContext&);
void CheckLeaksAcrossChanges(CheckContext&);
void CheckLongStream(CheckContext&);
void CheckLessTidyHosts(CheckContext&);
void CheckBankTexts(CheckContext&);
void CheckProcessState(CheckContext&);
