// The plug-in's prototype filters, read back through its protocol alone.
//
// One stage of the octave tree with one pin per subband is a single synthesis node; an
// impulse at the first sample of the low subband, with the high subband silent, comes out
// as the low-branch synthesis taps, which are twice the prototype (the high branch adds
// exact zeros). So the prototype h that the matching analysis bank needs is half of that
// output, without knowing how the plug-in stores its tables.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/PluginLibrary.h"

// Taps of prototype `filterType` (0 to 3): 64 for filter 3, 32 otherwise. Empty, with the
// reason in `why`, when the instance does not give the expected pins or output.
std::vector<double> ProbePrototype(const PluginLibrary& library, int32_t filterType,
                                   std::string* why);
