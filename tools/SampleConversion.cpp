#include "tools/SampleConversion.h"

#include <sndfile.h>

#include <cstring>
#include <type_traits>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace {

// Calls body(width) with the channel count as a constant for one and two channels, so that
// the compiler lays the frames' samples into vectors, and as a plain count otherwise.
template <typename Body>
void ByWidth(size_t channels, Body body) {
  if (channels == 1)
    body(std::integral_constant<size_t, 1>{});
  else if (channels == 2)
    body(std::integral_constant<size_t, 2>{});
  else
    body(channels);
}

// A sample of raw little-endian data, scaled as libsndfile scales its integers.
template <typename Raw>
inline double Decode(const unsigned char* at) {
  Raw v;
  std::memcpy(&v, at, sizeof v);
  if constexpr (std::is_same_v<Raw, int16_t>)
    return v * (1.0 / 32768.0);
  else if constexpr (std::is_same_v<Raw, int32_t>)
    return v * (1.0 / 2147483648.0);
  else
    return static_cast<double>(v);
}

// Three bytes, no type of their own: put into the top of a 32-bit word and shifted back
// down with their sign.
inline double Decode24(const unsigned char* at) {
  const int32_t v =
      static_cast<int32_t>(static_cast<uint32_t>(at[0]) << 8 | static_cast<uint32_t>(at[1]) << 16 |
                           static_cast<uint32_t>(at[2]) << 24) >>
      8;
  return v * (1.0 / 8388608.0);
}

template <typename Raw>
void DecodeAll(const unsigned char* bytes, size_t channels, int64_t frames, double* const* out) {
  ByWidth(channels, [&](auto width) {
    const size_t w = width;
    for (size_t c = 0; c < w; ++c) {
      double* to = out[c];
      const unsigned char* from = bytes + c * sizeof(Raw);
      for (int64_t i = 0; i < frames; ++i)
        to[i] = Decode<Raw>(from + static_cast<size_t>(i) * w * sizeof(Raw));
    }
  });
}

// One sample's code (see RoundToCodes): y is x·fullScale + d + 0.5. The floor is taken by
// truncation on the value already held to the codes' range, where it is exact.
inline int16_t Code(double y, double fullScale, int shift, int64_t* clipped) {
  *clipped += (y >= fullScale) | (y < -fullScale);
  y = y < -fullScale ? -fullScale : y;
  y = y > fullScale - 1.0 ? fullScale - 1.0 : y;
  y = y == y ? y : 0.0;
  int32_t v = static_cast<int32_t>(y);
  v -= static_cast<double>(v) > y;
  return static_cast<int16_t>(v << shift);
}

#if defined(__x86_64__) && defined(__GNUC__)
#define KVHOST_CODES_AVX2 1
bool Avx2() {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
}

