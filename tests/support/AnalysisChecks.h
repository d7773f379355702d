// Checks shared by the tests that split through the engine's tree and through the hosted
// splitter alike: the band edges a subband should hold, the energy each subband receives
// for a tone and the judgement of it, and a reset that brings the bank back to silence.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "tests/support/BankNames.h"

namespace testsupport {

// The band edges of subband p, as fractions of half the sampling rate: 2^S equal bands in
// the uniform tree (tree 0), octaves from the top down in the octave tree.
inline void BandOf(int32_t tree, int32_t stages, int32_t p, double* lower, double* upper) {
  if (tree == 0) {
    *lower = static_cast<double>(p) / (1 << stages);
    *upper = static_cast<double>(p + 1) / (1 << stages);
    return;
  }
  *upper = p == 0 ? 1.0 / (1 << stages) : 1.0 / (1 << (stages - p));
  *lower = p == 0 ? 0.0 : *upper / 2;
}

// Energy of every subband for a tone at `frequency` (a fraction of half the rate), over 8
// blocks of `m` samples after 4 that let the filters settle. `Bank` has SubbandCount(),
// SubbandLength(p), Reset() and Process(input, destinations).
template <typename Bank>
std::vector<double> SubbandEnergies(Bank& bank, int32_t m, double frequency) {
  const int32_t count = bank.SubbandCount();
  std::vector<std::vector<double>> blocks(static_cast<size_t>(count));
  std::vector<double*> destinations;
  for (int32_t p = 0; p < count; ++p) {
    blocks[static_cast<size_t>(p)].resize(static_cast<size_t>(bank.SubbandLength(p)));
    destinations.push_back(blocks[static_cast<size_t>(p)].data());
  }
  std::vector<double> energy(static_cast<size_t>(count), 0.0), input(static_cast<size_t>(m));
  bank.Reset();
  for (int32_t b = 0; b < 12; ++b) {
    for (int32_t i = 0; i < m; ++i)
      input[static_cast<size_t>(i)] =
          std::sin(std::numbers::pi * frequency * static_cast<double>(b * m + i));
    bank.Process(input.data(), destinations.data());
    if (b < 4) continue;  // past the filters' start
    for (int32_t p = 0; p < count; ++p)
      for (double v : blocks[static_cast<size_t>(p)]) energy[static_cast<size_t>(p)] += v * v;
  }
  return energy;
}

// A tone in the middle of each subband's band lands in that subband: more than 90 % of the
// energy, the rest leaking into the neighbours through the filters' transition bands. `bank`
// splits blocks of `m` samples with the tree and stages given.
template <typename Bank>
void ExpectEachToneInItsSubband(Bank& bank, int32_t tree, int32_t stages, int32_t m) {
  for (int32_t p = 0; p < bank.SubbandCount(); ++p) {
    double lower, upper;
    BandOf(tree, stages, p, &lower, &upper);
    const std::vector<double> energy = SubbandEnergies(bank, m, (lower + upper) / 2);
    double total = 0.0;
    for (double e : energy) total += e;
    std::string shares;
    for (double e : energy) shares.append(" ").append(std::to_string(e / total));
    EXPECT_GT(energy[static_cast<size_t>(p)], 0.9 * total)
        << TreeName(tree) << ", S " << stages << ": a tone in the middle of band " << p << " ["
        << lower << ", " << upper << "], shares" << shares;
  }
}

// The uniform tree of 2 stages with design 64E over blocks of `m` samples (4 subbands of m/4):
// a second block differs from the first (the filters carry its history), and after Reset
// the same input gives the first block's subbands again, bit for bit.
template <typename Bank>
void ExpectResetStartsFromSilence(Bank& bank, int32_t m, const std::vector<double>& input) {
  const size_t length = static_cast<size_t>(m / 4);
  std::vector<std::vector<double>> first(4, std::vector<double>(length)), second = first;
  std::vector<double*> a, b;
  for (size_t p = 0; p < 4; ++p) {
    a.push_back(first[p].data());
    b.push_back(second[p].data());
  }
  bank.Process(input.data(), a.data());
  bank.Process(input.data(), b.data());
  EXPECT_NE(first, second) << "the second block should carry the first one's history";
  bank.Reset();
  bank.Process(input.data(), b.data());
  EXPECT_EQ(first, second);
}

}  // namespace testsupport
