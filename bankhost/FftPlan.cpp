/*
 * Builds the index order and twiddle table for one length, then transforms in place by reordering
 * the data and running butterfly stages of doubling size. Transform only reads the plan, so one
 * plan can serve many calls.
 */
#include "bankhost/FftPlan.h"

#include <numbers>
#include <utility>

FftPlan::FftPlan(size_t length) : m_reverse(length) {
  size_t bits = 0;
  while ((size_t{1} << bits) < length) ++bits;
  for (size_t i = 0; i < length; ++i) {
    size_t r = 0;
    // Bit b moves to position bits-1-b: for length 8, index 1 (001) becomes 4 (100) and 3 (011)
    // becomes 6 (110).
    for (size_t b = 0; b < bits; ++b) r |= ((i >> b) & 1) << (bits - 1 - b);
    m_reverse[i] = r;
  }
  // Stage by stage, contiguous, so that the butterflies walk them forward.
  for (size_t half = 1; half < length; half *= 2)
    for (size_t j = 0; j < half; ++j)
      m_twiddles.push_back(
          std::polar(1.0, -std::numbers::pi * static_cast<double>(j) / static_cast<double>(half)));
}

void FftPlan::Transform(std::complex<double>* data, bool inverse) const {
  const size_t n = length();
  // Swapping only when the partner is higher handles each pair once; a second swap would undo the
  // first.
  for (size_t i = 0; i < n; ++i)
    if (m_reverse[i] > i) std::swap(data[i], data[m_reverse[i]]);
  // The products written out: std::complex's own multiplication checks for infinities at
  // every butterfly.
  const double sign = inverse ? -1.0 : 1.0;
  const std::complex<double>* twiddle = m_twiddles.data();
  // The twiddle pointer advances by the old half before half doubles: for length 8 the stages
  // start at entries 0, 1 and 3.
  for (size_t half = 1; half < n; twiddle += half, half *= 2) {
    for (size_t start = 0; start < n; start += 2 * half) {
      std::complex<double>* a = data + start;
      std::complex<double>* b = a + half;
      for (size_t j = 0; j < half; ++j) {
        const double wr = twiddle[j].real(), wi = sign * twiddle[j].imag();
        const double br = b[j].real(), bi = b[j].imag();
        const std::complex<double> t(br * wr - bi * wi, br * wi + bi * wr);
        b[j] = a[j] - t;
        a[j] += t;
      }
    }
  }
  if (inverse)
    for (size_t i = 0; i < n; ++i) data[i] /= static_cast<double>(n);
}
