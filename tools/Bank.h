// The filter bank as kvhost configures it (bankhost's BankConfig): what a sound file of a
// subband can carry, the warnings kvhost gives for a configuration, and the plug-in
// libraries it loads.
#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <string>

#include "bankhost/BankConfig.h"
#include "host/PluginLibrary.h"

// The nearest whole rate that a file can carry for the subband's exact rate.
int32_t SubbandFileRate(const BankConfig& config, int32_t subband);

// The block length must split into whole subband blocks; false with the reason.
bool CheckBlockLength(const BankConfig& config, std::string* why);

// The highest full-band rate kvhost takes, Hz.
constexpr int32_t KVHOST_MAX_RATE = MAX_SAMPLE_RATE;

// Every file of the split must be able to carry its subband's rate, which a file stores in
// whole Hz: false, with the reason, when one rounds to 0 Hz.
bool CheckSubbandRates(const BankConfig& config, std::string* why);

// When the deepest stage's blocks are odd (M/2^S odd), the high branch's sign pattern
// restarts at every block: the subbands then depend on the block length, and their
// content is not in natural frequency order. The warning that says so, or "".
std::string OddStageWarning(const BankConfig& config);

// Loads the plug-in library at `path` (empty: the one kvhost finds beside itself, or where
// `cmake --install` puts it); null with the reason. A path without a slash names a file
// in the current folder, never one on the system's library path.
std::unique_ptr<PluginLibrary> OpenLibrary(const std::string& path, std::string* why);
// The path OpenLibrary loads for `path`.
std::string LibraryPath(const std::string& path);
// SubbandSplitter, the analysis half, beside the SubbandMixer library `mixer`; null with
// the reason.
std::unique_ptr<PluginLibrary> OpenSplitter(const PluginLibrary& mixer, std::string* why);
// The same for the library OpenLibrary(plugin) loads, begun on a thread of its own: a DLL's
// library is a process that Wine starts, which then starts while the caller loads the
// mixer and reads its panel (a DLL's analyze began 40 ms sooner). TakeSplitter waits for
// it: null with the reason.
std::future<std::unique_ptr<PluginLibrary>> StartSplitter(const std::string& plugin);
std::unique_ptr<PluginLibrary> TakeSplitter(std::future<std::unique_ptr<PluginLibrary>>& started,
                                            std::string* why);
