// kvvalidate's command line: what a user gives, and the hidden words that make the program
// one of its own children (one check, the first load, a golden-file run).
#pragma once

#include <cstdint>
#include <map>
#include <string>

struct Options {
  uint64_t seed = 0;
  bool seedGiven = false;
  std::string only;
  std::map<std::string, std::string> skips;  // check, reason
  int strictness = 5;
  double timeoutSeconds = 0;  // 0: by strictness
  double budget = 0;          // 0: none
  bool list = false;
  int repeat = 1;          // runs of the whole list
  bool randomise = false;  // each run in an order drawn from the seed
  std::string json, junit;
  std::string record, against;  // the golden-file modes
  std::string library;
  // In a child only.
  std::string runGolden;  // "record" or "against"
  std::string runCheck;
  bool probeLoad = false;
  std::string token;
};

// How a parse ended.
enum class ParseEnd {
  RUN,     // the options are in order
  ANSWER,  // --help or --version: `why` holds the text for standard output
  REFUSE,  // `why` holds the one line that says what is wrong
};

// Parses the command line (with CLI11), then judges the values and how they go together.
ParseEnd ParseOptions(int argc, char** argv, Options* options, std::string* why);

// Whether `path` names a Windows DLL (".dll" in any case).
bool IsDllPath(const std::string& path);

// The hidden words of the children's command lines.
inline constexpr const char* kRunCheck = "--run-check";
inline constexpr const char* kProbeLoad = "--probe-load";
inline constexpr const char* kRunGolden = "--run-golden";
inline constexpr const char* kToken = "--token";
