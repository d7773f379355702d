// What the commands' command lines share: the bank's settings and the library, how much a
// run says, and kvhost's own value parsers, so that every mistake is one line in words,
// "kvhost COMMAND: …", with exit status 1. Each command registers its own options beside
// these, in its own file.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <functional>
#include <string>

#include "bankhost/Gains.h"
#include "tools/AudioFile.h"
#include "tools/Bank.h"

// Which bank options the command line named, so that a command can tell a value given
// from a default (synth takes what its files record unless an option says otherwise).
struct GivenOptions {
  bool stages = false, tree = false, filter = false, layout = false, block = false, rate = false;
};

struct CommonOptions {
  BankConfig bank;
  GivenOptions given;
  std::string plugin;  // the plug-in library; empty: the one kvhost finds itself
};

// A command as main() sees it: its place on the command line and what runs it once parsed.
struct Command {
  CLI::App* app = nullptr;
  std::function<int()> run;
};

// Raised by the option parsers; CLI11 passes it through untouched.
[[noreturn]] void Refuse(const std::string& option, const std::string& text,
                         const std::string& expected);
// A whole number in [low, high], else Refuse with `expected`.
int64_t WholeNumber(const std::string& option, const std::string& text, int64_t low, int64_t high,
                    const std::string& expected);

// Where a command's defaults come from, for its help text.
enum class Defaults {
  kFixed,      // the option's own default applies (demo, info, response)
  kFromFiles,  // what the subband files record, else the option's default (synth)
  kFromInput,  // the rate is the input file's (analyze)
};
// Which half of the bank the command's own side is, for its help text.
enum class Side { kSynthesis, kAnalysis, kBoth };

// The options every command takes: the bank's settings and the library.
void AddBankOptions(CLI::App* command, CommonOptions* o, Defaults defaults, Side side);
// -q and --progress, for the commands that read or write sound.
void AddRunOptions(CLI::App* command);
// --dither and --seed, for the commands that write integer files.
struct DitherOptions {
  std::string mode = "auto";  // auto: tpdf for integers of 16 bits or fewer, else none
  uint64_t seed = 0;
  bool seedGiven = false;
};
void AddDitherOptions(CLI::App* command, DitherOptions* o);
// Whether files of `format` get dither under `o`, and from which seed (a fresh one unless
// --seed gave it).
Dither ResolveDither(const DitherOptions& o, int32_t format);

// --gain and --solo, repeatable, one value each (the files after one stay files): for a
// command that rebuilds sound (synth, edit), or for response, which measures the bank
// edited so.
enum class GainUse { kRebuild, kResponse };
void AddGainOptions(CLI::App* command, GainOptions* o, GainUse use);

// -j N, for the commands that take many files at once.
void AddJobsOption(CLI::App* command, int32_t* jobs);
