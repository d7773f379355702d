// The AVX2 forms of the kernels (engine/NodeKernelBody.h), with fused multiply-adds: four
// doubles a vector, two consecutive pairs of outputs, each tap pair loaded into both halves.
// The even and the odd pairs are summed apart: both read the stream on the same 32-byte
// boundaries, so each vector loaded serves a multiply-add of each, and the stream is kept
// once. A block of vectors shares each tap load and leaves enough sums in flight to cover
// the multiply-add's latency: four vectors in 64-bit mode, two in 32-bit mode, whose 8
// vector registers then hold the four sums, the loaded vectors and the taps.
//
// Only the functions marked with the target attribute use the wider instructions; this file
// is compiled with the project's flags, so nothing of it that the linker may share with
// other files (an inline function of a header) is built for a processor the caller lacks.
#include <immintrin.h>

#include "engine/NodeKernels.h"

#define AVX2_FMA __attribute__((target("avx2,fma")))
// The pieces of a kernel go into it whole: a call per block of outputs cost more than the
// block's loop around it.
#define NODE_KERNEL [[gnu::always_inline]] AVX2_FMA inline

#include "engine/NodeVector256.h"

namespace {

#if defined(__x86_64__)
using Avx2 = Vector256<AVX2_PAIR_SUMS, 4>;
#else
using Avx2 = Vector256<AVX2_PAIR_SUMS, 2>;
#endif

// destination[i] = source[i] for 4·Half <= count <= 8·Half: Half vectors from the front
// and Half ending at the last value, all loaded before any is stored.
template <int Half>
NODE_KERNEL void CopyFromBothEnds(double* destination, const double* source, int32_t count) {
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

#include "engine/NodeKernelBody.h"

AVX2_FMA void PairFilterAvx2Fma(const double* taps, int32_t pairCount, const double* v,
                                int32_t count, double* z) {
  PairFilterBody<Avx2>(taps, pairCount, v, count, z);
}

AVX2_FMA void MergeBranchesAvx2(const double* low, const double* high, int32_t count, double sigma,
                                double* merged) {
  MergeBody<Avx2>(low, high, count, sigma, merged);
}

AVX2_FMA void SplitSumsAvx2(const double* sums, double first, int32_t count, double* low,
                            double* high) {
  SplitBody<Avx2>(sums, first, count, low, high);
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
