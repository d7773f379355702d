// Overlap-save FFT filtering, kept only as a yardstick for the direct form: it answers
// whether a transform form would pay for the calls the filter gets. Two real blocks go
// through one complex transform (one as the real part, one as the imaginary part); since
// the taps are real, the two filtered blocks come back as the real and imaginary parts.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace firbench {

class FftPrototype {
 public:
  // `length` is a power of two greater than or equal to 2·taps.
  FftPrototype(const std::vector<double>& h, int32_t length)
      : n_(static_cast<int32_t>(h.size())),
        length_(length),
        step_(length - static_cast<int32_t>(h.size()) + 1),
        history_(h.size() - 1, 0.0) {
    int32_t bits = 0;
    while ((1 << bits) < length_) {
      ++bits;
    }
    reverse_.resize(static_cast<std::size_t>(length_));
    for (int32_t i = 0; i < length_; ++i) {
      int32_t r = 0;
      for (int32_t b = 0; b < bits; ++b) {
        r |= ((i >> b) & 1) << (bits - 1 - b);
      }
      reverse_[static_cast<std::size_t>(i)] = r;
    }
    const double pi = std::acos(-1.0);
    // Twiddles stored per stage, contiguous, so the butterflies walk them forward.
    for (int32_t half = 1; half < length_; half *= 2) {
      for (int32_t j = 0; j < half; ++j) {
        const double angle = -pi * j / half;
        twiddleRe_.push_back(std::cos(angle));
        twiddleIm_.push_back(std::sin(angle));
      }
    }
    re_.assign(static_cast<std::size_t>(length_), 0.0);
    im_.assign(static_cast<std::size_t>(length_), 0.0);
    for (int32_t i = 0; i < n_; ++i) {
      re_[static_cast<std::size_t>(i)] = h[static_cast<std::size_t>(i)];
    }
    Transform();
    // The inverse's 1/L folded into the spectrum.
    spectrumRe_ = re_;
    spectrumIm_ = im_;
    for (std::size_t i = 0; i < spectrumRe_.size(); ++i) {
      spectrumRe_[i] /= length_;
      spectrumIm_[i] /= length_;
    }
  }

  // Filters `count` samples in place, carrying the history from call to call.
  void Filter(double* samples, int32_t count) {
    // history ++ samples, read by the blocks; block b starts at b·step.
    signal_.assign(history_.begin(), history_.end());
    signal_.insert(signal_.end(), samples, samples + count);
    const int32_t blocks = (count + step_ - 1) / step_;
    for (int32_t b = 0; b < blocks; b += 2) {
      Load(b, re_.data());
      if (b + 1 < blocks) {
        Load(b + 1, im_.data());
      } else {
        std::fill(im_.begin(), im_.end(), 0.0);
      }
      Transform();
      for (int32_t i = 0; i < length_; ++i) {
        const double xr = re_[static_cast<std::size_t>(i)];
        const double xi = im_[static_cast<std::size_t>(i)];
        const double hr = spectrumRe_[static_cast<std::size_t>(i)];
        const double hi = spectrumIm_[static_cast<std::size_t>(i)];
        // Conjugated product: a forward transform of the conjugate, conjugated back,
        // is the inverse transform.
        re_[static_cast<std::size_t>(i)] = xr * hr - xi * hi;
        im_[static_cast<std::size_t>(i)] = -(xr * hi + xi * hr);
      }
      Transform();
      Store(b, re_.data(), 1.0, samples, count);
      if (b + 1 < blocks) {
        Store(b + 1, im_.data(), -1.0, samples, count);
      }
    }
    const std::size_t keep = history_.size();
    std::memcpy(history_.data(), signal_.data() + signal_.size() - keep, keep * sizeof(double));
  }

 private:
  void Load(int32_t block, double* target) const {
    const std::size_t first = static_cast<std::size_t>(block) * static_cast<std::size_t>(step_);
    const std::size_t available = signal_.size() - first;
    const std::size_t take = available < static_cast<std::size_t>(length_)
                                 ? available
                                 : static_cast<std::size_t>(length_);
    std::memcpy(target, signal_.data() + first, take * sizeof(double));
    std::fill(target + take, target + length_, 0.0);
  }

  void Store(int32_t block, const double* result, double sign, double* samples,
             int32_t count) const {
    const int32_t first = block * step_;
    const int32_t outputs = count - first < step_ ? count - first : step_;
    for (int32_t i = 0; i < outputs; ++i) {
      samples[first + i] = sign * result[n_ - 1 + i];
    }
  }

  // In-place forward complex transform of re_ + i·im_ (radix 2, decimation in time).
  void Transform() {
    for (int32_t i = 0; i < length_; ++i) {
      const int32_t r = reverse_[static_cast<std::size_t>(i)];
      if (r > i) {
        std::swap(re_[static_cast<std::size_t>(i)], re_[static_cast<std::size_t>(r)]);
        std::swap(im_[static_cast<std::size_t>(i)], im_[static_cast<std::size_t>(r)]);
      }
    }
    double* re = re_.data();
    double* im = im_.data();
    const double* twRe = twiddleRe_.data();
    const double* twIm = twiddleIm_.data();
    for (int32_t half = 1; half < length_; half *= 2) {
      for (int32_t start = 0; start < length_; start += 2 * half) {
        double* aRe = re + start;
        double* aIm = im + start;
        double* bRe = aRe + half;
        double* bIm = aIm + half;
        for (int32_t j = 0; j < half; ++j) {
          const double tr = bRe[j] * twRe[j] - bIm[j] * twIm[j];
          const double ti = bRe[j] * twIm[j] + bIm[j] * twRe[j];
          bRe[j] = aRe[j] - tr;
          bIm[j] = aIm[j] - ti;
          aRe[j] += tr;
          aIm[j] += ti;
        }
      }
      twRe += half;
      twIm += half;
    }
  }

  int32_t n_;
  int32_t length_;
  int32_t step_;  // outputs per block, L - n + 1
  std::vector<double> history_;
  std::vector<int32_t> reverse_;
  std::vector<double> twiddleRe_, twiddleIm_;
  std::vector<double> spectrumRe_, spectrumIm_;
  std::vector<double> re_, im_;
  std::vector<double> signal_;
};

}  // namespace firbench
