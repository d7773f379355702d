// What the host side knows of this bank, written from the tree's definition and the
// properties the plug-in publishes, never from the plug-in's code: the four settings, the
// subbands a block carries, and bringing an instance to a configuration through its
// properties as a user would on the host's panel.
#pragma once

#include <cstdint>
#include <string>

#include "abi/SubbandMixerIds.h"
#include "host/PluginLibrary.h"
#include "host/ReferenceHost.h"

// The SubbandMixer library beside the running program.
inline std::string SubbandMixerLibraryPath() {
  return PluginLibrary::PathBesideProgram("SubbandMixer");
}

// The SubbandSplitter library (the analysis half) beside the running program.
inline std::string SubbandSplitterLibraryPath() {
  return PluginLibrary::PathBesideProgram("SubbandSplitter");
}

// The two libraries beside the running program, loaded once for the program's life and
// shared by every caller (PluginLibrary::Shared): what tests and benchmarks run.
inline const PluginLibrary& SubbandMixerLibrary() {
  return PluginLibrary::Shared(SubbandMixerLibraryPath());
}
inline const PluginLibrary& SubbandSplitterLibrary() {
  return PluginLibrary::Shared(SubbandSplitterLibraryPath());
}

// The SubbandSplitter library in the folder of the SubbandMixer library at `mixerPath`,
// with the same extension: the two halves are built and installed side by side.
std::string SplitterBeside(const std::string& mixerPath);
// The SubbandMixer library beside the SubbandSplitter library at `splitterPath`, likewise.
std::string MixerBeside(const std::string& splitterPath);

// The four settings that define the bank, as property values.
struct BankSettings {
  int32_t treeStructure = 1;  // Tree structure: 1 octave-spaced, 0 uniform
  int32_t numStages = 4;      // Num Stage: 1 to 8
  int32_t filterType = 0;     // QMF filter: 0 to 3
  // Input structure (SubbandMixer) or Output structure (SubbandSplitter), the same property:
  // 0 one pin per subband, 1 all subbands on one pin.
  uint8_t inputStructure = 0;

  // Every nonzero tree value is the octave-spaced tree, as the plug-in reads it.
  bool IsOctaveTree() const { return treeStructure != 0; }
};

// S+1 subbands in the octave tree, 2^S in the uniform one; 0 outside 1 to 8 stages.
int32_t SubbandCount(const BankSettings& settings);

// Samples per block of subband p (0 the lowest) for an output block of M samples: every
// uniform subband and octave subband 0 carry M/2^S, octave subband p >= 1 carries
// M/2^(S-p+1). They add up to M.
int32_t SubbandBlockLength(const BankSettings& settings, int32_t blockLength, int32_t subband);

// Where subband p starts inside one block of the single-pin layout: after the subbands
// below it.
int32_t SubbandOffset(const BankSettings& settings, int32_t blockLength, int32_t subband);

// The taps of design `filterType`: 64 for 64E (filter 3), 32 for the others.
inline int32_t PrototypeTapCount(int32_t filterType) { return filterType == 3 ? 64 : 32; }

// The delay of analysis and synthesis together, (N-1)·(2^S-1) full-rate samples.
int32_t BankDelay(const BankSettings& settings);

// The words in which the host side's front ends (kvhost's options, the Python module's
// arguments) refuse a setting, "<setting> takes <values>, not '<value>'", written once so
// that both say the same.
inline constexpr char STAGES_VALUES[] = "a number of stages from 1 to 8";
inline constexpr char TREE_VALUES[] = "octave or uniform";
inline constexpr char FILTER_VALUES[] = "32C, 32D, 32E, 64E or 0 to 3";
inline constexpr char LAYOUT_VALUES[] = "parallel or serial";
inline constexpr char BLOCK_VALUES[] = "a block length in samples from 1 to 1048576";
inline constexpr int32_t MAX_BLOCK_LENGTH = 1 << 20;
// The highest full-band rate the front ends take, Hz.
inline constexpr int32_t MAX_SAMPLE_RATE = 10000000;
// The design a user names: "32C", "32D", "32E", "64E" (any case) or "0" to "3"; -1 for
// anything else.
int32_t FilterFromName(const std::string& text);
// The short names of the four designs, "32C", "32D", "32E", "64E"; "?" outside 0 to 3.
const char* FilterName(int32_t filterType);
// "" when a block of `blockLength` samples splits into whole subband blocks for these
// settings, else the reason in one sentence.
std::string BlockLengthProblem(const BankSettings& settings, int32_t blockLength);
// "there is no subband 7 (this bank has 5, 0 to 4)", for the subband (or range) a user named.
std::string NoSuchSubband(const std::string& subband, int32_t count);
// A per-subband gain goes up to this many dB (each front end says so in its own syntax).
inline constexpr double MAX_GAIN_DB = 120.0;

inline constexpr char RATE_VALUES[] = "a rate in Hz from 1 to 10000000";

// Subband p's exact sampling rate for a full-band rate of `sampleRate` Hz.
double SubbandRate(const BankSettings& settings, int32_t blockLength, int32_t sampleRate,
                   int32_t subband);
// Subband p's edges in Hz: [low, high).
void SubbandEdges(const BankSettings& settings, int32_t sampleRate, int32_t subband, double* low,
                  double* high);
// "octave tree, 4 stages, filter 32C, one pin per subband": the settings alone.
std::string DescribeSettings(const BankSettings& settings);
// "octave tree, 4 stages, filter 32C, one pin per subband, 1024-sample blocks at 48000 Hz"
std::string DescribeBank(const BankSettings& settings, int32_t blockLength, int32_t sampleRate);
// The one line a front end gives when the plug-in refuses a configuration that the
// settings' own checks passed: the configuration, then the plug-in's reason `why`.
std::string ConfigurationRefused(const BankSettings& settings, int32_t blockLength,
                                 int32_t sampleRate, const std::string& why);
// The bank delay the plug-in reports in its information text ("A/S Bank delay: 217
// samples"), or -1 when the text is the output-length warning or unreadable.
int32_t ReportedDelay(ReferenceHost& host);
// A plug-in that wrote outside its blocks has not given a result to keep.
inline constexpr char WROTE_OUTSIDE_BLOCKS[] =
    "the plug-in wrote outside the blocks the host gave it";
// Aligned output drops the bank delay's first samples; subbands shorter than that give none.
inline constexpr char SHORTER_THAN_DELAY[] = "the subbands are shorter than the bank delay";

// The path a front end loads for a library path the user gave: a name without a slash is
// a file in the current folder, never one that the system's library path would find.
std::string LibraryPathAsGiven(const std::string& path);

// Brings the instance to `settings` through its properties (tree, stages, filter, layout),
// then offers the output pin `blockLength`. Registers the properties first when that has not
// happened. Returns false with a reason when the instance does not end up with the pins that
// these settings call for, each pin of the length its subbands take (for instance a block
// length that is not a multiple of 2^stages).
bool ConfigureBank(ReferenceHost& host, const BankSettings& settings, int32_t blockLength,
                   std::string* why);

// The same for a SubbandSplitter instance, whose pins mirror SubbandMixer's: one input pin of
// `blockLength` samples, and the subbands on its output pins. Returns false with a reason
// when the instance does not end up with those pins.
bool ConfigureSplitter(ReferenceHost& host, const BankSettings& settings, int32_t blockLength,
                       std::string* why);
