#include "tools/SampleConversion.h"

#include <sndfile.h>

#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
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

#if defined(__SSE2__)
// Code() on two samples at once; the codes come back as the low two 32-bit lanes, not yet
// shifted. *clipped counts in its two 64-bit lanes.
inline __m128i Codes2(__m128d y, __m128d top, __m128d bottom, __m128d last, __m128i* clipped) {
  const __m128d beyond = _mm_or_pd(_mm_cmpge_pd(y, top), _mm_cmplt_pd(y, bottom));
  *clipped = _mm_sub_epi64(*clipped, _mm_castpd_si128(beyond));
  // Max and min give their second operand where one is NaN: a NaN stays, for the mask that
  // turns it into 0.
  y = _mm_min_pd(last, _mm_max_pd(bottom, y));
  y = _mm_and_pd(y, _mm_cmpeq_pd(y, y));
  const __m128i v = _mm_cvttpd_epi32(y);
  // Truncation rounds a negative fraction up: one less where it did.
  const __m128d up = _mm_cmpgt_pd(_mm_cvtepi32_pd(v), y);
  return _mm_add_epi32(v, _mm_shuffle_epi32(_mm_castpd_si128(up), _MM_SHUFFLE(3, 3, 2, 0)));
}

// Four samples' codes (two pairs), shifted and stored as four 16-bit codes at `to`.
inline void StoreCodes4(__m128i low, __m128i high, int shift, int16_t* to) {
  __m128i v = _mm_unpacklo_epi64(low, high);
  v = _mm_sll_epi32(v, _mm_cvtsi32_si128(shift));
  // The codes fit 16 bits (8-bit ones, shifted, too), so the saturating pack keeps them.
  _mm_storel_epi64(reinterpret_cast<__m128i*>(to), _mm_packs_epi32(v, v));
}

// RoundToCodes without dither for one or two channels, four samples at a time; returns
// the frames done (a multiple of four samples' worth), the rest left to the plain loop.
int64_t RoundToCodesSse2(const double* const* from, size_t channels, int64_t frames,
                         double fullScale, int shift, int16_t* to, int64_t* clipped) {
  const __m128d scale = _mm_set1_pd(fullScale), half = _mm_set1_pd(0.5);
  const __m128d top = _mm_set1_pd(fullScale), bottom = _mm_set1_pd(-fullScale);
  const __m128d last = _mm_set1_pd(fullScale - 1.0);
  __m128i count = _mm_setzero_si128();
  auto y = [&](__m128d x) { return _mm_add_pd(_mm_mul_pd(x, scale), half); };
  int64_t i = 0;
  if (channels == 1) {
    for (; i + 4 <= frames; i += 4) {
      const __m128i a = Codes2(y(_mm_loadu_pd(from[0] + i)), top, bottom, last, &count);
      const __m128i b = Codes2(y(_mm_loadu_pd(from[0] + i + 2)), top, bottom, last, &count);
      StoreCodes4(a, b, shift, to + i);
    }
  } else {
    for (; i + 2 <= frames; i += 2) {
      const __m128d l = _mm_loadu_pd(from[0] + i), r = _mm_loadu_pd(from[1] + i);
      const __m128i a = Codes2(y(_mm_unpacklo_pd(l, r)), top, bottom, last, &count);
      const __m128i b = Codes2(y(_mm_unpackhi_pd(l, r)), top, bottom, last, &count);
      StoreCodes4(a, b, shift, to + 2 * i);
    }
  }
  int64_t lanes[2];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), count);
  *clipped += lanes[0] + lanes[1];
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

int64_t RoundToCodes(const double* const* from, size_t channels, int64_t frames, double fullScale,
                     int shift, TpdfDither* dither, int16_t* to) {
  int64_t clipped = 0;
  if (dither != nullptr) {
    // The draws go channel after channel, as the seed's runs have always taken them.
    for (size_t c = 0; c < channels; ++c)
      for (int64_t i = 0; i < frames; ++i)
        to[static_cast<size_t>(i) * channels + c] =
            Code(from[c][i] * fullScale + dither->Next() + 0.5, fullScale, shift, &clipped);
    return clipped;
  }
  int64_t i = 0;
#if defined(__SSE2__)
  if (channels <= 2) i = RoundToCodesSse2(from, channels, frames, fullScale, shift, to, &clipped);
#endif
  for (; i < frames; ++i)
    for (size_t c = 0; c < channels; ++c)
      to[static_cast<size_t>(i) * channels + c] =
          Code(from[c][i] * fullScale + 0.5, fullScale, shift, &clipped);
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
