/*
 * Makes a test signal block by block, then measures what comes back: CrossCorrelationDelay finds
 * the lag, and SnrMeter takes that lag to pair each output sample with the input it answers. Both
 * stateful classes count samples in m_position across calls, so blocks must come in order and may
 * be of any size. The correlation instead works on whole stretches at once, through Fft.
 */
#include "tools/Signal.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>

#include "bankhost/FftPlan.h"

SweepPlusNoise::SweepPlusNoise(int64_t frames, double rate, double lowHz, double highHz,
                               double amplitude, double noiseRms, uint32_t seed)
    : m_frames(frames),
      m_rate(rate),
      m_lowHz(lowHz),
      m_seconds(static_cast<double>(frames) / rate),
      m_ratio(std::log(highHz / lowHz)),
      m_amplitude(amplitude),
      m_random(seed),
      m_noise(0.0, noiseRms) {}

void SweepPlusNoise::Next(double* out, int64_t count) {
  for (int64_t i = 0; i < count; ++i, ++m_position) {
    if (m_position >= m_frames) {
      out[i] = 0.0;
      continue;
    }
    // The phase comes from the position, not from a running sum, so rounding errors do not build
    // up. lowHz and highHz must be positive and differ, as m_ratio divides.
    const double t = static_cast<double>(m_position) / m_rate;
    // Phase of an exponential sweep: 2π·f0·T/ln(f1/f0)·(e^{t·ln(f1/f0)/T} − 1).
    const double phase = 2.0 * std::numbers::pi * m_lowHz * m_seconds / m_ratio *
                         (std::exp(t * m_ratio / m_seconds) - 1.0);
    out[i] = m_amplitude * std::sin(phase) + m_noise(m_random);
  }
}

size_t NextPowerOfTwo(size_t n) {
  size_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

void Fft(std::vector<std::complex<double>>& a, bool inverse) {
  const FftPlan plan(a.size());
  inverse ? plan.Inverse(a.data()) : plan.Forward(a.data());
}

int64_t CrossCorrelationDelay(const std::vector<double>& input, const std::vector<double>& output,
                              int64_t maxLag) {
  // Doubling leaves zeros after both signals, so a shifted product does not wrap around: lengths 3
  // and 5 give 10, rounded up to 16. Negative lags land at the top end.
  const size_t n = NextPowerOfTwo(std::max(input.size(), output.size()) * 2);
  std::vector<std::complex<double>> a(n), b(n);
  std::copy(input.begin(), input.end(), a.begin());
  std::copy(output.begin(), output.end(), b.begin());
  Fft(a, false);
  Fft(b, false);
  // r[lag] = Σ output[n + lag]·input[n]
  for (size_t i = 0; i < n; ++i) a[i] = b[i] * std::conj(a[i]);
  Fft(a, true);
  int64_t best = 0;
  double peak = -std::numeric_limits<double>::infinity();
  // The strict comparison keeps the smallest of equal lags, so silence gives 0.
  for (int64_t lag = 0; lag <= maxLag && static_cast<size_t>(lag) < n; ++lag) {
    const double r = a[static_cast<size_t>(lag)].real();
    if (r > peak) {
      peak = r;
      best = lag;
    }
  }
  return best;
}

SnrMeter::SnrMeter(int64_t delay, int64_t frames)
    : m_delay(delay), m_frames(frames), m_history(static_cast<size_t>(delay > 0 ? delay : 1)) {}

void SnrMeter::Add(const double* input, const double* output, int64_t count) {
  const size_t ring = m_history.size();
  for (int64_t i = 0; i < count; ++i, ++m_position) {
    // Output sample n answers input sample n - delay, which the ring still holds.
    const int64_t answered = m_position - m_delay;
    double x = 0.0;
    if (m_delay == 0) {
      x = input[i];
    } else {
      // The slot is read before it is overwritten: with delay 3, position 5 takes input 2 from
      // slot 2, then stores input 5.
      const size_t slot = static_cast<size_t>(m_position) % ring;
      x = m_history[slot];
      m_history[slot] = input[i];
    }
    // The first outputs answer no input, and those past the input's end are not counted.
    if (answered < 0 || answered >= m_frames) continue;
    m_tally.Add(x, output[i]);
  }
}

double SnrMeter::SnrDb() const { return m_tally.Db(); }
