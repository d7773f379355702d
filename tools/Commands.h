// kvhost's commands. Each returns the process's exit status: 0 on success, 1 when it
// stopped on an error, which it has printed to standard error as one line,
// "kvhost COMMAND: …".
#pragma once

#include <string>
#include <vector>

#include "tools/Bank.h"

// Which bank options the command line named, so that a command can tell a value given
// from a default (synth takes what its files record unless an option says otherwise).
struct GivenOptions {
  bool stages = false, tree = false, filter = false, layout = false, block = false, rate = false;
};

struct CommonOptions {
  BankOptions bank;
  GivenOptions given;
  std::string plugin;  // the plug-in library; empty: the one kvhost finds itself
};

struct DemoOptions {
  CommonOptions common;
  std::string outputDir = "out/demo";
  double seconds = 4.0;
  std::string format = "wav:float";  // the full-band files'; the subband files are float
};

struct SynthOptions {
  CommonOptions common;
  std::vector<std::string> inputs;  // subband files, lowest first, or the one single-pin file
  std::string output;
  std::string format;              // empty: the recording's that was split, else the first input's
  bool align = false;              // drop the bank delay from the start
  std::vector<std::string> gains;  // "BAND=DB" or "BAND=mute", as given
};

struct AnalyzeOptions {
  CommonOptions common;
  std::string input;
  std::string prefix;  // empty: the input's path without its extension
  std::string format;  // empty: floating point (see SubbandFormat)
};

struct InfoOptions {
  CommonOptions common;
  bool taps = false;  // also print the prototype's coefficients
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
