#include "tools/Signal.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>

std::vector<double> SweepPlusNoise(int64_t frames, double rate, double lowHz, double highHz,
                                   double amplitude, double noiseRms, uint32_t seed) {
  std::vector<double> x(static_cast<size_t>(frames > 0 ? frames : 0));
  const double seconds = static_cast<double>(frames) / rate;
  const double ratio = std::log(highHz / lowHz);
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0.0, noiseRms);
  for (size_t n = 0; n < x.size(); ++n) {
    const double t = static_cast<double>(n) / rate;
    // Phase of an exponential sweep: 2π·f0·T/ln(f1/f0)·(e^{t·ln(f1/f0)/T} − 1).
    const double phase =
        2.0 * std::numbers::pi * lowHz * seconds / ratio * (std::exp(t * ratio / seconds) - 1.0);
    x[n] = amplitude * std::sin(phase) + noise(random);
  }
  return x;
}

size_t NextPowerOfTwo(size_t n) {
  size_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

void Fft(std::vector<std::complex<double>>& a, bool inverse) {
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const double angle = 2.0 * std::numbers::pi / static_cast<double>(len) * (inverse ? 1 : -1);
    for (size_t i = 0; i < n; i += len) {
      for (size_t k = 0; k < len / 2; ++k) {
        // Each twiddle from its own angle: no drift from repeated multiplication.
        const std::complex<double> w = std::polar(1.0, angle * static_cast<double>(k));
        const std::complex<double> u = a[i + k];
        const std::complex<double> v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
  if (inverse)
    for (auto& v : a) v /= static_cast<double>(n);
}

int64_t CrossCorrelationDelay(const std::vector<double>& input, const std::vector<double>& output,
                              int64_t maxLag) {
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
  for (int64_t lag = 0; lag <= maxLag && static_cast<size_t>(lag) < n; ++lag) {
    const double r = a[static_cast<size_t>(lag)].real();
    if (r > peak) {
      peak = r;
      best = lag;
    }
  }
  return best;
}

double ReconstructionSnrDb(const std::vector<double>& input, const std::vector<double>& output,
                           int64_t delay) {
  double signal = 0.0, error = 0.0;
  for (size_t n = 0; n < input.size(); ++n) {
    const size_t at = n + static_cast<size_t>(delay);
    const double y = at < output.size() ? output[at] : 0.0;
    signal += input[n] * input[n];
    error += (y - input[n]) * (y - input[n]);
  }
  if (error == 0.0) return std::numeric_limits<double>::infinity();
  return 10.0 * std::log10(signal / error);
}
