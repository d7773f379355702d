// The kernels' four-double vector (engine/NodeKernelBody.h) over AVX2 and fused
// multiply-adds, for the AVX2 forms and for the short calls of the AVX-512 forms, which
// sum in their own residues (Sums) so that their outputs keep the 512-bit vectors' bits.
// The file that includes this one defines NODE_KERNEL to its target (the AVX-512 target
// gives these instructions 32 registers in 64-bit mode).
#pragma once

#include <immintrin.h>

#ifndef NODE_KERNEL
// For this file alone (a file that uses the vector gives it its own target): the least
// target its instructions and register constraints need.
#define NODE_KERNEL [[gnu::always_inline]] __attribute__((target("avx2,fma"))) inline
#endif

namespace {

template <int Sums, int BlockVectors>
struct Vector256 {
  using Vec = __m256d;
  static constexpr int kWidth = 4;
  static constexpr int kSums = Sums;
  static constexpr int kBlockVectors = BlockVectors;

  NODE_KERNEL static Vec Zero() { return _mm256_setzero_pd(); }
  NODE_KERNEL static Vec Set1(double x) { return _mm256_set1_pd(x); }
  NODE_KERNEL static Vec Load(const double* at) { return _mm256_loadu_pd(at); }
  NODE_KERNEL static void Store(double* at, Vec x) { _mm256_storeu_pd(at, x); }
  // Only the two lanes of a last pair are ever asked for (a call's count is even).
  NODE_KERNEL static Vec LoadFirst(const double* at, int) {
    return _mm256_zextpd128_pd256(_mm_loadu_pd(at));
  }
  NODE_KERNEL static void StoreFirst(double* at, Vec x, int) {
    _mm_storeu_pd(at, _mm256_castpd256_pd128(x));
  }
  NODE_KERNEL static Vec LoadLast(const double* at, int) {
    return _mm256_insertf128_pd(Zero(), _mm_loadu_pd(at + 2), 1);
  }
  NODE_KERNEL static Vec Pair(const double* taps) {
    return _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(taps));
  }
  NODE_KERNEL static Vec MulAdd(Vec a, Vec b, Vec c) { return _mm256_fmadd_pd(a, b, c); }
  NODE_KERNEL static Vec Add(Vec a, Vec b) { return _mm256_add_pd(a, b); }
  NODE_KERNEL static Vec Sub(Vec a, Vec b) { return _mm256_sub_pd(a, b); }
  NODE_KERNEL static Vec Mul(Vec a, Vec b) { return _mm256_mul_pd(a, b); }
  NODE_KERNEL static Vec Xor(Vec a, Vec b) { return _mm256_xor_pd(a, b); }
  // A loaded stream vector serves several multiply-adds; left to itself the compiler folds
  // it into each as a load of its own. ("v": any of the registers the target has.)
  NODE_KERNEL static void KeepInRegister(Vec& x) { __asm__("" : "+v"(x)); }
  NODE_KERNEL static Vec AlternatingSigns(double sigma) {
    return _mm256_set_pd(-sigma, sigma, -sigma, sigma);
  }
  template <int Lanes>
  NODE_KERNEL static Vec ShiftIn(Vec before, Vec after) {
    const Vec halves =
        _mm256_permute2f128_pd(before, after, 0x21);  // before's upper, after's lower
    if constexpr (Lanes == 2) return halves;
    static_assert(Lanes == 1 || Lanes == 2, "AVX2 shifts by one or two lanes");
    return _mm256_shuffle_pd(halves, after, 0x5);
  }
  NODE_KERNEL static void Interleave(Vec d, Vec e, Vec& first, Vec& second) {
    const Vec even = _mm256_unpacklo_pd(d, e);  // d0 e0 d2 e2
    const Vec odd = _mm256_unpackhi_pd(d, e);   // d1 e1 d3 e3
    first = _mm256_permute2f128_pd(even, odd, 0x20);
    second = _mm256_permute2f128_pd(even, odd, 0x31);
  }
  NODE_KERNEL static void Deinterleave(Vec one, Vec two, Vec& evens, Vec& odds) {
    evens = _mm256_permute4x64_pd(_mm256_unpacklo_pd(one, two), 0xD8);
    odds = _mm256_permute4x64_pd(_mm256_unpackhi_pd(one, two), 0xD8);
  }
};

}  // namespace
