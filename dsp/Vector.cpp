#include "dsp/Vector.h"

int32_t ScaleInPlace(double factor, double* samples, int32_t count) {
  if (samples == nullptr) {
    return STATUS_NULL_POINTER;
  }
  if (count <= 0) {
    return STATUS_BAD_COUNT;
  }
  if (factor == 1.0) {
    // Not even a multiplication by one: it would quieten signalling NaNs.
    return STATUS_OK;
  }
  if (factor == 0.0) {
    // A product would keep NaN, turn infinities into NaN and negatives into -0.0; a
    // silenced vector must be plain zeros.
    for (int32_t i = 0; i < count; ++i) {
      samples[i] = 0.0;
    }
    return STATUS_OK;
  }
  for (int32_t i = 0; i < count; ++i) {
    samples[i] *= factor;
  }
  return STATUS_OK;
}

int32_t AddVectors(const double* first, const double* second, double* destination, int32_t count) {
  if (first == nullptr || second == nullptr || destination == nullptr) {
    return STATUS_NULL_POINTER;
  }
  if (count <= 0) {
    return STATUS_BAD_COUNT;
  }
  // No restrict qualifiers: destination may be first or second.
  for (int32_t i = 0; i < count; ++i) {
    destination[i] = first[i] + second[i];
  }
  return STATUS_OK;
}
