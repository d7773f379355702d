// FIR filter state: filters blocks of doubles in place and carries its delay line from
// call to call, so a signal filtered in pieces equals the signal filtered at once:
//   y[k] = h[0]·x[k] + h[1]·x[k-1] + … + h[n-1]·x[k-n+1]
// Every output is summed in one fixed order whatever the call lengths, so "equals" holds
// bit for bit, not only to rounding: no transform form is prepared (fftLength stays -1 and
// the FFT regions are empty), because for the calls the bank makes it would be slower or
// barely faster while giving up that exactness.
// Every operation returns a status (dsp/Status.h). Checks run in the order given, and a
// call that fails a check writes nothing: no sample, no delay line, no caller pointer.
// No operation prints, logs, throws or locks; filtering does no heap work.
#pragma once

#include <cstdint>

#include "dsp/Status.h"

// First word of every FirState; an object that does not begin with it is refused.
inline constexpr uint32_t FIR_STATE_TAG = 0x46493133;

// In-place filtering works through a chunk work area in chunks of at most this many samples.
inline constexpr int32_t FIR_CHUNK_SAMPLES = 4096;

// One filter. The record and everything its addresses point to are one 64-byte aligned
// block from AllocateAligned, in this order: record, reversed taps, delay line, FFT set-up,
// tap spectrum, FFT scratch, FFT block, chunk work area.
struct FirState {
  uint32_t tag;            // FIR_STATE_TAG
  double* reversedTaps;    // n doubles: element i holds h[n-1-i]
  double* delayLine;       // 3n+4 doubles: 0..n-1 the n newest inputs, oldest first
  int32_t tapCount;        // n >= 1
  void* fftSetup;          // tables of the real FFT of length fftLength; null if none
  double* tapSpectrum;     // fftLength doubles: transform of h zero-padded; null if none
  int32_t fftLength;       // L, or -1 when no FFT is prepared
  int32_t delayLength;     // values FirSetDelayLine loads; always n
  double* fftBlock;        // fftLength doubles; null if none
  double* fftScratch;      // scratch area of the transform; null if none
  int32_t fftScratchSize;  // in doubles; 0 if none
  double* chunkWork;       // FIR_CHUNK_SAMPLES + 2 doubles
  int32_t ownsMemory;      // 1 for states made by FirCreate
};

// Creates a state from n taps h[0..n-1] (copied; the caller's array is not kept) and an
// optional initial delay line listed newest first (initial[0] the newest previous input,
// n values), or null for silence. On success the state is stored through `out`.
//   null out or taps → STATUS_NULL_POINTER, n <= 0 → STATUS_BAD_TAP_COUNT,
//   failed allocation, or a block beyond an int32 byte count (about 2^26 taps and more)
//   → STATUS_NO_MEMORY.
int32_t FirCreate(FirState** out, const double* taps, int32_t n, const double* initial);

// Loads the history: values[0] is the newest previous input, values[n-1] the oldest (which
// reaches no output); null values means silence. Taps are not touched.
//   null state → STATUS_NULL_POINTER, not a FirState → STATUS_WRONG_STATE.
int32_t FirSetDelayLine(FirState* state, const double* values);

// Filters `count` samples in place; see the formula above. Outputs are accumulated from
// 0.0 adding h[n-1]·x[k-n+1] first and h[0]·x[k] last.
//   null samples or state → STATUS_NULL_POINTER, count <= 0 → STATUS_BAD_COUNT,
//   not a FirState → STATUS_WRONG_STATE.
// No heap work; safe on the audio thread.
int32_t FirFilterInPlace(double* samples, int32_t count, FirState* state);

// Releases the state's block; the state's address must not be used again (the caller
// clears its own pointer).
//   null state → STATUS_NULL_POINTER, not a FirState → STATUS_WRONG_STATE.
int32_t FirFree(FirState* state);
