// The AVX-512 forms of the kernels (engine/NodeKernelBody.h): eight doubles a vector, four
// pairs of outputs, each tap pair loaded into every pair of lanes, fused multiply-adds. In
// 64-bit mode (32 vector registers) the pairs are summed apart by their residue modulo 4:
// pair 4q + r reads the stream vector at v[8i - 8q], on the stream's 64-byte boundary, for
// every r, so each vector loaded serves four multiply-adds and every load lies within one
// cache line. In 32-bit mode only 8 vector registers exist: the pairs are summed by their
// residue modulo 2, reading on 32-byte boundaries, in blocks of two output vectors (four
// sums, the loaded vectors and a tap: with three, six sums, the compiler spilled, and the
// form ran at 0.75 to 0.87 of the AVX2 one; with two, 1.17 to 1.62 of it from M = 64 on).
// There the filter is bound by its loads, not by the sums' latency: taps broadcast ahead of
// time and read whole (64 bytes a pair, as a multiply-add's memory operand or into a
// register) ran at 0.65 to 0.9 of the 16-byte broadcasts, with six sums as with four.
// The tails of a call run on parts of vectors with the same operations. In 64-bit mode short
// calls run on four-double vectors summed in the same residues (kNarrowOutputs below), so
// that an output's bits depend neither on the width that computed it nor on the block length.
//
// Only the functions marked with the target attribute use these instructions (see
// engine/NodeKernelAvx2.cpp). The form asks for AVX512VL besides F and DQ: without it the
// four-double instructions have only the first 16 registers, and blocks of four such
// vectors spilled their sums (1.8 times as long at 128 outputs).
#include <immintrin.h>

#include "engine/NodeKernels.h"

#define AVX512 __attribute__((target("avx512f,avx512dq,avx512vl,avx2,fma")))
#define NODE_KERNEL [[gnu::always_inline]] AVX512 inline

#include "engine/NodeVector256.h"

namespace {

// In 64-bit mode calls of up to kNarrowOutputs outputs (and the merges and splits of such
// nodes) run on four-double vectors with the same residue sums, which give every output the
// same bits: a short call is bound by its dependent chains and its fixed cost, where the
// narrower vectors' shorter tails and fewer carries win (measured: at 2 to 24 outputs, 0.7
// to 0.9 of the 512-bit time; from 30 on, the 512-bit vectors are faster). The AVX-512
// target gives them 32 registers, enough for blocks of four vectors (16 sums). In 32-bit
// mode, with two sums and bound by its loads, the form keeps its 512-bit vectors for every
// call: on four-double ones (blocks of two) the DLL ran at 0.91 to 1.0 of its speed.
#if defined(__x86_64__)
constexpr int32_t kNarrowOutputs = 24;
using Avx512Narrow = Vector256<AVX512_PAIR_SUMS, 4>;
#endif

struct Avx512 {
  using Vec = __m512d;
  static constexpr int kWidth = 8;
  static constexpr int kSums = AVX512_PAIR_SUMS;
#if defined(__x86_64__)
  static constexpr int kBlockVectors = 4;
#else
  static constexpr int kBlockVectors = 2;
#endif

