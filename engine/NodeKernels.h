// The pair filters of the fused node forms (the PairFilter contract of engine/NodeForms.h),
// one per instruction set. Each may only be called where IsNodeFormAvailable says its form
// runs. Within one form every output is summed by the same instructions whatever its place
// in the call, so that a stream cut into other lengths gives the same bits.
#pragma once

#include <cstdint>

// The first element of `at` onwards on a 32-byte boundary (`at` holds doubles, so at most 3
// elements on), where the pair filters read fastest.
inline double* AlignedTo32Bytes(double* at) {
  const uintptr_t address = reinterpret_cast<uintptr_t>(at);
  return at + (32 - address % 32) % 32 / sizeof(double);
}

// A processor matches a load to the stores still in flight by the low 12 bits of their
// addresses first: a load from a buffer that lies a little past one being written, modulo
// 4096 bytes, waits as if it read what was stored. A copy or a filter whose reads and writes
// advance together keeps that distance for its whole length.
inline constexpr uintptr_t ALIAS_PERIOD_BYTES = 4096;

// The 32-byte boundary at or after `at` (on a 32-byte boundary already) that lies
// `leadBytes` past `reference` modulo ALIAS_PERIOD_BYTES, to within 32 bytes: less than
// ALIAS_PERIOD_BYTES further on. `at` needs that much room behind it.
inline double* PlacedPast(double* at, const void* reference, uintptr_t leadBytes) {
  const uintptr_t from = reinterpret_cast<uintptr_t>(at);
  const uintptr_t wanted = reinterpret_cast<uintptr_t>(reference) + leadBytes;
  return at + (wanted - from) % ALIAS_PERIOD_BYTES / 32 * 32 / sizeof(double);
}

// destination[i] = source[i] for i = 0 … count-1, without a library call (most copies here
// are a few dozen values, where the call would cost more than the copy), running up or down
// the buffers, whichever keeps the reads clear of the writes modulo ALIAS_PERIOD_BYTES. The
// ranges may not overlap.
void CopyDoubles(double* destination, const double* source, int32_t count);

void PairFilterSse2(const double* taps, int32_t pairCount, const double* v, const double* copy,
                    int32_t count, double* z);
void PairFilterAvx2Fma(const double* taps, int32_t pairCount, const double* v, const double* copy,
                       int32_t count, double* z);

// The fused synthesis node's merged stream, for every fused form (each value is one exact
// sign change, one subtraction or one addition, the same in any instruction set):
//   s = sigma·(-1)^n·high[n],  merged[2n] = low[n] - s,  merged[2n+1] = low[n] + s
// for n = 0 … count-1, written to `merged` and to `copy` alike.
void MergeBranches(const double* low, const double* high, int32_t count, double sigma,
                   double* merged, double* copy);

// The same merged stream with four-wide instructions, for the AVX2 form: the same values,
// written in whole 32-byte stores, which take half the store slots of 16-byte ones.
void MergeBranchesAvx2(const double* low, const double* high, int32_t count, double sigma,
                       double* merged, double* copy);

// The fused analysis node's bands from its pair sums z[2m] = B[m], z[2m+1] = A[m], for every
// fused form (one addition, one subtraction and one exact sign change per output):
//   low[m] = A[m] + B[m],   high[m] = (-1)^m·(A[m] - B[m]),   m = 0 … count-1
void SplitSums(const double* sums, int32_t count, double* low, double* high);
