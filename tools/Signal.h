// The signal arithmetic of kvhost: the demo's test signal, the round trip's figures
// (delay, reconstruction SNR) and the spectra of the response plot.
#pragma once

#include <complex>
#include <cstdint>
#include <random>
#include <vector>

#include "bankhost/Reconstruction.h"

// A logarithmic sine sweep from `lowHz` to `highHz` at amplitude `amplitude`, plus white
// noise of RMS `noiseRms` from a fixed seed: `frames` samples at `rate` Hz, made a block
// at a time (zeros after the last sample).
class SweepPlusNoise {
 public:
  SweepPlusNoise(int64_t frames, double rate, double lowHz, double highHz, double amplitude,
                 double noiseRms, uint32_t seed);
  // The next `count` samples.
  void Next(double* out, int64_t count);

 private:
  int64_t m_frames, m_position = 0;
  double m_rate, m_lowHz, m_seconds, m_ratio, m_amplitude;
  std::mt19937 m_random;
  std::normal_distribution<double> m_noise;
};

// In-place radix-2 FFT (bankhost/FftPlan.h, planned for this one call); the length must be a
// power of two.
void Fft(std::vector<std::complex<double>>& data, bool inverse);

// The smallest power of two not below `n`.
size_t NextPowerOfTwo(size_t n);

// The lag (0 … maxLag) at which `output` best matches `input`, by the peak of their
// cross-correlation: r[lag] = Σ_n output[n + lag]·input[n] over the given stretch. Its cost
// follows the lengths given, so a caller bounds it by what it passes.
int64_t CrossCorrelationDelay(const std::vector<double>& input, const std::vector<double>& output,
                              int64_t maxLag);

// 10·log10 of the input's energy over the energy of output[n + delay] − input[n], over
// the input's length, fed a sample at a time as the output comes: +inf when equal.
class SnrMeter {
 public:
  // `delay`: how far the output lags; `frames`: the input's length.
  SnrMeter(int64_t delay, int64_t frames);
  // The next `count` samples of input and of output (in step: sample n of both together).
  void Add(const double* input, const double* output, int64_t count);
  double SnrDb() const;

 private:
  int64_t m_delay, m_frames, m_position = 0;
  std::vector<double> m_history;  // the input's last `delay` samples, a ring
  SnrTally m_tally;
};
