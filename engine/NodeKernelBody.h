// The fused forms' kernels, written once over the vector width: the pair filter, the merge
// of the synthesis node and the split of the analysis node. Each instruction set's file
// (engine/NodeKernel<set>.cpp) defines a small vector type V, defines NODE_KERNEL to the
// attributes its functions need (its target, and inlining), and includes this file once;
// the form table chooses among the results. Everything here has internal linkage, so no
// function built for a wider instruction set is ever shared with another file.
//
// V provides, over `Vec` of V::kWidth doubles (W):
//   Zero, Set1, Load, Store (no alignment needed), LoadFirst/StoreFirst (lanes [0, n) of
//   a vector, n < W; the other lanes read as zero and are not written; nothing past them is
//   touched), LoadLast (lanes [W-n, W), the others zero), Pair (taps[0], taps[1] in every
//   pair of lanes), MulAdd (a·b + c, fused or rounded twice, as the form says), Add, Sub, Mul, Xor,
//   ShiftIn<n>(before, after) (the last n lanes of before, then the first W-n of after),
//   Interleave (d0 e0 d1 e1 …, W lanes each), Deinterleave (the inverse: even and odd lanes),
//   AlternatingSigns(sigma) (sigma in the even lanes, -sigma in the odd), KeepInRegister(x)
//   (holds a loaded value in a register for its next uses; may do nothing)
// and the pair filter's shape: kSums (R, the residue classes of the pairs summed apart: 1,
// 2 or 4; any width) and kBlockVectors (output vectors per block).
//
// The file that includes this one has included its intrinsics.
#pragma once

#include <cstdint>

#ifndef NODE_KERNEL
// As for an instruction set that needs no target of its own (and for this file alone).
#define NODE_KERNEL [[gnu::always_inline]] inline
#endif

