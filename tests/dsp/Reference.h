// Helpers shared by the signal-primitive tests: test signals and the reference
// convolution that the filter is judged against.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/support/Noise.h"

namespace dsptest {

using testsupport::Noise;

// The filter's definition, written out as a plain loop independent of the code under test:
// `past` holds the previous inputs oldest first (its last element is x[-1]), and
//   y[k] = h[n-1]·x[k-n+1] + ... + h[0]·x[k],
// summed from 0.0 in exactly that order. The filter promises this order, so its outputs
// must equal these bit for bit.
inline std::vector<double> Convolve(const std::vector<double>& h, const std::vector<double>& past,
                                    const std::vector<double>& x) {
  const std::size_t n = h.size();
  std::vector<double> all(past);
  all.insert(all.end(), x.begin(), x.end());
  const std::size_t offset = past.size();  // all[offset + k] is x[k]
  std::vector<double> y(x.size());
  for (std::size_t k = 0; k < x.size(); ++k) {
    double sum = 0.0;
    for (std::size_t i = n; i-- > 0;) {
      const std::size_t at = offset + k;  // index of x[k]
      // x[k-i]; inputs before the known past count as silence.
      const double input = at >= i ? all[at - i] : 0.0;
      sum += h[i] * input;
    }
    y[k] = sum;
  }
  return y;
}

// The last n inputs of past followed by x, oldest first: what the delay line must hold
// after filtering x.
inline std::vector<double> LastInputs(std::size_t n, const std::vector<double>& past,
                                      const std::vector<double>& x) {
  std::vector<double> all(past);
  all.insert(all.end(), x.begin(), x.end());
  if (all.size() < n) {
    all.insert(all.begin(), n - all.size(), 0.0);
  }
  return std::vector<double>(all.end() - static_cast<std::ptrdiff_t>(n), all.end());
}

inline bool SameBits(const double* a, const double* b, std::size_t count) {
  return std::memcmp(a, b, count * sizeof(double)) == 0;
}

// Index of the first element whose bits differ, or -1.
inline int64_t FirstDifference(const std::vector<double>& a, const std::vector<double>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (std::memcmp(&a[i], &b[i], sizeof(double)) != 0) {
      return static_cast<int64_t>(i);
    }
  }
  return a.size() == b.size() ? -1
                              : static_cast<int64_t>(a.size() < b.size() ? a.size() : b.size());
}

}  // namespace dsptest
