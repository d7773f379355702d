// The per-sample work between a sound file's interleaved frames and kvhost's channels, one
// channel after another: taking the channels apart (and converting the file's own bytes),
// weaving them together, and rounding to integer codes. One pass over each chunk, with the
// common channel counts (one and two) compiled apart so that the loops run on vectors;
// the results are those of the plain per-sample loops, bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>

// The dither's generator: triangular (TPDF) values on (-1, 1) code, the sum of two uniform
// draws, from a splitmix64 stream whose one draw gives both uniforms, so that the dither
// costs a few cycles a sample. The same seed gives the same values.
class TpdfDither {
 public:
  static constexpr uint64_t kStep = 0x9e3779b97f4a7c15ull;  // the state's step per draw
  explicit TpdfDither(uint64_t seed) : m_state(seed) {}
  double Next() {
    uint64_t z = (m_state += kStep);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    return (static_cast<double>(z >> 32) + static_cast<double>(z & 0xffffffffu)) *
               (1.0 / 4294967296.0) -
           1.0;
  }
  // The next `n` draws into out[0 … n), as n calls of Next() give them, several at a time.
  void Fill(double* out, int64_t n);

 private:
  uint64_t m_state;
};

// `frames` interleaved frames of `channels` samples at `bytes`, little-endian samples of
// libsndfile's `subtype` (SF_FORMAT_PCM_16, _PCM_24, _PCM_32, _FLOAT or _DOUBLE), into
// out[c][0 … frames): integers scaled by 1/2^(bits-1), as libsndfile scales them.
void DecodeFrames(const unsigned char* bytes, int32_t subtype, size_t channels, int64_t frames,
                  double* const* out);

// The same for frames libsndfile has already converted to doubles.
void SplitFrames(const double* frames, size_t channels, int64_t count, double* const* out);

// from[c][0 … frames) woven into `frames` interleaved frames at `to`.
void WeaveFrames(const double* const* from, size_t channels, int64_t frames, double* to);
// …each sample as the nearest float.
void WeaveFloats(const double* const* from, size_t channels, int64_t frames, float* to);

// from[c][0 … frames) as interleaved integer codes of `fullScale` (2^(bits-1), 8 or 16
// bits): floor(x·fullScale + d + 0.5) with d = dither[c·frames + i] (channel after
// channel, as TpdfDither::Fill draws them) or none without it, held to -fullScale …
// fullScale - 1 (a NaN becomes code 0), shifted left by `shift` (8 for 8-bit codes, kept
// in the top byte). Returns how many samples lay beyond that range and were clipped.
int64_t RoundToCodes(const double* const* from, size_t channels, int64_t frames, double fullScale,
                     int shift, const double* dither, int16_t* to);

// How many of from[c][0 … frames) lie beyond the integer codes of `fullScale`: their
// nearest code is outside -fullScale … fullScale - 1.
int64_t CountBeyondCodes(const double* const* from, size_t channels, int64_t frames,
                         double fullScale);
