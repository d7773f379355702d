#include "dsp/Fir.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "dsp/Aligned.h"

namespace {

constexpr int64_t kRegionAlignment = 64;

// Each region of a state's block starts on its own 64-byte boundary, so that the taps,
// the delay line and the work area never share a cache line.
constexpr int64_t RoundToRegion(int64_t bytes) {
  return (bytes + kRegionAlignment - 1) / kRegionAlignment * kRegionAlignment;
}

constexpr int64_t DoubleBytes(int64_t count) {
  return count * static_cast<int64_t>(sizeof(double));
}

// Byte offsets of the regions inside a state's block, in the block's order.
struct BlockLayout {
  int64_t reversedTaps;
  int64_t delayLine;
  int64_t chunkWork;
  int64_t total;
};

constexpr BlockLayout LayOut(int32_t tapCount) {
  const int64_t n = tapCount;
  BlockLayout layout{};
  layout.reversedTaps = RoundToRegion(static_cast<int64_t>(sizeof(FirState)));
  layout.delayLine = layout.reversedTaps + RoundToRegion(DoubleBytes(n));
  // No FFT form is prepared, so the FFT set-up, tap spectrum, FFT scratch and FFT block
  // regions that would follow the delay line are empty.
  layout.chunkWork = layout.delayLine + RoundToRegion(DoubleBytes(3 * n + 4));
  layout.total = layout.chunkWork + RoundToRegion(DoubleBytes(FIR_CHUNK_SAMPLES + 2));
  return layout;
}

// Loads the history, listed newest first by the caller, into delay line elements
// 0..n-1 oldest first.
void LoadHistory(FirState* state, const double* newestFirst) {
  const int32_t n = state->delayLength;
  double* line = state->delayLine;
  if (newestFirst == nullptr) {
    std::memset(line, 0, static_cast<std::size_t>(n) * sizeof(double));
    return;
  }
  for (int32_t i = 0; i < n; ++i) {
    line[i] = newestFirst[n - 1 - i];
  }
}

// Four consecutive outputs: output j is the forward dot product of the reversed taps
// with window[j .. j+n-1]. Each output has its own accumulator, so every sum is taken in
// the order h[n-1]·x[k-n+1] first, h[0]·x[k] last; the four sums advance side by side,
// which lets the compiler keep them in vector registers without reassociating anything.
inline void FourOutputs(const double* taps, int32_t n, const double* window, double* out) {
  double sum0 = 0.0;
  double sum1 = 0.0;
  double sum2 = 0.0;
  double sum3 = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    const double tap = taps[i];
    sum0 += tap * window[i];
    sum1 += tap * window[i + 1];
    sum2 += tap * window[i + 2];
    sum3 += tap * window[i + 3];
  }
  out[0] = sum0;
  out[1] = sum1;
  out[2] = sum2;
  out[3] = sum3;
}

inline double OneOutput(const double* taps, int32_t n, const double* window) {
  double sum = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    sum += taps[i] * window[i];
  }
  return sum;
}

// `count` consecutive outputs, output k reading window[k .. k+n-1]: groups of four, then
// the rest one at a time.
void OutputRun(const double* taps, int32_t n, const double* window, double* out, int32_t count) {
  int32_t k = 0;
  for (; k + 4 <= count; k += 4) {
    FourOutputs(taps, n, window + k, out + k);
  }
  for (; k < count; ++k) {
    out[k] = OneOutput(taps, n, window + k);
  }
}

// Direct form over one chunk of at most FIR_CHUNK_SAMPLES inputs: writes the outputs to
// the chunk work area and advances the delay line. The inputs are left as they are.
void FilterChunkDirect(const double* input, int32_t count, FirState* state) {
  const int32_t n = state->tapCount;
  const double* taps = state->reversedTaps;
  double* line = state->delayLine;
  double* out = state->chunkWork;

  // The first outputs reach back into the history. Their inputs are appended behind it,
  // so these outputs read one contiguous sequence: output k reads line[k+1 .. k+n]. The
  // count is rounded up to whole groups of four (n+2 at most, within the 2n+4 spare
  // elements), and all later outputs read the chunk itself.
  const int32_t historyReach = (n - 1 + 3) / 4 * 4;
  const int32_t fromHistory = count < historyReach ? count : historyReach;
  std::memcpy(line + n, input, static_cast<std::size_t>(fromHistory) * sizeof(double));
  OutputRun(taps, n, line + 1, out, fromHistory);
  OutputRun(taps, n, input + fromHistory - (n - 1), out + fromHistory, count - fromHistory);

  // New history: the last n values of the old history followed by the chunk.
  if (count >= n) {
    std::memcpy(line, input + count - n, static_cast<std::size_t>(n) * sizeof(double));
  } else {
    // The whole chunk was appended above.
    std::memmove(line, line + count, static_cast<std::size_t>(n) * sizeof(double));
  }
}

}  // namespace

