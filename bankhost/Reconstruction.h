// How closely the bank gives its input back: the reconstruction signal-to-noise ratio of an
// output against the input delayed by the bank delay, in dB,
//   SNR = 10·log10( Σ x[n]² / Σ (y[n + delay] − x[n])² ),
// +inf when the output gives the input back exactly. Which samples take part is the
// caller's to say: ReconstructionSnr takes every input sample whose delayed output is
// there; a streaming meter or a check that counts a missing output as silence feeds the
// tally itself.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

// The two sums of the ratio, fed one pair (x[n], y[n + delay]) at a time.
class SnrTally {
 public:
  void Add(double expected, double got) {
    m_signal += expected * expected;
    m_error += (got - expected) * (got - expected);
  }
  double Db() const {
    if (m_error == 0.0) return std::numeric_limits<double>::infinity();
    return 10.0 * std::log10(m_signal / m_error);
  }

 private:
  double m_signal = 0.0;
  double m_error = 0.0;
};

// Over every input sample x[n] whose delayed output y[n + delay] is there.
inline double ReconstructionSnr(const std::vector<double>& input, const std::vector<double>& output,
                                int64_t delay) {
  SnrTally tally;
  for (size_t n = 0; n < input.size() && n + static_cast<size_t>(delay) < output.size(); ++n)
    tally.Add(input[n], output[n + static_cast<size_t>(delay)]);
  return tally.Db();
}
