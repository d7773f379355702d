// What the plug-in reports for a configuration, as a front end reads it once before it runs
// the bank: the bank delay of its information text, its subband texts and, when asked for,
// the chosen prototype's taps; or the one reason they cannot be read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bankhost/BankConfig.h"
#include "host/PluginLibrary.h"
#include "host/ReferenceHost.h"

struct PanelReport {
  int32_t delay = -1;         // the bank delay, full-band samples
  std::string info;           // PROP_INFO: "A/S Bank delay: 217 samples"
  std::string subbandRates;   // PROP_SUBBAND_SAMPLE_RATE
  std::string subbandRanges;  // PROP_SUBBAND_RANGE
  std::vector<double> taps;   // the prototype of config.settings.filterType; empty unless asked
};

// Brings `panel` (an instance that a front end keeps, to show its pins and texts) to
// `config` and reads its report. False, with the reason in one line, when the instance is
// missing or is not SubbandMixer, refuses the configuration, or gives no bank delay in its
// information text.
bool ReadPanelReport(ReferenceHost& panel, const BankConfig& config, PanelReport* report,
                     std::string* why);

// The same through a panel instance of `mixer` made for the call; with `taps`, the
// prototype is probed too (another instance: see ProbePrototype), and a library that
// fails on the way is a reason.
bool ReadPanelReport(const PluginLibrary& mixer, const BankConfig& config, bool taps,
                     PanelReport* report, std::string* why);
