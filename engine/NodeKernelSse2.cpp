// The SSE2 pair filter: one vector holds the even and the odd output of one pair, so a
// vector's two lanes take the two taps of a pair at once. A block of vectors shares each
// tap load; the block is as long as the vector registers allow once a tap and a product
// have their own (8 registers in 32-bit mode, 16 in 64-bit mode).
#include <emmintrin.h>

#include "engine/NodeKernels.h"

namespace {

#if defined(__x86_64__)
constexpr int kBlockVectors = 8;
#else
constexpr int kBlockVectors = 6;
#endif

// Outputs z[0 … 2·Vectors-1].
template <int Vectors>
inline void Outputs(const double* taps, int32_t pairCount, const double* v, double* z) {
  __m128d sums[Vectors];
#pragma GCC unroll 16
  for (int k = 0; k < Vectors; ++k) sums[k] = _mm_setzero_pd();
  for (int32_t p = pairCount - 1; p >= 0; --p) {
    const __m128d pair = _mm_loadu_pd(taps + 2 * p);
    const double* at = v - 2 * p;
#pragma GCC unroll 16
    for (int k = 0; k < Vectors; ++k)
      sums[k] = _mm_add_pd(sums[k], _mm_mul_pd(pair, _mm_loadu_pd(at + 2 * k)));
  }
#pragma GCC unroll 16
  for (int k = 0; k < Vectors; ++k) _mm_storeu_pd(z + 2 * k, sums[k]);
}

}  // namespace

void PairFilterSse2(const double* taps, int32_t pairCount, const double* v, int32_t count,
                    double* z) {
  int32_t j = 0;
  for (; j + 2 * kBlockVectors <= count; j += 2 * kBlockVectors)
    Outputs<kBlockVectors>(taps, pairCount, v + j, z + j);
  for (; j + 2 <= count; j += 2) Outputs<1>(taps, pairCount, v + j, z + j);
}
