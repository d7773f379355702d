// The plug-in's prototype filters, read back through its protocol alone.
//
// One stage of the octave tree with one pin per subband is a single synthesis node; an
// impulse at the first sample of the low subband, with the high subband silent, comes out
// as the low-branch synthesis taps, which are twice the prototype (the high branch adds
// exact zeros). So the prototype h is half of that output, without knowing how the
// plug-in stores its tables. The host side needs no taps of its own to run the bank (the
// analysis half is SubbandSplitter, hosted like the plug-in); the probe is there to show
// the coefficients the binary itself carries: kvhost's info --taps prints them, its
// response command draws the four designs from them, and the tests check that the library,
// native or the DLL through the bridge, holds the published designs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/PluginLibrary.h"

// Taps of prototype `filterType` (0 to 3): 64 for filter 3, 32 otherwise. Empty, with the
// reason in `why`, when the instance does not give the expected pins or output.
std::vector<double> ProbePrototype(const PluginLibrary& library, int32_t filterType,
                                   std::string* why);
