// The analysis bank that matches the plug-in's synthesis: splits a full-band signal into
// the subbands the plug-in takes back, block by block, so that analysis followed by
// synthesis returns the input delayed by the plug-in's reported bank delay.
//
// Every node splits its input x with the unscaled prototype h and h1[i] = (-1)^i·h[i]:
//   low[m]  = Σ_i h[i]·x[2m-i]
//   high[m] = (-1)^m · Σ_i h1[i]·x[2m-i]
// with m counted from the start of each block of the stage. Octave tree: stage k splits
// the low output of stage k-1; its high output is subband S-k, the deepest low output is
// subband 0. Uniform tree: node j of stage k feeds nodes 2j (low) and 2j+1 (high) of
// stage k+1; the deepest outputs are subbands 0 … 2^S-1 in frequency order.
#pragma once

#include <cstdint>
#include <vector>

class AnalysisBank {
 public:
  // `prototype`: h, the symmetric low-pass prototype (N taps, before the synthesis' factor 2).
  // `treeStructure`: 1 octave-spaced, 0 uniform. `blockLength`: M, a multiple of 2^numStages.
  AnalysisBank(const std::vector<double>& prototype, int32_t treeStructure, int32_t numStages,
               int32_t blockLength);
  ~AnalysisBank();
  AnalysisBank(const AnalysisBank&) = delete;
  AnalysisBank& operator=(const AnalysisBank&) = delete;

  int32_t SubbandCount() const;
  // Samples per block of subband p (subband 0 the lowest); they add up to the block length.
  int32_t SubbandLength(int32_t p) const;
  // Splits one block of `blockLength` samples; subbands[p] receives SubbandLength(p) samples.
  void Process(const double* input, double* const* subbands);
  // Back to the state of a bank that has only seen silence.
  void Reset();

 private:
  struct Impl;
  Impl* m_impl;
};
