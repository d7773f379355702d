// What a run found, in the two forms machines read: JSON (each check with its verdict,
// duration and breaches, the seed, the library and its version resource) and JUnit XML for
// CI systems. Each file is written whole under a temporary name beside it and renamed into
// place, or not at all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class Verdict {
  PASSED,   // the child said so, and ended as it said
  FAILED,   // the child reported breaches
  SKIPPED,  // not run: out of scope, below the strictness, or --skip
  CRASHED,  // the child ended without a verdict, or otherwise than its verdict said
  TIMEOUT,  // no verdict within the time limit
};
// "PASSED", … as the report prints it.
const char* VerdictName(Verdict verdict);

struct CheckResult {
  std::string name;
  Verdict verdict = Verdict::SKIPPED;
  double seconds = 0;
  std::vector<std::string> breaches;
  std::vector<std::string> notes;  // what the check measured, whatever its verdict
  std::string note;                // why it was skipped, or how the process ended
};

struct RunReport {
  std::string library;  // the resolved path
  std::string plugInName;
  std::string version;  // the library's version resource; empty where it has none
  uint64_t seed = 0;
  int strictness = 0;
  double loadSeconds = 0;
  double firstInstanceSeconds = 0;
  double unloadSeconds = 0;
  // Threads and child processes more after the library was unloaded than before it came.
  int leftThreads = 0, leftChildren = 0;
  std::vector<CheckResult> checks;
  int passed = 0, failed = 0, skipped = 0;
};

std::string ToJson(const RunReport& report);
std::string ToJunit(const RunReport& report);

// Writes `text` to `path` through a temporary beside it; false with the reason in `why`.
bool WriteWhole(const std::string& path, const std::string& text, std::string* why);
