// The AVX2 pair filter with fused multiply-adds: one vector holds two consecutive pairs of
// outputs, each tap pair loaded once into both halves. In 64-bit mode the even and the odd
// pairs are summed apart: both read the stream on the same 32-byte boundaries, so each
// vector loaded serves a multiply-add of each, and the stream needs no second copy. In
// 32-bit mode (8 vector registers) there is no room for two sums per output vector: one
// sum runs over every pair, the odd pairs read from the stream's second copy, which the
// caller places so that both kinds of read stay within one cache line. Either way a block
// of vectors shares each tap load and leaves enough sums in flight to cover the
// multiply-add's latency, and a last single pair runs on half vectors with the same fused
// multiply-adds, so that its outputs round exactly as in a full vector.
//
// Only the functions marked with the target attribute use the wider instructions; this file
// is compiled with the project's flags, so nothing of it that the linker may share with
// other files (an inline function of a header) is built for a processor the caller lacks.
#include <immintrin.h>

#include "engine/NodeKernels.h"

#define AVX2_FMA __attribute__((target("avx2,fma")))
// The pieces of a kernel go into it whole: a call per block of outputs cost more than the
// block's loop around it.
#define AVX2_FMA_INLINE [[gnu::always_inline]] AVX2_FMA inline

namespace {

#if defined(__x86_64__)

// A value the compiler must hold in a register: a loaded stream vector serves two
// multiply-adds, and left to itself the compiler folds it into both as two loads.
AVX2_FMA_INLINE void KeepInRegister(__m256d& x) { __asm__("" : "+x"(x)); }

// Outputs z[0 … 4·Vectors-1]. The even pairs' sums E_i cover z[4i … 4i+3] and the odd
// pairs' sums O_i cover z[4i+2 … 4i+5]: pairs 2q and 2q+1 both read the stream at
// v[4(i-q) …], so each vector, loaded once on a 32-byte boundary, serves one of each. Then
//   z[4i … 4i+3] = E_i + (the upper half of O_(i-1), the lower half of O_i)
// with `carry` the upper half of O_(-1) (the odd sums of z[0] and z[1]), which the call
// leaves as that of O_(Vectors-1), for the block after.
template <int Vectors>
AVX2_FMA_INLINE void Outputs(const double* taps, int32_t pairCount, const double* v, __m128d& carry,
                             double* z) {
  __m256d even[Vectors], odd[Vectors];
#pragma GCC unroll 16
  for (int i = 0; i < Vectors; ++i) even[i] = odd[i] = _mm256_setzero_pd();
  int32_t q = (pairCount - 1) / 2;
  if (pairCount % 2 != 0) {  // the last pair is even, with no odd one beside it
    const __m256d e = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(taps + 4 * q));
#pragma GCC unroll 16
    for (int i = 0; i < Vectors; ++i)
      even[i] = _mm256_fmadd_pd(e, _mm256_loadu_pd(v + 4 * (i - q)), even[i]);
    --q;
  }
  for (; q >= 0; --q) {
    const __m256d e = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(taps + 4 * q));
    const __m256d o = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(taps + 4 * q + 2));
#pragma GCC unroll 16
    for (int i = 0; i < Vectors; ++i) {
      __m256d x = _mm256_loadu_pd(v + 4 * (i - q));
      KeepInRegister(x);
      odd[i] = _mm256_fmadd_pd(o, x, odd[i]);
      even[i] = _mm256_fmadd_pd(e, x, even[i]);
    }
  }
  const __m256d first =
      _mm256_insertf128_pd(_mm256_castpd128_pd256(carry), _mm256_castpd256_pd128(odd[0]), 1);
  _mm256_storeu_pd(z, _mm256_add_pd(even[0], first));
#pragma GCC unroll 16
  for (int i = 1; i < Vectors; ++i)
    _mm256_storeu_pd(z + 4 * i,
                     _mm256_add_pd(even[i], _mm256_permute2f128_pd(odd[i - 1], odd[i], 0x21)));
  carry = _mm256_extractf128_pd(odd[Vectors - 1], 1);
}

// The odd sums of z[0] and z[1] on half vectors, with the multiply-adds of the upper lanes
// of O_(-1): pair 2q+1 reads v[-4q-2] and v[-4q-1].
AVX2_FMA_INLINE __m128d FirstOddSums(const double* taps, int32_t pairCount, const double* v) {
  __m128d sum = _mm_setzero_pd();
  for (int32_t q = pairCount / 2 - 1; q >= 0; --q)
    sum = _mm_fmadd_pd(_mm_loadu_pd(taps + 4 * q + 2), _mm_loadu_pd(v - 4 * q - 2), sum);
  return sum;
}

// z[0] and z[1] after the block that left `carry`, on half vectors: the lower lanes of E_0.
AVX2_FMA_INLINE void LastPair(const double* taps, int32_t pairCount, const double* v, __m128d carry,
                              double* z) {
  __m128d sum = _mm_setzero_pd();
  for (int32_t q = (pairCount - 1) / 2; q >= 0; --q)
    sum = _mm_fmadd_pd(_mm_loadu_pd(taps + 4 * q), _mm_loadu_pd(v - 4 * q), sum);
  _mm_storeu_pd(z, _mm_add_pd(sum, carry));
}