int32_t FirCreate(FirState** out, const double* taps, int32_t n, const double* initial) {
  if (out == nullptr || taps == nullptr) {
    return STATUS_NULL_POINTER;
  }
  if (n <= 0) {
    return STATUS_BAD_TAP_COUNT;
  }
  const BlockLayout layout = LayOut(n);
  // The block's size is an int32 byte count; a tap count whose block would not fit is a
  // request no heap can meet.
  if (layout.total > INT32_MAX) {
    return STATUS_NO_MEMORY;
  }
  void* block = AllocateAligned(static_cast<int32_t>(layout.total));
  if (block == nullptr) {
    return STATUS_NO_MEMORY;
  }
  unsigned char* bytes = static_cast<unsigned char*>(block);
  FirState* state = new (block) FirState{};
  state->tag = FIR_STATE_TAG;
  state->reversedTaps = reinterpret_cast<double*>(bytes + layout.reversedTaps);
  state->delayLine = reinterpret_cast<double*>(bytes + layout.delayLine);
  state->tapCount = n;
  state->fftSetup = nullptr;
  state->tapSpectrum = nullptr;
  state->fftLength = -1;
  state->delayLength = n;
  state->fftBlock = nullptr;
  state->fftScratch = nullptr;
  state->fftScratchSize = 0;
  state->chunkWork = reinterpret_cast<double*>(bytes + layout.chunkWork);
  state->ownsMemory = 1;

  for (int32_t i = 0; i < n; ++i) {
    state->reversedTaps[i] = taps[n - 1 - i];
  }
  std::memset(state->delayLine, 0, static_cast<std::size_t>(DoubleBytes(3 * int64_t{n} + 4)));
  LoadHistory(state, initial);
  *out = state;
  return STATUS_OK;
}

int32_t FirSetDelayLine(FirState* state, const double* values) {
  if (state == nullptr) {
    return STATUS_NULL_POINTER;
  }
  if (state->tag != FIR_STATE_TAG) {
    return STATUS_WRONG_STATE;
  }
  LoadHistory(state, values);
  return STATUS_OK;
}

int32_t FirFilterInPlace(double* samples, int32_t count, FirState* state) {
  if (samples == nullptr || state == nullptr) {
    return STATUS_NULL_POINTER;
  }
  if (count <= 0) {
    return STATUS_BAD_COUNT;
  }
  if (state->tag != FIR_STATE_TAG) {
    return STATUS_WRONG_STATE;
  }
  // Every chunk is read whole before its outputs replace it, so the work area never
  // needs more than one chunk.
  for (int32_t done = 0; done < count;) {
    const int32_t left = count - done;
    const int32_t chunk = left < FIR_CHUNK_SAMPLES ? left : FIR_CHUNK_SAMPLES;
    double* chunkStart = samples + done;
    FilterChunkDirect(chunkStart, chunk, state);
    std::memcpy(chunkStart, state->chunkWork, static_cast<std::size_t>(chunk) * sizeof(double));
    done += chunk;
  }
  return STATUS_OK;
}

int32_t FirFree(FirState* state) {
  if (state == nullptr) {
    return STATUS_NULL_POINTER;
  }
  if (state->tag != FIR_STATE_TAG) {
    return STATUS_WRONG_STATE;
  }
  // States not made by FirCreate (ownsMemory 0) belong to whoever laid them out.
  if (state->ownsMemory != 0) {
    ReleaseAligned(state);
  }
  return STATUS_OK;
}
