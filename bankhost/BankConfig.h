// The bank as every front end configures it: the four settings, the block length and the
// full-band rate, in one record that kvhost's options and the Python module's arguments
// both fill, and what follows from it for one subband.
#pragma once

#include <cstdint>
#include <string>

#include "bankhost/Bank.h"

struct BankConfig {
  BankSettings settings;
  int32_t blockLength = 1024;  // M, full-band samples per block (the synthesis output pin's)
  int32_t sampleRate = 48000;  // the full-band rate, Hz
};

// Subband p's exact sampling rate: the full-band rate times its share of a block.
double SubbandRate(const BankConfig& config, int32_t subband);
// Subband p's edges in Hz: [low, high).
void SubbandEdges(const BankConfig& config, int32_t subband, double* low, double* high);
// "octave tree, 4 stages, filter 32C, one pin per subband, 1024-sample blocks at 48000 Hz"
std::string DescribeBank(const BankConfig& config);
// "" when the block length splits into whole subband blocks for these settings, else the
// reason in one sentence.
std::string BlockLengthProblem(const BankConfig& config);
// The one line for a configuration the plug-in refused, with its reason `why`.
std::string ConfigurationRefused(const BankConfig& config, const std::string& why);