  NODE_KERNEL static Vec Zero() { return _mm512_setzero_pd(); }
  NODE_KERNEL static Vec Set1(double x) { return _mm512_set1_pd(x); }
  NODE_KERNEL static Vec Load(const double* at) { return _mm512_loadu_pd(at); }
  NODE_KERNEL static void Store(double* at, Vec x) { _mm512_storeu_pd(at, x); }
  // Parts of a vector (2, 4 or 6 lanes) in whole 16- and 32-byte loads and stores, never
  // masked ones: a load cannot take its value from a masked store still in flight, and the
  // next node reads a tail's outputs at once (a masked tail took twice the whole call).
  NODE_KERNEL static Vec LoadFirst(const double* at, int n) {
    switch (n) {
      case 2:
        return _mm512_zextpd128_pd512(_mm_loadu_pd(at));
      case 4:
        return _mm512_maskz_insertf64x4(0xFF, Zero(), _mm256_loadu_pd(at), 0);
      default:
        return _mm512_maskz_insertf64x2(
            0xFF, _mm512_maskz_insertf64x4(0xFF, Zero(), _mm256_loadu_pd(at), 0),
            _mm_loadu_pd(at + 4), 2);
    }
  }
  NODE_KERNEL static void StoreFirst(double* at, Vec x, int n) {
    if (n == 2) return _mm_storeu_pd(at, _mm512_maskz_extractf64x2_pd(0x3, x, 0));
    _mm256_storeu_pd(at, _mm512_maskz_extractf64x4_pd(0xF, x, 0));
    if (n == 6) _mm_storeu_pd(at + 4, _mm512_maskz_extractf64x2_pd(0x3, x, 2));
  }
  NODE_KERNEL static Vec LoadLast(const double* at, int n) {
    switch (n) {
      case 2:
        return _mm512_maskz_insertf64x2(0xFF, Zero(), _mm_loadu_pd(at + 6), 3);
      case 4:
        return _mm512_maskz_insertf64x4(0xFF, Zero(), _mm256_loadu_pd(at + 4), 1);
      default:
        return _mm512_maskz_insertf64x4(
            0xFF, _mm512_maskz_insertf64x2(0xFF, Zero(), _mm_loadu_pd(at + 2), 1),
            _mm256_loadu_pd(at + 4), 1);
    }
  }
  NODE_KERNEL static Vec Pair(const double* taps) {
    return _mm512_maskz_broadcast_f64x2(0xFF, _mm_loadu_pd(taps));
  }
  NODE_KERNEL static Vec MulAdd(Vec a, Vec b, Vec c) { return _mm512_fmadd_pd(a, b, c); }
  NODE_KERNEL static Vec Add(Vec a, Vec b) { return _mm512_add_pd(a, b); }
  NODE_KERNEL static Vec Sub(Vec a, Vec b) { return _mm512_sub_pd(a, b); }
  NODE_KERNEL static Vec Mul(Vec a, Vec b) { return _mm512_mul_pd(a, b); }
  NODE_KERNEL static Vec Xor(Vec a, Vec b) { return _mm512_xor_pd(a, b); }
  // A loaded stream vector serves every residue; left to itself the compiler folds it into
  // each multiply-add as a load of its own.
  NODE_KERNEL static void KeepInRegister(Vec& x) { __asm__("" : "+v"(x)); }
  NODE_KERNEL static Vec AlternatingSigns(double sigma) {
    return _mm512_set_pd(-sigma, sigma, -sigma, sigma, -sigma, sigma, -sigma, sigma);
  }
  template <int Lanes>
  NODE_KERNEL static Vec ShiftIn(Vec before, Vec after) {
    return _mm512_castsi512_pd(_mm512_maskz_alignr_epi64(0xFF, _mm512_castpd_si512(after),
                                                         _mm512_castpd_si512(before), 8 - Lanes));
  }
  NODE_KERNEL static void Interleave(Vec d, Vec e, Vec& first, Vec& second) {
    first = _mm512_permutex2var_pd(d, _mm512_set_epi64(11, 3, 10, 2, 9, 1, 8, 0), e);
    second = _mm512_permutex2var_pd(d, _mm512_set_epi64(15, 7, 14, 6, 13, 5, 12, 4), e);
  }
  NODE_KERNEL static void Deinterleave(Vec one, Vec two, Vec& evens, Vec& odds) {
    evens = _mm512_permutex2var_pd(one, _mm512_set_epi64(14, 12, 10, 8, 6, 4, 2, 0), two);
    odds = _mm512_permutex2var_pd(one, _mm512_set_epi64(15, 13, 11, 9, 7, 5, 3, 1), two);
  }
};

}  // namespace

#include "engine/NodeKernelBody.h"

