// Vector operations on doubles.
#pragma once

#include <cstdint>

#include "dsp/Status.h"

// samples[i] *= factor, in place. A factor equal to 1.0 writes nothing (NaN payloads and
// -0.0 survive); a factor equal to 0.0 or -0.0 writes +0.0 everywhere, NaN and infinities
// included.
//   null samples → STATUS_NULL_POINTER, count <= 0 → STATUS_BAD_COUNT.
int32_t ScaleInPlace(double factor, double* samples, int32_t count);

// destination[i] = first[i] + second[i] in ascending i; destination may be first or second.
//   any null address → STATUS_NULL_POINTER, count <= 0 → STATUS_BAD_COUNT.
int32_t AddVectors(const double* first, const double* second, double* destination, int32_t count);