#else

// In 32-bit mode (8 vector registers) the two sums of each output vector and both tap
// pairs do not fit: one sum per output vector, 7 of them and the tap pair, with the stream
// read from memory, the odd pairs from the second copy.
constexpr int kBlockVectors = 7;

// Outputs z[0 … 4·Vectors-1].
template <int Vectors>
AVX2_FMA_INLINE void Outputs(const double* taps, int32_t pairCount, const double* v,
                             const double* copy, double* z) {
  __m256d sums[Vectors];
#pragma GCC unroll 16
  for (int k = 0; k < Vectors; ++k) sums[k] = _mm256_setzero_pd();
  for (int32_t p = pairCount - 1; p >= 0; --p) {
    const __m256d pair = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(taps + 2 * p));
    const double* at = (p % 2 == 0 ? v : copy) - 2 * p;
#pragma GCC unroll 16
    for (int k = 0; k < Vectors; ++k)
      sums[k] = _mm256_fmadd_pd(pair, _mm256_loadu_pd(at + 4 * k), sums[k]);
  }
#pragma GCC unroll 16
  for (int k = 0; k < Vectors; ++k) _mm256_storeu_pd(z + 4 * k, sums[k]);
}

// Outputs z[0] and z[1].
AVX2_FMA_INLINE void OnePair(const double* taps, int32_t pairCount, const double* v, double* z) {
  __m128d sum = _mm_setzero_pd();
  for (int32_t p = pairCount - 1; p >= 0; --p)
    sum = _mm_fmadd_pd(_mm_loadu_pd(taps + 2 * p), _mm_loadu_pd(v - 2 * p), sum);
  _mm_storeu_pd(z, sum);
}

#endif

// destination[i] = source[i] for 4·Half <= count <= 8·Half: Half vectors from the front
// and Half ending at the last value, all loaded before any is stored.
template <int Half>
AVX2_FMA_INLINE void CopyFromBothEnds(double* destination, const double* source, int32_t count) {
  __m256d front[Half], back[Half];
#pragma GCC unroll 4
  for (int k = 0; k < Half; ++k) {
    front[k] = _mm256_loadu_pd(source + 4 * k);
    back[k] = _mm256_loadu_pd(source + count - 4 * Half + 4 * k);
  }
#pragma GCC unroll 4
  for (int k = 0; k < Half; ++k) {
    _mm256_storeu_pd(destination + 4 * k, front[k]);
    _mm256_storeu_pd(destination + count - 4 * Half + 4 * k, back[k]);
  }
}

}  // namespace

#if defined(__x86_64__)

AVX2_FMA void PairFilterAvx2Fma(const double* taps, int32_t pairCount, const double* v,
                                const double*, int32_t count, double* z) {
  __m128d carry = FirstOddSums(taps, pairCount, v);
  int32_t j = 0;
  for (; j + 16 <= count; j += 16) Outputs<4>(taps, pairCount, v + j, carry, z + j);
  // The rest in halving blocks, so that short calls (the deep stages of a uniform tree)
  // still keep several sums in flight.
  if (j + 8 <= count) {
    Outputs<2>(taps, pairCount, v + j, carry, z + j);
    j += 8;
  }
  if (j + 4 <= count) {
    Outputs<1>(taps, pairCount, v + j, carry, z + j);
    j += 4;
  }
  if (j < count) LastPair(taps, pairCount, v + j, carry, z + j);
}

#else

AVX2_FMA void PairFilterAvx2Fma(const double* taps, int32_t pairCount, const double* v,
                                const double* copy, int32_t count, double* z) {
  int32_t j = 0;
  for (; j + 4 * kBlockVectors <= count; j += 4 * kBlockVectors)
    Outputs<kBlockVectors>(taps, pairCount, v + j, copy + j, z + j);
  // The rest in halving blocks, so that short calls (the deep stages of a uniform tree)
  // still keep several sums in flight.
  if (j + 16 <= count) {
    Outputs<4>(taps, pairCount, v + j, copy + j, z + j);
    j += 16;
  }
  if (j + 8 <= count) {
    Outputs<2>(taps, pairCount, v + j, copy + j, z + j);
    j += 8;
  }
  if (j + 4 <= count) {
    Outputs<1>(taps, pairCount, v + j, copy + j, z + j);
    j += 4;
  }
  if (j < count) OnePair(taps, pairCount, v + j, z + j);
}

#endif