namespace {

// --- the pair filter (the PairFilter contract of engine/NodeForms.h) ---
//
// Pair p = R·q + r (r = p mod R) feeds the sum S_r of its residue. Output vector i of a
// block covers z[W·i … W·i+W-1]; pair p's products for it read v[W·i - 2p …], which is
// v[W·i - 2R·q …] moved 2r lanes back: d_r = 2r / W whole vectors and s_r = 2r mod W lanes.
// So S_r,i sums, from the highest q down, the pair's taps times the vector at
// v[W·i - 2R·q - W·d_r] (on the stream's boundary, so that one load serves every residue
// of the same d_r, and every vector loaded for one output vector serves the next ones too),
// and covers z[W·i + s_r … W·i + s_r + W-1]. Then
//   z[W·i …] = ((S_0,i + Aligned_1,i) + Aligned_2,i) + Aligned_3,i,
// Aligned_r,i = S_r,i where s_r = 0, else ShiftIn<s_r>(S_r,i-1, S_r,i), with S_r,-1 (`carry`)
// the residue's sums for the first outputs, which a block leaves as its last vector's for
// the block after. Every output's sums are the same chains whatever W is, so two widths
// with the same R give the same bits.
template <class V>
inline constexpr int kVectorsBack = 2 * (V::kSums - 1) / V::kWidth;  // d_r of the last residue

template <class V>
struct Carries {
  typename V::Vec of[V::kSums];
};

// Residue r's sums of vector i placed on z[W·i …]; the carry becomes vector i's.
template <class V, int r>
NODE_KERNEL typename V::Vec Aligned(const typename V::Vec* sums, Carries<V>& carry) {
  constexpr int shift = 2 * r % V::kWidth;
  if constexpr (shift == 0) {
    return sums[r];
  } else {
    const typename V::Vec placed = V::template ShiftIn<shift>(carry.of[r], sums[r]);
    carry.of[r] = sums[r];
    return placed;
  }
}

// z[W·i …] from the residue sums of vector i and the carries, which become vector i's.
template <class V>
NODE_KERNEL typename V::Vec Combine(const typename V::Vec* sums, Carries<V>& carry) {
  typename V::Vec z = sums[0];
  if constexpr (V::kSums > 1) z = V::Add(z, Aligned<V, 1>(sums, carry));
  if constexpr (V::kSums > 2) z = V::Add(z, Aligned<V, 2>(sums, carry));
  if constexpr (V::kSums > 3) z = V::Add(z, Aligned<V, 3>(sums, carry));
  return z;
}

// Whether residue r's sum reaches an output of a vector of which Lanes are written: its
// products start s_r lanes in, so a tail shorter than that takes residue r from the carry alone.
template <class V, int Lanes>
NODE_KERNEL constexpr bool Reaches(int r) {
  return Lanes == V::kWidth || 2 * r % V::kWidth < Lanes;
}

// The multiply-adds of pairs R·q + r, r < `residues` (R but at the highest q, whose residues
// may not all be pairs), into the sums of Vectors output vectors.
template <class V, int Vectors, int Lanes>
NODE_KERNEL void Step(const double* taps, const double* v, int32_t q, int32_t residues,
                      typename V::Vec (&sums)[Vectors][V::kSums]) {
  using Vec = typename V::Vec;
  constexpr int R = V::kSums;
  constexpr int W = V::kWidth;
  constexpr int D = kVectorsBack<V>;
  // x[D + k]: the stream vector at v[W·k - 2R·q], k = -D … Vectors-1. A vector behind the
  // block is read only where a residue of this q reads it (the first of those is W/2·-k),
  // so that nothing before the lowest pair's samples is read.
  Vec x[D + Vectors];
#pragma GCC unroll 16
  for (int k = -D; k < Vectors; ++k) {
    const double* at = v - 2 * R * q + W * k;
    if (k < 0)
      x[D + k] = residues > W / 2 * -k ? V::Load(at) : V::Zero();
    else
      x[D + k] = Lanes < W ? V::LoadFirst(at, Lanes) : V::Load(at);
    // Held in a register: it serves several residues, and left to itself the compiler folds
    // it into each multiply-add as a load of its own.
    if constexpr (R > 1) V::KeepInRegister(x[D + k]);
  }
#pragma GCC unroll 4
  for (int r = R - 1; r >= 0; --r) {
    if (r >= residues || !Reaches<V, Lanes>(r)) continue;
    const Vec pair = V::Pair(taps + 2 * (R * q + r));
    const int back = 2 * r / W;
#pragma GCC unroll 16
    for (int i = 0; i < Vectors; ++i) sums[i][r] = V::MulAdd(pair, x[D + i - back], sums[i][r]);
  }
}

// Outputs z[0 … W·Vectors-1]; with Lanes < W, only z[0 … Lanes-1] of one vector (the tail
// of a call), reading nothing past v[Lanes-1].
template <class V, int Vectors, int Lanes = V::kWidth>
NODE_KERNEL void Outputs(const double* taps, int32_t pairCount, const double* v, Carries<V>& carry,
                         double* z) {
  using Vec = typename V::Vec;
  constexpr int R = V::kSums;
  constexpr int W = V::kWidth;
  Vec sums[Vectors][R];
#pragma GCC unroll 16
  for (int i = 0; i < Vectors; ++i)
#pragma GCC unroll 4
    for (int r = 0; r < R; ++r) sums[i][r] = V::Zero();
  // The bank's pair counts are multiples of R: a partial highest step, for other counts,
  // kept out of the way. Taken as likely, its loads were made ahead of the test for every
  // block, and in 32-bit mode they and the carries then went through the stack (the 512-bit
  // filter at 0.8 of its speed without).
  const int32_t whole = pairCount / R;
  if (pairCount % R != 0) [[unlikely]]
    Step<V, Vectors, Lanes>(taps, v, whole, pairCount % R, sums);
  for (int32_t q = whole - 1; q >= 0; --q) Step<V, Vectors, Lanes>(taps, v, q, R, sums);
#pragma GCC unroll 16
  for (int i = 0; i < Vectors; ++i) {
    const Vec out = Combine<V>(sums[i], carry);
    if (Lanes < W)
      V::StoreFirst(z + W * i, out, Lanes);
    else
      V::Store(z + W * i, out);
  }
}

// S_r,-1 for every residue r with s_r > 0: the upper s_r lanes, the sums of z[0 … s_r-1]
// (pair p reads v[-2p …] there), the lanes below zero. Nothing before v[-(2Q-2)] is read.
template <class V>
NODE_KERNEL Carries<V> FirstCarries(const double* taps, int32_t pairCount, const double* v) {
  constexpr int R = V::kSums;
  constexpr int W = V::kWidth;
  Carries<V> carry;
#pragma GCC unroll 4
  for (int r = 0; r < R; ++r) carry.of[r] = V::Zero();
#pragma GCC unroll 4
  for (int r = 1; r < R; ++r) {
    const int shift = 2 * r % W;
    if (shift == 0) continue;
    const int back = 2 * r / W;
    for (int32_t q = (pairCount - 1 - r) / R; R * q + r < pairCount && q >= 0; --q) {
      const int32_t p = R * q + r;
      carry.of[r] = V::MulAdd(V::Pair(taps + 2 * p),
                              V::LoadLast(v - 2 * R * q - W * (back + 1), shift), carry.of[r]);
    }
  }
  return carry;
}

template <class V>
NODE_KERNEL void PairFilterBody(const double* taps, int32_t pairCount, const double* v,
                                int32_t count, double* z) {
  constexpr int W = V::kWidth;
  constexpr int B = V::kBlockVectors;
  Carries<V> carry = FirstCarries<V>(taps, pairCount, v);
  int32_t j = 0;
  for (; j + W * B <= count; j += W * B) Outputs<V, B>(taps, pairCount, v + j, carry, z + j);
  // The rest in halving blocks, so that short calls (the deep stages of a uniform tree)
  // still keep several sums in flight.
  if constexpr (B > 4) {
    if (j + 4 * W <= count) {
      Outputs<V, 4>(taps, pairCount, v + j, carry, z + j);
      j += 4 * W;
    }
  }
  if constexpr (B > 2) {
    if (j + 2 * W <= count) {
      Outputs<V, 2>(taps, pairCount, v + j, carry, z + j);
      j += 2 * W;
    }
  }
  if constexpr (B > 1) {
    if (j + W <= count) {
      Outputs<V, 1>(taps, pairCount, v + j, carry, z + j);
      j += W;
    }
  }
  // The last 2 to W-2 outputs (count is even) on part of a vector, with the same
  // operations, so that they round as in a whole one.
  if constexpr (W >= 4) {
    if (count - j == 2) Outputs<V, 1, 2>(taps, pairCount, v + j, carry, z + j);
  }
  if constexpr (W >= 8) {
    if (count - j == 4) Outputs<V, 1, 4>(taps, pairCount, v + j, carry, z + j);
    if (count - j == 6) Outputs<V, 1, 6>(taps, pairCount, v + j, carry, z + j);
  }
}

// --- the merge (engine/NodeKernels.h, MergeBranches) ---

template <class V>
NODE_KERNEL void MergeBody(const double* low, const double* high, int32_t count, double sigma,
                           double* merged) {
  using Vec = typename V::Vec;
  constexpr int W = V::kWidth;
  const Vec signs = V::AlternatingSigns(sigma);  // lanes n even: sigma, n odd: -sigma
  int32_t n = 0;
  for (; n + W <= count; n += W) {
    // Each loaded once and held: left to itself the compiler fused the multiply into both
    // the subtraction and the addition and loaded both inputs again for the second, and with
    // the branches off the vector boundary each load crosses a cache line (merges of
    // unaligned branches ran at 0.75 to 0.85 of the speed).
    Vec l = V::Load(low + n), h = V::Load(high + n);
    V::KeepInRegister(l);
    V::KeepInRegister(h);
    const Vec s = V::Mul(signs, h);
    Vec first, second;
    V::Interleave(V::Sub(l, s), V::Add(l, s), first, second);
    V::Store(merged + 2 * n, first);
    V::Store(merged + 2 * n + W, second);
  }
  // n is a multiple of W, so the sign pattern goes on unchanged; each value is one exact
  // sign change, one subtraction or one addition, as in the vectors. At most W-1 values,
  // one by one: a loop of unknown length here was made into vector code of its own, many
  // times the size of the rest, which the short blocks ran through at every call.
#pragma GCC unroll 8
  for (int k = 0; k < W - 1; ++k, ++n) {
    if (n >= count) break;
    const double s = (n % 2 == 0 ? sigma : -sigma) * high[n];
    merged[2 * n] = low[n] - s;
    merged[2 * n + 1] = low[n] + s;
  }
}

// --- the split (engine/NodeKernels.h, SplitSums) ---

template <class V>
NODE_KERNEL void SplitBody(const double* sums, double first, int32_t count, double* low,
                           double* high) {
  using Vec = typename V::Vec;
  constexpr int W = V::kWidth;
  const Vec oddNegated = V::AlternatingSigns(0.0);  // flips the sign of the lanes m odd
  Vec before = V::Set1(first);                      // its last lane: B[m]
  int32_t m = 0;
  for (; m + W <= count; m += W) {
    // A[m], B[m+1], A[m+1], B[m+2], … from two vectors: A[m …] and B[m+1 …] in order.
    Vec a, next;
    V::Deinterleave(V::Load(sums + 2 * m), V::Load(sums + 2 * m + W), a, next);
    const Vec b = V::template ShiftIn<1>(before, next);  // B[m], B[m+1], …
    V::Store(low + m, V::Add(a, b));
    V::Store(high + m, V::Xor(V::Sub(a, b), oddNegated));
    before = next;
  }
  // At most W-1 values, one by one (as the merge's last ones).
#pragma GCC unroll 8
  for (int k = 0; k < W - 1; ++k, ++m) {
    if (m >= count) break;
    const double b = m == 0 ? first : sums[2 * m - 1];
    low[m] = sums[2 * m] + b;
    const double difference = sums[2 * m] - b;
    high[m] = m % 2 == 0 ? difference : -difference;
  }
}

}  // namespace
