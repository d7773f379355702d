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

// The SubbandSplitter library in the folder of the SubbandMixer library at `mixerPath`,
// with the same extension: the two halves are built and installed side by side.
std::string SplitterBeside(const std::string& mixerPath);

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

// The bank delay the plug-in reports in its information text ("A/S Bank delay: 217
// samples"), or -1 when the text is the output-length warning or unreadable.
int32_t ReportedDelay(ReferenceHost& host);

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
