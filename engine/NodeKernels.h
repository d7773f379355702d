// The kernels of the fused node forms: the pair filters (the PairFilter contract of
// engine/NodeForms.h), one per instruction set, and the data movement around them. Each may
// only be called where IsNodeFormAvailable says its form runs. Within one form every output
// is summed by the same instructions whatever its place in the call, so that a stream cut
// into other lengths gives the same bits.
#pragma once

#include <cstdint>

#include "engine/NodeForms.h"

// The boundary every fused node keeps its streams on, in bytes: the widest form's vector,
// where its pair filter reads fastest (NodeForm::streamAlignment is the form's own).
inline constexpr uintptr_t STREAM_BOUNDARY_BYTES = 64;
// The doubles from an address to the next such boundary, at most.
inline constexpr int32_t STREAM_BOUNDARY_ROOM = STREAM_BOUNDARY_BYTES / sizeof(double) - 1;

// The first element of `at` onwards on a STREAM_BOUNDARY_BYTES boundary (`at` holds
// doubles, so at most STREAM_BOUNDARY_ROOM elements on).
inline double* AlignedToStreamBoundary(double* at) {
  const uintptr_t address = reinterpret_cast<uintptr_t>(at);
  return at + (STREAM_BOUNDARY_BYTES - address % STREAM_BOUNDARY_BYTES) % STREAM_BOUNDARY_BYTES /
                  sizeof(double);
}

// A processor matches a load to the stores still in flight by the low 12 bits of their
// addresses first: a load from a buffer that lies a little past one being written, modulo
// 4096 bytes, may wait as if it read what was stored. The pair filter writes its outputs
// while it reads its stream ahead of them, so a node places its stream clear of its output.
inline constexpr uintptr_t ALIAS_PERIOD_BYTES = 4096;

// The stream boundary at or after `at` (on one already) that lies `leadBytes` past
// `reference` modulo ALIAS_PERIOD_BYTES, to within STREAM_BOUNDARY_BYTES: less than
// ALIAS_PERIOD_BYTES further on. `at` needs that much room behind it.
inline double* PlacedPast(double* at, const void* reference, uintptr_t leadBytes) {
  const uintptr_t from = reinterpret_cast<uintptr_t>(at);
  const uintptr_t wanted = reinterpret_cast<uintptr_t>(reference) + leadBytes;
  return at + (wanted - from) % ALIAS_PERIOD_BYTES / STREAM_BOUNDARY_BYTES * STREAM_BOUNDARY_BYTES /
                  sizeof(double);
}

// destination[i] = source[i] for i = 0 … count-1, in the engine's own loop: most copies here
// are a few dozen values, where a library call costs more than the copy, and the C
// library's copy was measured 27 times slower with its destination 8 or 16 bytes past its
// source modulo 4096 (this loop: unchanged). The destination may overlap the source only
// below it (a history moved to the front).
void CopyDoubles(double* destination, const double* source, int32_t count);

// CopyDoubles with four-wide stores, for the AVX2 form.
void CopyDoublesAvx2(double* destination, const double* source, int32_t count);

// How many sums the wide pair filters keep per output vector (NodeForm::pairSums). In
// 64-bit mode (16 registers for AVX2, 32 for AVX-512) every pair residue whose reads share
// the vector's boundary has its own, so that one load serves them all. In 32-bit mode (8
// registers of each) AVX2 keeps its two in blocks of two output vectors (four sums, the
// loaded vectors and the taps; with one sum, reading the odd pairs from a second copy of the
// stream that the merge wrote, it ran 0.96 to 1.02 as fast), and AVX-512 keeps two of its
// four residues' sums, reading on 32-byte boundaries. So no form reads a second copy of its
// stream, and the nodes keep one. The AVX-512 form's short calls keep its sums on narrower
// vectors (engine/NodeKernelAvx512.cpp): an output's sums depend on R alone, not on the width.
inline constexpr int32_t AVX2_PAIR_SUMS = 2;
#if defined(__x86_64__)
inline constexpr int32_t AVX512_PAIR_SUMS = 4;
#else
inline constexpr int32_t AVX512_PAIR_SUMS = 2;
#endif

