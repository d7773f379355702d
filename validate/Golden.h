// Golden-file acceptance: the outputs of a library at every setting on seeded inputs,
// recorded in a text file, and a later build compared with them. The file names each
// setting by property id and value, so that a build whose descriptors moved still replays
// the same settings; the samples are written with 17 significant digits.
//
//   kvvalidate recording 1
//   plugin SubbandMixer
//   seed 1
//   blocks 2 of 256 samples
//   setting 0=1 1=4 3=0 5=0
//   block 1 pin 0 256 -0.0012 …      (or "block 1 skipped" when nothing was written)
//   …
//   end
#pragma once

#include <cstdint>
#include <string>

#include "validate/Check.h"

// Every sample of a later build lies within this fraction of the recorded block's peak
// (on the same pin) of the recorded value: the node forms chosen for another processor
// differ from each other by rounding, about 1e-15 of the peak; a change of output is far
// larger.
constexpr double kGoldenTolerance = 1e-9;

// Records the outputs of `c.library` at every setting (each value once below strictness 5,
// every combination from 5) into `path`, written whole or not at all. Returns false with
// the reason in `why`; `summary` says what was recorded.
bool RecordGolden(CheckContext& c, const std::string& path, std::string* summary, std::string* why);

enum class GoldenResult {
  SAME,     // every sample within the tolerance; `summary` says what was compared
  DIFFERS,  // `why` names the first setting, block, pin and sample that differ
  CANNOT,   // the file cannot be replayed on this library; `why` says why
};

// Replays the recording at `path` on `c.library`.
GoldenResult CompareGolden(CheckContext& c, const std::string& path, std::string* summary,
                           std::string* why);
