// The SSE2 forms of the kernels (engine/NodeKernelBody.h): two doubles a vector, so one
// vector holds the even and the odd output of one pair and its two lanes take the two taps
// of a pair at once. Every pair is in one sum (a vector's loads are on the stream's 16-byte
// boundaries whatever the pair), and a block is as long as the vector registers allow once
// a tap and a product have their own (8 registers in 32-bit mode, 16 in 64-bit mode). SSE2
// is the floor of every build, so these need no target of their own.
#include <emmintrin.h>

#include "engine/NodeKernels.h"

#define NODE_KERNEL [[gnu::always_inline]] inline

namespace {

struct Sse2 {
  using Vec = __m128d;
  static constexpr int kWidth = 2;
  static constexpr int kSums = 1;
#if defined(__x86_64__)
  static constexpr int kBlockVectors = 8;
#else
  static constexpr int kBlockVectors = 6;
#endif

  NODE_KERNEL static Vec Zero() { return _mm_setzero_pd(); }
  NODE_KERNEL static Vec Set1(double x) { return _mm_set1_pd(x); }
  NODE_KERNEL static Vec Load(const double* at) { return _mm_loadu_pd(at); }
  NODE_KERNEL static void Store(double* at, Vec x) { _mm_storeu_pd(at, x); }
  // A vector is one pair: a call's count is even, so no part of one is ever read.
  NODE_KERNEL static Vec LoadFirst(const double* at, int) { return _mm_load_sd(at); }
  NODE_KERNEL static void StoreFirst(double* at, Vec x, int) { _mm_store_sd(at, x); }
  NODE_KERNEL static Vec LoadLast(const double* at, int) { return _mm_loadh_pd(Zero(), at + 1); }
  NODE_KERNEL static Vec Pair(const double* taps) { return _mm_loadu_pd(taps); }
  NODE_KERNEL static Vec MulAdd(Vec a, Vec b, Vec c) { return _mm_add_pd(c, _mm_mul_pd(a, b)); }
  NODE_KERNEL static Vec Add(Vec a, Vec b) { return _mm_add_pd(a, b); }
  NODE_KERNEL static Vec Sub(Vec a, Vec b) { return _mm_sub_pd(a, b); }
  NODE_KERNEL static Vec Mul(Vec a, Vec b) { return _mm_mul_pd(a, b); }
  NODE_KERNEL static Vec Xor(Vec a, Vec b) { return _mm_xor_pd(a, b); }
  NODE_KERNEL static void KeepInRegister(Vec&) {}
  NODE_KERNEL static Vec AlternatingSigns(double sigma) { return _mm_set_pd(-sigma, sigma); }
  template <int Lanes>
  NODE_KERNEL static Vec ShiftIn(Vec before, Vec after) {
    static_assert(Lanes == 1, "two lanes shift only by one");
    return _mm_shuffle_pd(before, after, 0x1);
  }
  NODE_KERNEL static void Interleave(Vec d, Vec e, Vec& first, Vec& second) {
    first = _mm_unpacklo_pd(d, e);
    second = _mm_unpackhi_pd(d, e);
  }
  NODE_KERNEL static void Deinterleave(Vec one, Vec two, Vec& evens, Vec& odds) {
    evens = _mm_unpacklo_pd(one, two);
    odds = _mm_unpackhi_pd(one, two);
  }
};

}  // namespace

#include "engine/NodeKernelBody.h"

void PairFilterSse2(const double* taps, int32_t pairCount, const double* v, int32_t count,
                    double* z) {
  PairFilterBody<Sse2>(taps, pairCount, v, count, z);
}

void MergeBranches(const double* low, const double* high, int32_t count, double sigma,
                   double* merged) {
  MergeBody<Sse2>(low, high, count, sigma, merged);
}

void SplitSums(const double* sums, double first, int32_t count, double* low, double* high) {
  SplitBody<Sse2>(sums, first, count, low, high);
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