// Code() on four samples at once, the codes as four 32-bit lanes, not yet shifted;
// *clipped counts in its four 64-bit lanes. The floor is exact here: no truncation.
__attribute__((target("avx2"))) inline __m128i Codes4(__m256d y, __m256d top, __m256d bottom,
                                                      __m256d last, __m256i* clipped) {
  const __m256d beyond =
      _mm256_or_pd(_mm256_cmp_pd(y, top, _CMP_GE_OQ), _mm256_cmp_pd(y, bottom, _CMP_LT_OQ));
  *clipped = _mm256_sub_epi64(*clipped, _mm256_castpd_si256(beyond));
  // Max and min give their second operand where one is NaN: a NaN stays, for the mask that
  // turns it into 0.
  y = _mm256_min_pd(last, _mm256_max_pd(bottom, y));
  y = _mm256_and_pd(y, _mm256_cmp_pd(y, y, _CMP_EQ_OQ));
  return _mm256_cvttpd_epi32(_mm256_round_pd(y, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
}

// x·fullScale + d + 0.5, in that order, for four samples; d from `dither` when given.
__attribute__((target("avx2"))) inline __m256d Scaled(const double* x, const double* dither,
                                                      __m256d scale) {
  __m256d y = _mm256_mul_pd(_mm256_loadu_pd(x), scale);
  if (dither != nullptr) y = _mm256_add_pd(y, _mm256_loadu_pd(dither));
  return _mm256_add_pd(y, _mm256_set1_pd(0.5));
}

// The low 64 bits of a · b in each lane, from 32-bit products (AVX2 has no 64-bit one).
__attribute__((target("avx2"))) inline __m256i Times(__m256i a, uint64_t b) {
  const __m256i low = _mm256_set1_epi64x(static_cast<int64_t>(b & 0xffffffffu));
  const __m256i high = _mm256_set1_epi64x(static_cast<int64_t>(b >> 32));
  const __m256i cross =
      _mm256_add_epi64(_mm256_mul_epu32(_mm256_srli_epi64(a, 32), low), _mm256_mul_epu32(a, high));
  return _mm256_add_epi64(_mm256_mul_epu32(a, low), _mm256_slli_epi64(cross, 32));
}

// Each lane's low 32 bits as a double, exactly: put under the exponent of 2^52, which is
// then taken away.
__attribute__((target("avx2"))) inline __m256d Low32(__m256i v) {
  const __m256i magic = _mm256_set1_epi64x(0x4330000000000000);
  const __m256i bits = _mm256_or_si256(_mm256_and_si256(v, _mm256_set1_epi64x(0xffffffff)), magic);
  return _mm256_sub_pd(_mm256_castsi256_pd(bits), _mm256_castsi256_pd(magic));
}

// TpdfDither::Next four draws at a time: draw j of the stream is the mix of
// state + (j + 1) · the step, so lanes take draws j … j + 3 apart. Returns the draws made.
__attribute__((target("avx2"))) int64_t FillAvx2(uint64_t state, double* out, int64_t n) {
  __m256i z0 = _mm256_set_epi64x(static_cast<int64_t>(state + 4 * TpdfDither::kStep),
                                 static_cast<int64_t>(state + 3 * TpdfDither::kStep),
                                 static_cast<int64_t>(state + 2 * TpdfDither::kStep),
                                 static_cast<int64_t>(state + TpdfDither::kStep));
  const __m256i step = _mm256_set1_epi64x(static_cast<int64_t>(4 * TpdfDither::kStep));
  const __m256d unit = _mm256_set1_pd(1.0 / 4294967296.0), one = _mm256_set1_pd(1.0);
  int64_t j = 0;
  for (; j + 4 <= n; j += 4) {
    __m256i z = z0;
    z0 = _mm256_add_epi64(z0, step);
    z = Times(_mm256_xor_si256(z, _mm256_srli_epi64(z, 30)), 0xbf58476d1ce4e5b9ull);
    z = Times(_mm256_xor_si256(z, _mm256_srli_epi64(z, 27)), 0x94d049bb133111ebull);
    z = _mm256_xor_si256(z, _mm256_srli_epi64(z, 31));
    const __m256d sum = _mm256_add_pd(Low32(_mm256_srli_epi64(z, 32)), Low32(z));
    _mm256_storeu_pd(out + j, _mm256_sub_pd(_mm256_mul_pd(sum, unit), one));
  }
  return j;
}

// Eight codes in order, shifted; they fit 16 bits (8-bit ones, shifted, too), so the
// saturating pack keeps them.
__attribute__((target("avx2"))) inline void Store8(__m128i first, __m128i second, __m128i bits,
                                                   int16_t* at) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at),
                   _mm_packs_epi32(_mm_sll_epi32(first, bits), _mm_sll_epi32(second, bits)));
}

// RoundToCodes for one or two channels, eight samples at a time; returns the frames done,
// the rest left to the plain loop.
__attribute__((target("avx2"))) int64_t RoundToCodesAvx2(const double* const* from, size_t channels,
                                                         int64_t frames, double fullScale,
                                                         int shift, const double* dither,
                                                         int16_t* to, int64_t* clipped) {
  // Channel c's draws, frames of them (see RoundToCodes).
  auto d = [&](size_t c, int64_t i) {
    return dither != nullptr ? dither + static_cast<int64_t>(c) * frames + i : nullptr;
  };
  const __m256d scale = _mm256_set1_pd(fullScale);
  const __m256d top = _mm256_set1_pd(fullScale), bottom = _mm256_set1_pd(-fullScale);
  const __m256d last = _mm256_set1_pd(fullScale - 1.0);
  const __m128i bits = _mm_cvtsi32_si128(shift);
  __m256i count = _mm256_setzero_si256();
  int64_t i = 0;
  if (channels == 1) {
    for (; i + 8 <= frames; i += 8) {
      const __m128i a = Codes4(Scaled(from[0] + i, d(0, i), scale), top, bottom, last, &count);
      const __m128i b =
          Codes4(Scaled(from[0] + i + 4, d(0, i + 4), scale), top, bottom, last, &count);
      Store8(a, b, bits, to + i);
    }
  } else {
    for (; i + 4 <= frames; i += 4) {
      const __m256d l = Scaled(from[0] + i, d(0, i), scale);
      const __m256d r = Scaled(from[1] + i, d(1, i), scale);
      // Frames 0 and 2, then 1 and 3, each left and right; woven back in frame order.
      const __m128i even = Codes4(_mm256_unpacklo_pd(l, r), top, bottom, last, &count);
      const __m128i odd = Codes4(_mm256_unpackhi_pd(l, r), top, bottom, last, &count);
      Store8(_mm_unpacklo_epi64(even, odd), _mm_unpackhi_epi64(even, odd), bits, to + 2 * i);
    }
  }
  int64_t lanes[4];
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), count);
  *clipped += lanes[0] + lanes[1] + lanes[2] + lanes[3];
  return i;
}
#endif

}  // namespace