namespace {

#if !defined(__x86_64__)
// The two output vectors of a 32-bit block, for pair counts a multiple of 4 (the bank's),
// each stream vector loaded once: vector 0 of pair step q is vector 1 of step q + 2, so a
// step loads one vector and takes the other from two steps above. The filter is bound by
// its loads here; the same multiply-adds in the same order as the other pair counts'.
// Every value passes an ordering barrier: in this order the eight registers suffice (four
// sums, three vectors, a tap pair), and with the loads moved ahead the compiler spilled.
AVX512 inline void InOrder(__m512d& x) { __asm__ volatile("" : "+v"(x)); }

template <>
NODE_KERNEL void Outputs<Avx512, 2, 8>(const double* taps, int32_t pairCount, const double* v,
                                       Carries<Avx512>& carry, double* z) {
  using V = Avx512;
  using Vec = V::Vec;
  Vec sums[2][2] = {{V::Zero(), V::Zero()}, {V::Zero(), V::Zero()}};
  if (pairCount % 4 != 0) [[unlikely]] {
    const int32_t whole = pairCount / 2;
    if (pairCount % 2 != 0) Step<V, 2, 8>(taps, v, whole, 1, sums);
    for (int32_t q = whole - 1; q >= 0; --q) Step<V, 2, 8>(taps, v, q, 2, sums);
  } else {
    // One pair step: pairs 2q + 1 and 2q on vectors x0 (v[-4q]) and x1 (v[8 - 4q]).
    const auto step = [&](int32_t q, Vec x0, Vec x1) AVX512 {
      Vec pair = V::Pair(taps + 2 * (2 * q + 1));
      InOrder(pair);
      sums[0][1] = V::MulAdd(pair, x0, sums[0][1]);
      sums[1][1] = V::MulAdd(pair, x1, sums[1][1]);
      pair = V::Pair(taps + 2 * (2 * q));
      InOrder(pair);
      sums[0][0] = V::MulAdd(pair, x0, sums[0][0]);
      sums[1][0] = V::MulAdd(pair, x1, sums[1][0]);
    };
    int32_t q = pairCount / 2 - 1;
    Vec above = V::Load(v - 4 * q), next = V::Load(v - 4 * (q - 1));
    InOrder(above);
    InOrder(next);
    for (; q >= 1; q -= 2) {
      Vec x = V::Load(v - 4 * q + 8);
      InOrder(x);
      step(q, above, x);
      above = x;
      x = V::Load(v - 4 * (q - 1) + 8);
      InOrder(x);
      step(q - 1, next, x);
      next = x;
    }
  }
  V::Store(z, Combine<V>(sums[0], carry));
  V::Store(z + 8, Combine<V>(sums[1], carry));
}
#endif

// Each width's body in a function of its own, and the choice a compare and a jump: inlined
// into one function, the two bodies changed how the compiler laid out and allocated the
// 512-bit one (in 32-bit mode the long blocks ran at 0.74 of their speed, a stream vector
// on the stack at every step). GCC's noipa also keeps the exported functions' calling
// convention, so that the 512-bit body compiles to the same instructions as when it was the
// exported function itself. With one width (32-bit mode) the exported function is the body.
#if !defined(__x86_64__)
#define OWN_FUNCTION [[gnu::always_inline]] inline
#elif defined(__clang__)
#define OWN_FUNCTION [[gnu::noinline]]
#else
#define OWN_FUNCTION [[gnu::noipa]]
#endif
template <class V>
OWN_FUNCTION AVX512 void PairFilterIn(const double* taps, int32_t pairCount, const double* v,
                                      int32_t count, double* z) {
  PairFilterBody<V>(taps, pairCount, v, count, z);
}

template <class V>
OWN_FUNCTION AVX512 void MergeIn(const double* low, const double* high, int32_t count, double sigma,
                                 double* merged) {
  MergeBody<V>(low, high, count, sigma, merged);
}

template <class V>
OWN_FUNCTION AVX512 void SplitIn(const double* sums, double first, int32_t count, double* low,
                                 double* high) {
  SplitBody<V>(sums, first, count, low, high);
}

}  // namespace

AVX512 void PairFilterAvx512(const double* taps, int32_t pairCount, const double* v, int32_t count,
                             double* z) {
#if defined(__x86_64__)
  if (count <= kNarrowOutputs) return PairFilterIn<Avx512Narrow>(taps, pairCount, v, count, z);
#endif
  PairFilterIn<Avx512>(taps, pairCount, v, count, z);
}

AVX512 void MergeBranchesAvx512(const double* low, const double* high, int32_t count, double sigma,
                                double* merged) {
#if defined(__x86_64__)
  if (count <= kNarrowOutputs / 2) return MergeIn<Avx512Narrow>(low, high, count, sigma, merged);
#endif
  MergeIn<Avx512>(low, high, count, sigma, merged);
}

AVX512 void SplitSumsAvx512(const double* sums, double first, int32_t count, double* low,
                            double* high) {
#if defined(__x86_64__)
  if (count <= kNarrowOutputs / 2) return SplitIn<Avx512Narrow>(sums, first, count, low, high);
#endif
  SplitIn<Avx512>(sums, first, count, low, high);
}
