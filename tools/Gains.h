// Per-subband gains as synth and response take them. In a critically sampled bank the
// aliasing of neighbouring bands cancels only while they keep their levels: a gain
// changes more than the level near the band edges, and `kvhost response --gain` shows how
// much (with a 1300 Hz tone at 44.1 kHz, octave tree, 4 stages, edge 1378.125 Hz,
// --gain 1=mute leaves an alias at 1456 Hz 5.3 dB under the tone, --gain 0=mute one 5.3 dB
// over what is left of it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the command line gave: each --gain "BANDS=VALUE" and each --solo "BANDS", where
// BANDS is a subband (2), a range (0-3) or all, and VALUE a number of dB (-6, -6dB, +3)
// or mute.
struct GainOptions {
  std::vector<std::string> gains;
  std::vector<std::string> solos;
};

// A factor per subband of a bank of `count`: 1 where nothing is said, the --gain values,
// and 0 outside the soloed subbands when any is soloed. A specific band's gain overrides
// all=; a band named twice otherwise is refused. False with the reason.
bool ResolveGains(const GainOptions& options, int32_t count, std::vector<double>* gains,
                  std::string* why);

// "subband 1 muted, subband 3 at -6 dB" for a report; "" when every gain is 1.
std::string DescribeGains(const std::vector<double>& gains);
