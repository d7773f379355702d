// The filter bank as kvhost configures it: the settings, the subband layout they call for,
// the plug-in library, and the panel that reads what the plug-in reports for them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bankhost/Bank.h"
#include "host/PluginLibrary.h"
#include "host/ReferenceHost.h"

struct BankOptions {
  BankSettings settings;
  int32_t blockLength = 1024;  // M, samples per block on the output pin
  int32_t sampleRate = 48000;  // the full-band rate, Hz
};

// The subband's exact sampling rate, and the nearest whole rate that a file can carry.
double SubbandRate(const BankOptions& options, int32_t subband);
int32_t SubbandFileRate(const BankOptions& options, int32_t subband);
// The band's edges in Hz: [low, high).
void SubbandEdges(const BankOptions& options, int32_t subband, double* low, double* high);
// "octave tree, 4 stages, filter 32C, one pin per subband, 1024-sample blocks at 48000 Hz"
std::string DescribeBank(const BankOptions& options);

// Configures `panel` as `o` asks and reads the bank delay it then reports; on failure
// `why` says what the plug-in refused.
bool ConfigurePanel(ReferenceHost& panel, const BankOptions& o, int32_t* delay, std::string* why);

// The block length must split into whole subband blocks; false with the reason.
bool CheckBlockLength(const BankOptions& options, std::string* why);

// The highest full-band rate kvhost takes, Hz.
constexpr int32_t KVHOST_MAX_RATE = MAX_SAMPLE_RATE;

// Every file of the split must be able to carry its subband's rate, which a file stores in
// whole Hz: false, with the reason, when one rounds to 0 Hz.
bool CheckSubbandRates(const BankOptions& options, std::string* why);

// When the deepest stage's blocks are odd (M/2^S odd), the high branch's sign pattern
// restarts at every block: the subbands then depend on the block length, and their
// content is not in natural frequency order. The warning that says so, or "".
std::string OddStageWarning(const BankOptions& options);

// Loads the plug-in library at `path` (empty: the one kvhost finds beside itself, or where
// `cmake --install` puts it); null with the reason. A path without a slash names a file
// in the current folder, never one on the system's library path.
std::unique_ptr<PluginLibrary> OpenLibrary(const std::string& path, std::string* why);
// The path OpenLibrary loads for `path`.
std::string LibraryPath(const std::string& path);
