// The host side's FFT against a plain DFT written here, at every length the tools and the
// benchmark use and the smallest ones, and back again through the inverse.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "bankhost/FftPlan.h"
#include "tests/support/Noise.h"

namespace {

using Complex = std::complex<double>;

std::vector<Complex> Dft(const std::vector<Complex>& x) {
  const size_t n = x.size();
  std::vector<Complex> y(n);
  for (size_t k = 0; k < n; ++k)
    for (size_t t = 0; t < n; ++t)
      y[k] += x[t] * std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>(k * t % n) /
                                         static_cast<double>(n));
  return y;
}

TEST(FftPlan, ForwardIsTheDftAndInverseGivesTheSignalBack) {
  for (size_t n : {size_t{1}, size_t{2}, size_t{4}, size_t{8}, size_t{128}, size_t{1024}}) {
    const std::vector<double> re = testsupport::Noise(n, 7), im = testsupport::Noise(n, 8);
    std::vector<Complex> x(n);
    for (size_t i = 0; i < n; ++i) x[i] = {re[i], im[i]};
    const FftPlan plan(n);
    ASSERT_EQ(plan.length(), n);
    std::vector<Complex> y = x;
    plan.Forward(y.data());
    const std::vector<Complex> expected = Dft(x);
    double worst = 0.0;
    for (size_t k = 0; k < n; ++k) worst = std::max(worst, std::abs(y[k] - expected[k]));
    EXPECT_LT(worst, 1e-12 * static_cast<double>(n)) << "length " << n;
    plan.Inverse(y.data());
    worst = 0.0;
    for (size_t i = 0; i < n; ++i) worst = std::max(worst, std::abs(y[i] - x[i]));
    EXPECT_LT(worst, 1e-14 * static_cast<double>(n) + 1e-15) << "length " << n << ", back";
  }
}

}  // namespace
