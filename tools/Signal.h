// The signal arithmetic of kvhost: the demo's test signal, the round trip's figures
// (delay, reconstruction SNR) and the spectra of the response plot.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

// A logarithmic sine sweep from `lowHz` to `highHz` at amplitude `amplitude`, plus white
// noise of RMS `noiseRms` from a fixed seed: `frames` samples at `rate` Hz.
std::vector<double> SweepPlusNoise(int64_t frames, double rate, double lowHz, double highHz,
                                   double amplitude, double noiseRms, uint32_t seed);

// In-place radix-2 FFT (forward: e^{-i...}); the length must be a power of two.
void Fft(std::vector<std::complex<double>>& data, bool inverse);

// The smallest power of two not below `n`.
size_t NextPowerOfTwo(size_t n);

// The lag (0 … maxLag) at which `output` best matches `input`, by the peak of their
// cross-correlation.
int64_t CrossCorrelationDelay(const std::vector<double>& input, const std::vector<double>& output,
                              int64_t maxLag);

// 10·log10 of the input's energy over the energy of output[n + delay] − input[n], over
// the input's length (output samples past its end count as zeros). +inf when equal.
double ReconstructionSnrDb(const std::vector<double>& input, const std::vector<double>& output,
                           int64_t delay);
