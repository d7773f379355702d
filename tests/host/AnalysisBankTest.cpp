// The matching analysis bank on its own: a tone lands in the subband whose band holds it,
// with the subbands in frequency order, and Reset forgets everything.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "bankhost/AnalysisBank.h"
#include "engine/Prototype.h"
#include "tests/support/BankNames.h"
#include "tests/support/Noise.h"

namespace {

std::vector<double> Prototype(int32_t filter) {
  const int32_t n = DesignTapCount(filter);
  std::vector<double> low(static_cast<size_t>(n)), high(low);
  BuildSynthesisTaps(filter, n, low.data(), high.data());
  for (double& v : low) v /= 2;
  return low;
}

// The band edges of subband p, as fractions of half the sampling rate.
void BandOf(int32_t tree, int32_t stages, int32_t p, double* lower, double* upper) {
  if (tree == 0) {
    *lower = static_cast<double>(p) / (1 << stages);
    *upper = static_cast<double>(p + 1) / (1 << stages);
    return;
  }
  *upper = p == 0 ? 1.0 / (1 << stages) : 1.0 / (1 << (stages - p));
  *lower = p == 0 ? 0.0 : *upper / 2;
}

// Energy of every subband for a tone at `frequency` (a fraction of half the rate).
std::vector<double> SubbandEnergies(AnalysisBank& bank, int32_t m, double frequency) {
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

TEST(AnalysisBank, AToneLandsInTheSubbandThatHoldsIt) {
  for (int32_t tree : {1, 0}) {
    for (int32_t stages : {1, 3}) {
      const int32_t m = 1024;
      AnalysisBank bank(Prototype(0), tree, stages, m);
      for (int32_t p = 0; p < bank.SubbandCount(); ++p) {
        double lower, upper;
        BandOf(tree, stages, p, &lower, &upper);
        const std::vector<double> energy = SubbandEnergies(bank, m, (lower + upper) / 2);
        double total = 0.0;
        for (double e : energy) total += e;
        std::string shares;
        for (double e : energy) shares.append(" ").append(std::to_string(e / total));
        // The rest leaks into the neighbours through the filters' transition bands.
        EXPECT_GT(energy[static_cast<size_t>(p)], 0.9 * total)
            << testsupport::TreeName(tree) << ", S " << stages << ": a tone in the middle of band "
            << p << " [" << lower << ", " << upper << "], shares" << shares;
      }
    }
  }
}

TEST(AnalysisBank, ResetStartsFromSilenceAgain) {
  const int32_t m = 256;
  AnalysisBank bank(Prototype(3), 0, 2, m);
  const std::vector<double> input = testsupport::Noise(static_cast<size_t>(m), 3);
  std::vector<std::vector<double>> first(4, std::vector<double>(64)), second = first;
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

}  // namespace
