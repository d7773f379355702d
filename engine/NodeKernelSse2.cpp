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

// Reads v alone: two values at an even offset from it never cross a cache line.
void PairFilterSse2(const double* taps, int32_t pairCount, const double* v, const double*,
                    int32_t count, double* z) {
  int32_t j = 0;
  for (; j + 2 * kBlockVectors <= count; j += 2 * kBlockVectors)
    Outputs<kBlockVectors>(taps, pairCount, v + j, z + j);
  // The rest in halving blocks, so that short calls (the deep stages of a uniform tree)
  // still keep several sums in flight.
  if (j + 8 <= count) {
    Outputs<4>(taps, pairCount, v + j, z + j);
    j += 8;
  }
  if (j + 4 <= count) {
    Outputs<2>(taps, pairCount, v + j, z + j);
    j += 4;
  }
  if (j + 2 <= count) Outputs<1>(taps, pairCount, v + j, z + j);
}

void CopyDoubles(double* destination, const double* source, int32_t count) {
  // Upwards, so a destination below an overlapping source reads every value before it is
  // overwritten; in 16-byte stores on 16-byte boundaries, as a store across one costs about
  // two.
  int32_t i = 0;
  if (count > 0 && reinterpret_cast<uintptr_t>(destination) % 16 != 0) {
    destination[0] = source[0];
    i = 1;
  }
  for (; i + 4 <= count; i += 4) {
    const __m128d a = _mm_loadu_pd(source + i);
    const __m128d b = _mm_loadu_pd(source + i + 2);
    _mm_store_pd(destination + i, a);
    _mm_store_pd(destination + i + 2, b);
  }
  for (; i < count; ++i) destination[i] = source[i];
}

void MergeBranches(const double* low, const double* high, int32_t count, double sigma,
                   double* merged, double* copy) {
  const __m128d signs = _mm_set_pd(-sigma, sigma);  // lanes n even, n odd
  int32_t n = 0;
  for (; n + 2 <= count; n += 2) {
    const __m128d l = _mm_loadu_pd(low + n);
    const __m128d s = _mm_mul_pd(signs, _mm_loadu_pd(high + n));
    const __m128d d = _mm_sub_pd(l, s);
    const __m128d e = _mm_add_pd(l, s);
    const __m128d first = _mm_unpacklo_pd(d, e);
    const __m128d second = _mm_unpackhi_pd(d, e);
    _mm_storeu_pd(merged + 2 * n, first);
    _mm_storeu_pd(merged + 2 * n + 2, second);
    if (copy == nullptr) continue;
    _mm_storeu_pd(copy + 2 * n, first);
    _mm_storeu_pd(copy + 2 * n + 2, second);
  }
  if (n < count) {
    const double s = sigma * high[n];  // n is even here
    merged[2 * n] = low[n] - s;
    merged[2 * n + 1] = low[n] + s;
    if (copy == nullptr) return;
    copy[2 * n] = merged[2 * n];
    copy[2 * n + 1] = merged[2 * n + 1];
  }
}

void SplitSums(const double* sums, double first, int32_t count, double* low, double* high) {
  const __m128d oddNegated = _mm_set_pd(-0.0, 0.0);  // flips the sign of lane 1, m odd
  __m128d before = _mm_set_pd(first, 0.0);           // lane 1: B[m]
  int32_t m = 0;
  for (; m + 2 <= count; m += 2) {
    const __m128d one = _mm_loadu_pd(sums + 2 * m);       // A[m], B[m+1]
    const __m128d two = _mm_loadu_pd(sums + 2 * m + 2);   // A[m+1], B[m+2]
    const __m128d a = _mm_unpacklo_pd(one, two);          // A[m], A[m+1]
    const __m128d next = _mm_unpackhi_pd(one, two);       // B[m+1], B[m+2]
    const __m128d b = _mm_shuffle_pd(before, next, 0x1);  // B[m], B[m+1]
    _mm_storeu_pd(low + m, _mm_add_pd(a, b));
    _mm_storeu_pd(high + m, _mm_xor_pd(_mm_sub_pd(a, b), oddNegated));
    before = next;
  }
  if (m < count) {  // m is even here
    const double b = m == 0 ? first : sums[2 * m - 1];
    low[m] = sums[2 * m] + b;
    high[m] = sums[2 * m] - b;
  }
}

const FormMoves& MovesOf(const NodeForm& form) {
  static const FormMoves kSse2 = {&MergeBranches, &CopyDoubles, &SplitSums};
  static const FormMoves kAvx2 = {&MergeBranchesAvx2, &CopyDoublesAvx2, &SplitSumsAvx2};
  return form.id == NODE_FORM_AVX2_FMA ? kAvx2 : kSse2;
}
