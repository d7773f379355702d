// The straightforward FIR filter the baselines are built from: one output per pass over the
// taps, y[t] = Σ h[i]·x[t-i], with the N-1 past inputs carried from block to block.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

class PlainFilter {
 public:
  // Blocks of up to `count` samples.
  PlainFilter(const std::vector<double>& taps, int32_t count)
      : m_taps(taps), m_work(taps.size() - 1 + static_cast<size_t>(count), 0.0) {}
  void Filter(const double* in, int32_t count, double* out) {
    const size_t past = m_taps.size() - 1;
    std::copy(in, in + count, m_work.begin() + static_cast<std::ptrdiff_t>(past));
    for (int32_t t = 0; t < count; ++t) {
      double sum = 0.0;
      for (size_t i = 0; i < m_taps.size(); ++i) sum += m_taps[i] * m_work[past + t - i];
      out[t] = sum;
    }
    std::copy(m_work.begin() + count, m_work.begin() + count + static_cast<std::ptrdiff_t>(past),
              m_work.begin());
  }

 private:
  std::vector<double> m_taps;
  std::vector<double> m_work;  // N-1 past inputs, then the block
};
