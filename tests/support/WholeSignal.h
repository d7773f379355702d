// A two-channel synthesis node written plainly over whole signals, from silence: upsample
// by zero insertion, convolve, add. The engine's block step and the plug-in's output are
// judged against it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testsupport {

using Stream = std::vector<double>;

// y[n] = Σ g[i]·x[n-i] over the whole signal, from silence, as long as x.
inline Stream Convolve(const Stream& x, const Stream& g) {
  Stream y(x.size(), 0.0);
  for (size_t n = 0; n < x.size(); ++n)
    for (size_t i = 0; i < g.size() && i <= n; ++i) y[n] += g[i] * x[n - i];
  return y;
}

inline Stream Upsample(const Stream& x) {
  Stream y(2 * x.size(), 0.0);
  for (size_t n = 0; n < x.size(); ++n) y[2 * n] = x[n];
  return y;
}

inline Stream Delayed(const Stream& x, int64_t d) {
  Stream y(x.size(), 0.0);
  for (size_t n = static_cast<size_t>(d); n < x.size(); ++n) y[n] = x[n - static_cast<size_t>(d)];
  return y;
}

// sigma·(-1)^n·x[n], n counted within each block of `blockLength` samples.
inline Stream Alternated(const Stream& x, double sigma, int32_t blockLength) {
  Stream y(x.size());
  for (size_t n = 0; n < x.size(); ++n)
    y[n] = ((n % static_cast<size_t>(blockLength)) % 2 == 0 ? sigma : -sigma) * x[n];
  return y;
}

struct Filters {
  Stream low;   // the synthesis low-branch taps
  Stream high;  // (-1)^(n+1) times them
};

// The pair of a node from its low-branch taps.
inline Filters FiltersFrom(const double* low, int32_t count) {
  Filters g;
  g.low.assign(low, low + count);
  for (size_t n = 0; n < g.low.size(); ++n) g.high.push_back(n % 2 == 1 ? g.low[n] : -g.low[n]);
  return g;
}

inline Stream Node(const Stream& low, const Stream& high, double sigma, int32_t blockLength,
                   const Filters& g) {
  Stream a = Convolve(Upsample(low), g.low);
  const Stream b = Convolve(Upsample(Alternated(high, sigma, blockLength)), g.high);
  for (size_t n = 0; n < a.size(); ++n) a[n] += b[n];
  return a;
}

}  // namespace testsupport
