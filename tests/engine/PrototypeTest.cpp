// The synthesis taps of each design against the published coefficients, their symmetry,
// and what a filter number without a design gives.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "engine/Prototype.h"
#include "tests/support/NamedCases.h"

namespace {

struct Design {
  const char* name;
  int32_t filterType;
  int32_t taps;
  // The published upper half, centre tap first, as printed.
  std::vector<double> published;
  // How far |H(w)|^2 + |H(pi-w)|^2 may stray from 1: the design's own ripple, with room.
  double powerTolerance;
};

const Design kDesigns[] = {
    {"C32",
     0,
     32,
     {0.4664053, 0.1285579, -0.09980243, -0.03934878, 0.05294745, 0.01456844, -0.03123862,
      -0.004187483, 0.01798145, -0.0001303859, -0.009458318, 0.001414246, 0.004234195, -0.001268303,
      -0.001403793, 0.0006910579},
     0.003},
    {"D32",
     1,
     32,
     {0.4636741, 0.1329725, -0.09933859, -0.04452423, 0.05481213, 0.01947218, -0.0349644,
      -0.007961731, 0.02270415, 0.00206947, -0.01422899, 0.0008426833, 0.008181941, -0.001969672,
      -0.003971552, 0.002255139},
     0.006},
    {"E32",
     2,
     32,
     {0.4596455, 0.1387642, -0.09768379, -0.05138257, 0.05570721, 0.02662431, -0.03830613,
      -0.014569, 0.02812259, 0.007379886, -0.02103823, -0.002612041, 0.01568082, -0.0009624592,
      -0.01127565, 0.005123228},
     0.04},
    {"E64",
     3,
     64,
     {0.4572579,    0.142022,      -0.09608954,  -0.05544315,    0.05497444,   0.03133146,
      -0.03844987,  -0.01983016,   0.02912872,   0.01306204,     -0.02292564,  -0.008630004,
      0.01835077,   0.005559824,   -0.01477212,  -0.003382441,   0.0118655,    0.001816576,
      -0.009445686, -0.0007081612, 0.007416155,  -0.00005760834, -0.005704768, 0.0005511253,
      0.004262906,  -0.0008447482, -0.003064472, 0.0009834275,   0.002074592,  -0.001019671,
      -0.001257778, 0.001079806},
     0.006},
};

class Designs : public ::testing::TestWithParam<Design> {};

TEST_P(Designs, TapsAreTwiceThePublishedPrototypeWithTheHighBranchSignAlternated) {
  const Design& d = GetParam();
  ASSERT_EQ(static_cast<int32_t>(d.published.size()) * 2, d.taps);
  std::vector<double> low(static_cast<size_t>(d.taps), 99.0), high(low);
  BuildSynthesisTaps(d.filterType, d.taps, low.data(), high.data());
  const int32_t n = d.taps;
  for (int32_t i = 0; i < n / 2; ++i) {
    const double expected = 2 * d.published[static_cast<size_t>(i)];
    EXPECT_EQ(low[static_cast<size_t>(n / 2 + i)], expected) << d.name << " upper tap " << i;
    EXPECT_EQ(low[static_cast<size_t>(n / 2 - 1 - i)], expected) << d.name << " mirrored tap " << i;
  }
  for (int32_t k = 0; k < n; ++k) {
    const size_t at = static_cast<size_t>(k);
    const size_t mirror = static_cast<size_t>(n - 1 - k);
    EXPECT_EQ(high[at], k % 2 == 1 ? low[at] : -low[at]) << d.name << " high tap " << k;
    EXPECT_EQ(low[at], low[mirror]) << d.name << " low symmetry at " << k;
    EXPECT_EQ(high[at], -high[mirror]) << d.name << " high antisymmetry at " << k;
  }
}

// A two-channel QMF prototype is close to power complementary; a coefficient copied wrongly
// or a half mirrored onto the wrong indices breaks it.
TEST_P(Designs, PrototypeIsPowerComplementary) {
  const Design& d = GetParam();
  std::vector<double> low(static_cast<size_t>(d.taps)), high(low);
  BuildSynthesisTaps(d.filterType, d.taps, low.data(), high.data());
  auto power = [&](double w) {
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < low.size(); ++i) {
      re += low[i] / 2 * std::cos(w * static_cast<double>(i));
      im -= low[i] / 2 * std::sin(w * static_cast<double>(i));
    }
    return re * re + im * im;
  };
  for (int i = 0; i <= 64; ++i) {
    const double w = std::numbers::pi / 2 * i / 64;
    EXPECT_NEAR(power(w) + power(std::numbers::pi - w), 1.0, d.powerTolerance)
        << d.name << " at w = " << w;
  }
}

INSTANTIATE_TEST_SUITE_P(Published, Designs, ::testing::ValuesIn(kDesigns),
                         testsupport::CaseName());

// No design matches: a filter number outside the four, or an array length that is not the
// design's. Such a bank is silent (all taps zero) and nothing is written past the arrays.
TEST(PrototypeTaps, WithoutAMatchingDesignEveryTapIsZero) {
  struct Case {
    int32_t filterType;
    int32_t taps;
  };
  for (Case c : {Case{-1, 32}, Case{4, 32}, Case{17, 32}, Case{3, 32}, Case{0, 64}}) {
    std::vector<double> low(static_cast<size_t>(c.taps) + 4, 7.0), high(low);
    BuildSynthesisTaps(c.filterType, c.taps, low.data(), high.data());
    for (int32_t k = 0; k < c.taps; ++k) {
      EXPECT_EQ(low[static_cast<size_t>(k)], 0.0) << "filter " << c.filterType << " tap " << k;
      EXPECT_EQ(high[static_cast<size_t>(k)], 0.0) << "filter " << c.filterType << " tap " << k;
    }
    for (size_t k = static_cast<size_t>(c.taps); k < low.size(); ++k) {
      EXPECT_EQ(low[k], 7.0) << "written past the low taps, filter " << c.filterType;
      EXPECT_EQ(high[k], 7.0) << "written past the high taps, filter " << c.filterType;
    }
  }
}

}  // namespace
