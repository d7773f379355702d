// kvhost's commands. Each returns the process's exit status: 0 on success, 1 when it
// stopped on an error, which it has printed to standard error as one clear sentence.
#pragma once

#include <string>
#include <vector>

#include "tools/Bank.h"

struct CommonOptions {
  BankOptions bank;
  std::string plugin;  // the plug-in library; empty: the one beside kvhost
  bool rateGiven = false;
};

struct DemoOptions {
  CommonOptions common;
  std::string outputDir = "out/demo";
  double seconds = 4.0;
  std::string format = "wav:float";
};

struct SynthOptions {
  CommonOptions common;
  std::vector<std::string> inputs;  // subband files, lowest first, or the one single-pin file
  std::string output;
  std::string format;  // empty: follow the first input
  bool align = false;  // drop the bank delay from the start
};

struct AnalyzeOptions {
  CommonOptions common;
  std::string input;
  std::string prefix;  // empty: the input's path without its extension
  std::string format;  // empty: follow the input
};

struct InfoOptions {
  CommonOptions common;
};

struct ResponseOptions {
  CommonOptions common;
  std::string prefix = "response";  // writes PREFIX.csv and PREFIX.png
  bool plot = true;
};

int RunDemo(const DemoOptions& options);
int RunSynth(const SynthOptions& options);
int RunAnalyze(const AnalyzeOptions& options);
int RunInfo(const InfoOptions& options);
int RunResponse(const ResponseOptions& options);