void DecodeFrames(const unsigned char* bytes, int32_t subtype, size_t channels, int64_t frames,
                  double* const* out) {
  switch (subtype) {
    case SF_FORMAT_PCM_16:
      return DecodeAll<int16_t>(bytes, channels, frames, out);
    case SF_FORMAT_PCM_24:
      for (size_t c = 0; c < channels; ++c)
        for (int64_t i = 0; i < frames; ++i)
          out[c][i] = Decode24(bytes + (static_cast<size_t>(i) * channels + c) * 3);
      return;
    case SF_FORMAT_PCM_32:
      return DecodeAll<int32_t>(bytes, channels, frames, out);
    case SF_FORMAT_FLOAT:
      return DecodeAll<float>(bytes, channels, frames, out);
    default:
      return DecodeAll<double>(bytes, channels, frames, out);
  }
}

void SplitFrames(const double* frames, size_t channels, int64_t count, double* const* out) {
  DecodeAll<double>(reinterpret_cast<const unsigned char*>(frames), channels, count, out);
}

void WeaveFrames(const double* const* from, size_t channels, int64_t frames, double* to) {
  ByWidth(channels, [&](auto width) {
    const size_t w = width;
    for (int64_t i = 0; i < frames; ++i)
      for (size_t c = 0; c < w; ++c) to[static_cast<size_t>(i) * w + c] = from[c][i];
  });
}

void WeaveFloats(const double* const* from, size_t channels, int64_t frames, float* to) {
  ByWidth(channels, [&](auto width) {
    const size_t w = width;
    for (int64_t i = 0; i < frames; ++i)
      for (size_t c = 0; c < w; ++c)
        to[static_cast<size_t>(i) * w + c] = static_cast<float>(from[c][i]);
  });
}

void TpdfDither::Fill(double* out, int64_t n) {
  int64_t j = 0;
#if defined(KVHOST_CODES_AVX2)
  if (Avx2()) {
    j = FillAvx2(m_state, out, n);
    m_state += static_cast<uint64_t>(j) * kStep;
  }
#endif
  for (; j < n; ++j) out[j] = Next();
}

int64_t RoundToCodes(const double* const* from, size_t channels, int64_t frames, double fullScale,
                     int shift, const double* dither, int16_t* to) {
  int64_t clipped = 0;
  int64_t i = 0;
#if defined(KVHOST_CODES_AVX2)
  if (Avx2() && channels <= 2)
    i = RoundToCodesAvx2(from, channels, frames, fullScale, shift, dither, to, &clipped);
#endif
  for (; i < frames; ++i)
    for (size_t c = 0; c < channels; ++c) {
      // x·fullScale + d + 0.5, in that order; without dither x·fullScale + 0.5, the same.
      double y = from[c][i] * fullScale;
      if (dither != nullptr) y += dither[static_cast<int64_t>(c) * frames + i];
      to[static_cast<size_t>(i) * channels + c] = Code(y + 0.5, fullScale, shift, &clipped);
    }
  return clipped;
}

int64_t CountBeyondCodes(const double* const* from, size_t channels, int64_t frames,
                         double fullScale) {
  const double top = fullScale - 0.5, bottom = -fullScale - 0.5;
  int64_t beyond = 0;
  for (size_t c = 0; c < channels; ++c)
    for (int64_t i = 0; i < frames; ++i) {
      const double code = from[c][i] * fullScale;
      beyond += (code > top) | (code < bottom);
    }
  return beyond;
}
