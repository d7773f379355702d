// Overlap-save FFT filtering, kept only as a yardstick for the direct form: it answers
// whether a transform form would pay for the calls the filter gets. Two real blocks go
// through one complex transform (one as the real part, one as the imaginary part); since
// the taps are real, the two filtered blocks come back as the real and imaginary parts.
// The transform is the host side's own (bankhost/FftPlan.h).
#pragma once

#include <algorithm>
#include <complex>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bankhost/FftPlan.h"

namespace firbench {

class FftPrototype {
 public:
  // `length` is a power of two greater than or equal to 2·taps.
  FftPrototype(const std::vector<double>& h, int32_t length)
      : n_(static_cast<int32_t>(h.size())),
        length_(length),
        step_(length - static_cast<int32_t>(h.size()) + 1),
        plan_(static_cast<std::size_t>(length)),
        history_(h.size() - 1, 0.0),
        spectrum_(static_cast<std::size_t>(length)),
        data_(static_cast<std::size_t>(length)) {
    std::copy(h.begin(), h.end(), spectrum_.begin());
    plan_.Forward(spectrum_.data());
  }

  // Filters `count` samples in place, carrying the history from call to call.
  void Filter(double* samples, int32_t count) {
    // history ++ samples, read by the blocks; block b starts at b·step.
    signal_.assign(history_.begin(), history_.end());
    signal_.insert(signal_.end(), samples, samples + count);
    const int32_t blocks = (count + step_ - 1) / step_;
    for (int32_t b = 0; b < blocks; b += 2) {
      for (int32_t i = 0; i < length_; ++i)
        data_[static_cast<std::size_t>(i)] = {Sample(b, i),
                                              b + 1 < blocks ? Sample(b + 1, i) : 0.0};
      plan_.Forward(data_.data());
      for (std::size_t i = 0; i < data_.size(); ++i) {
        const double xr = data_[i].real(), xi = data_[i].imag();
        const double hr = spectrum_[i].real(), hi = spectrum_[i].imag();
        data_[i] = {xr * hr - xi * hi, xr * hi + xi * hr};
      }
      plan_.Inverse(data_.data());
      Store(b, false, samples, count);
      if (b + 1 < blocks) Store(b + 1, true, samples, count);
    }
    const std::size_t keep = history_.size();
    std::memcpy(history_.data(), signal_.data() + signal_.size() - keep, keep * sizeof(double));
  }

 private:
  // Sample i of block `block`: zero past the signal's end.
  double Sample(int32_t block, int32_t i) const {
    const std::size_t at = static_cast<std::size_t>(block) * static_cast<std::size_t>(step_) +
                           static_cast<std::size_t>(i);
    return at < signal_.size() ? signal_[at] : 0.0;
  }

  void Store(int32_t block, bool imaginary, double* samples, int32_t count) const {
    const int32_t first = block * step_;
    const int32_t outputs = count - first < step_ ? count - first : step_;
    for (int32_t i = 0; i < outputs; ++i) {
      const std::complex<double>& y = data_[static_cast<std::size_t>(n_ - 1 + i)];
      samples[first + i] = imaginary ? y.imag() : y.real();
    }
  }

  int32_t n_;
  int32_t length_;
  int32_t step_;  // outputs per block, L - n + 1
  FftPlan plan_;
  std::vector<double> history_;
  std::vector<std::complex<double>> spectrum_;  // of the taps
  std::vector<std::complex<double>> data_;
  std::vector<double> signal_;
};

}  // namespace firbench