AVX2_FMA void MergeBranchesAvx2(const double* low, const double* high, int32_t count, double sigma,
                                double* merged, double* copy) {
  const __m256d signs = _mm256_set_pd(-sigma, sigma, -sigma, sigma);  // lanes n even, n odd
  int32_t n = 0;
  for (; n + 4 <= count; n += 4) {
    const __m256d l = _mm256_loadu_pd(low + n);
    const __m256d s = _mm256_mul_pd(signs, _mm256_loadu_pd(high + n));
    const __m256d d = _mm256_sub_pd(l, s);
    const __m256d e = _mm256_add_pd(l, s);
    const __m256d even = _mm256_unpacklo_pd(d, e);  // d[n], e[n], d[n+2], e[n+2]
    const __m256d odd = _mm256_unpackhi_pd(d, e);   // d[n+1], e[n+1], d[n+3], e[n+3]
    const __m256d first = _mm256_permute2f128_pd(even, odd, 0x20);
    const __m256d second = _mm256_permute2f128_pd(even, odd, 0x31);
    _mm256_storeu_pd(merged + 2 * n, first);
    _mm256_storeu_pd(merged + 2 * n + 4, second);
    if (copy == nullptr) continue;
    _mm256_storeu_pd(copy + 2 * n, first);
    _mm256_storeu_pd(copy + 2 * n + 4, second);
  }
  // n is a multiple of 4, so the sign pattern goes on unchanged.
  if (n < count)
    MergeBranches(low + n, high + n, count - n, sigma, merged + 2 * n,
                  copy == nullptr ? nullptr : copy + 2 * n);
}

AVX2_FMA void CopyDoublesAvx2(double* destination, const double* source, int32_t count) {
  // Upwards, so a destination below an overlapping source reads every value before it is
  // overwritten.
  if (count < 4) {
    for (int32_t i = 0; i < count; ++i) destination[i] = source[i];
    return;
  }
  // A short copy in at most eight vectors, the last ones overlapping the first, all read
  // before any is written: few branches and no loop, as most copies here are a block of a
  // deep stage or a history, and a chain of stages waits on each.
  if (count <= 8) return CopyFromBothEnds<1>(destination, source, count);
  if (count <= 16) return CopyFromBothEnds<2>(destination, source, count);
  if (count <= 32) return CopyFromBothEnds<4>(destination, source, count);
  int32_t i = 0;
  // A long copy stores on 32-byte boundaries, as a store across one costs about two; a
  // short one is over before that pays.
  if (count >= 64)
    for (; reinterpret_cast<uintptr_t>(destination + i) % 32 != 0; ++i) destination[i] = source[i];
  // Eight vectors read before any is written: the loads need not wait on the stores, and a
  // history moved down by less than that still reads every value before it is replaced.
  for (; i + 32 <= count; i += 32) {
    __m256d v[8];
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) v[k] = _mm256_loadu_pd(source + i + 4 * k);
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) _mm256_storeu_pd(destination + i + 4 * k, v[k]);
  }
  for (; i + 4 <= count; i += 4) _mm256_storeu_pd(destination + i, _mm256_loadu_pd(source + i));
  if (i == count) return;
  // The last 1 to 3 with the four values that end the copy, a few of them written twice;
  // one by one where the source lies less than the copy above the destination, whose last
  // four values the stores before may have replaced.
  const uintptr_t above =
      reinterpret_cast<uintptr_t>(source) - reinterpret_cast<uintptr_t>(destination);
  if (above > 0 && above < static_cast<uintptr_t>(count) * sizeof(double)) {
    for (; i < count; ++i) destination[i] = source[i];
    return;
  }
  _mm256_storeu_pd(destination + count - 4, _mm256_loadu_pd(source + count - 4));
}

AVX2_FMA void SplitSumsAvx2(const double* sums, double first, int32_t count, double* low,
                            double* high) {
  const __m256d oddNegated = _mm256_set_pd(-0.0, 0.0, -0.0, 0.0);  // lanes 1 and 3, m odd
  __m256d before = _mm256_set1_pd(first);                          // lane 3: B[m]
  int32_t m = 0;
  for (; m + 4 <= count; m += 4) {
    const __m256d one = _mm256_loadu_pd(sums + 2 * m);      // A[m], B[m+1], A[m+1], B[m+2]
    const __m256d two = _mm256_loadu_pd(sums + 2 * m + 4);  // the same for m+2, m+3
    // A[m] … A[m+3] and B[m+1] … B[m+4]: each pair of lanes back into order.
    const __m256d a = _mm256_permute4x64_pd(_mm256_unpacklo_pd(one, two), 0xD8);
    const __m256d next = _mm256_permute4x64_pd(_mm256_unpackhi_pd(one, two), 0xD8);
    // B[m] from the vector before, then B[m+1] … B[m+3].
    const __m256d b = _mm256_blend_pd(_mm256_permute4x64_pd(next, 0x90),
                                      _mm256_permute4x64_pd(before, 0xFF), 0x1);
    _mm256_storeu_pd(low + m, _mm256_add_pd(a, b));
    _mm256_storeu_pd(high + m, _mm256_xor_pd(_mm256_sub_pd(a, b), oddNegated));
    before = next;
  }
  // m is a multiple of 4, so the sign pattern goes on unchanged.
  if (m < count)
    SplitSums(sums + 2 * m, m == 0 ? first : sums[2 * m - 1], count - m, low + m, high + m);
}
