// The pair filters of the fused node forms (the PairFilter contract of engine/NodeForms.h),
// one per instruction set. Each may only be called where IsNodeFormAvailable says its form
// runs. Within one form every output is summed by the same instructions whatever its place
// in the call, so that a stream cut into other lengths gives the same bits.
#pragma once

#include <cstdint>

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

// The fused analysis node's bands from its pair sums z[2m] = B[m], z[2m+1] = A[m], for every
// fused form (one addition, one subtraction and one exact sign change per output):
//   low[m] = A[m] + B[m],   high[m] = (-1)^m·(A[m] - B[m]),   m = 0 … count-1
void SplitSums(const double* sums, int32_t count, double* low, double* high);
