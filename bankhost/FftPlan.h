// A complex discrete Fourier transform of one power-of-two length, radix 2, in place:
//   forward  X[k] = Σ x[n]·e^(−2πi·kn/N),
//   inverse  x[n] = (1/N)·Σ X[k]·e^(+2πi·kn/N).
// The bit-reversed order and the twiddles (each from its own angle, so that none drifts)
// are made once per plan; a transform then allocates nothing. The host side's spectra
// (kvhost's response, its delay search) and the FFT yardstick of the FIR benchmark use it.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

class FftPlan {
 public:
  // `length` must be a power of two (1 included).
  explicit FftPlan(size_t length);

  size_t length() const { return m_reverse.size(); }
  // `data` holds length() values.
  void Forward(std::complex<double>* data) const { Transform(data, false); }
  void Inverse(std::complex<double>* data) const { Transform(data, true); }

 private:
  void Transform(std::complex<double>* data, bool inverse) const;

  std::vector<size_t> m_reverse;                 // the bit-reversed index of each index
  std::vector<std::complex<double>> m_twiddles;  // e^(−πi·j/h) for h = 1, 2, 4 …, j < h
};