void PairFilterSse2(const double* taps, int32_t pairCount, const double* v, int32_t count,
                    double* z);
void PairFilterAvx2Fma(const double* taps, int32_t pairCount, const double* v, int32_t count,
                       double* z);
void PairFilterAvx512(const double* taps, int32_t pairCount, const double* v, int32_t count,
                      double* z);

// The fused synthesis node's merged stream, for every fused form (each value is one exact
// sign change, one subtraction or one addition, the same in any instruction set):
//   s = sigma·(-1)^n·high[n],  merged[2n] = low[n] - s,  merged[2n+1] = low[n] + s
// for n = 0 … count-1.
void MergeBranches(const double* low, const double* high, int32_t count, double sigma,
                   double* merged);

// The same merged stream with wider instructions, for the AVX2 and AVX-512 forms: the same
// values, written in whole vector stores, which take fewer store slots.
void MergeBranchesAvx2(const double* low, const double* high, int32_t count, double sigma,
                       double* merged);
void MergeBranchesAvx512(const double* low, const double* high, int32_t count, double sigma,
                         double* merged);

// The fused analysis node's bands from its pair sums z[2m] = A[m], z[2m+1] = B[m+1] and
// `first` = B[0], for every fused form (one addition, one subtraction and one exact sign
// change per output):
//   low[m] = A[m] + B[m],   high[m] = (-1)^m·(A[m] - B[m]),   m = 0 … count-1
// The sums are read as the pair filter wrote them, so that each read takes what one store
// left (a read across two stores still in flight waits for both).
void SplitSums(const double* sums, double first, int32_t count, double* low, double* high);
// The same with wider instructions, for the AVX2 and AVX-512 forms.
void SplitSumsAvx2(const double* sums, double first, int32_t count, double* low, double* high);
void SplitSumsAvx512(const double* sums, double first, int32_t count, double* low, double* high);

// The data movement a fused form runs around its pair filter. Every form moves the same
// values; the wider forms' processors have the wider stores, which take fewer store slots
// (the AVX-512 form copies with AVX2's: its copies are a few dozen values).
struct FormMoves {
  void (*merge)(const double* low, const double* high, int32_t count, double sigma, double* merged);
  void (*copy)(double* destination, const double* source, int32_t count);
  void (*split)(const double* sums, double first, int32_t count, double* low, double* high);
};
const FormMoves& MovesOf(const NodeForm& form);

// A node of short blocks keeps each block behind the one before in memory of its own (the
// synthesis node's merged stream, the analysis node's lines), so that its history is
// already in place: for short blocks the history's moves, not the filter, were most of a
// node's work. Blocks of up to OWN_ROOM_LONGEST values get such a room of OWN_ROOM_DOUBLES
// past the history (four blocks at least between moves; a larger room gained nothing more,
// and rooms for longer blocks cost the deep stages of a uniform tree their cache).
inline constexpr int32_t OWN_ROOM_DOUBLES = 256;
inline constexpr int32_t OWN_ROOM_LONGEST = 64;

// Where the next block of `count` values starts in the room at `room` (given from its
// front), whose history (`past` values) lies `at` values in. The history moves back to the
// front when the block would not fit, or would not start on the form's boundary (`width`
// doubles, its vector) where it fills a vector (a shorter block is read in parts of a
// vector, a power of two): then 0.
inline int32_t PlaceInOwnRoom(const FormMoves& moves, double* room, int32_t at, int32_t count,
                              int32_t past, int32_t width) {
  // A mask, not a remainder: with the width known only at run time the remainder is a
  // division, on every node of every block.
  if (at + count <= OWN_ROOM_DOUBLES && ((at & (width - 1)) == 0 || count < width)) return at;
  moves.copy(room, room + at, past);
  return 0;
}
