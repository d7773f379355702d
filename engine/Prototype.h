// The prototype filters and the synthesis taps derived from them.
//
// Every node of the tree filters its branches with one pair of taps built from a linear-
// phase low-pass prototype h of N taps (one of the four published Johnston designs):
//   low[n]  = 2·h[n]
//   high[n] = (-1)^(n+1) · 2·h[n]
// so `low` is symmetric and `high` antisymmetric. Doubling and sign changes are exact: every
// tap is exactly ±2 times a stored coefficient.
#pragma once

#include <cstdint>

// The designs by filter number: 0 32C, 1 32D, 2 32E (32 taps), 3 64E (64 taps).
inline constexpr int32_t PROTOTYPE_DESIGN_COUNT = 4;

// Taps of design `filterType`: 64 for 64E (filter 3), 32 for every other number, also for
// numbers outside 0 to 3 (such a bank is built silent, see BuildSynthesisTaps).
constexpr int32_t DesignTapCount(int32_t filterType) {
  return filterType == 3 ? 64 : 32;
}  // any state

// The stored upper half of design `filterType`, centre tap first: N/2 coefficients for the
// indices N/2 … N-1 of h. Null, with *count 0, for a number outside 0 to 3.
const double* StoredCoefficients(int32_t filterType, int32_t* count);  // any state

// Fills low[0..numTaps-1] and high[0..numTaps-1] from design `filterType` as above.
// A number outside 0 to 3, or a tap count that is not the design's (32, or 64 for 64E),
// gives all-zero taps, so that such a bank is silent. Nothing is written for null arrays
// or numTaps <= 0.
void BuildSynthesisTaps(int32_t filterType, int32_t numTaps, double* low,
                        double* high);  // any state
