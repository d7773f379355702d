// The per-sample conversions between a file's frames and kvhost's channels, held bit for
// bit against plain per-sample loops written here: every sample type and channel count
// (the vector paths of one and two channels and the plain one of three), lengths around
// the vectors' widths, and the samples where rounding is delicate (halves, negative
// fractions, the ends of the codes' range, infinities, NaN, -0).
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tools/SampleConversion.h"

namespace {

const size_t kChannels[] = {1, 2, 3};
// The 0 has every conversion called on empty buffers. An odd length such as 33 leaves one frame
// over after steps of two, four or eight frames, so leftover handling is exercised as well as the
// main loop.
const int64_t kFrames[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 33, 1000};

// Channel-major samples for `channels` × `frames`: random ones up to ±1.2 full scale with
// the delicate values of codes of `fullScale` spread among them.
std::vector<double> Samples(size_t channels, int64_t frames, double fullScale, uint32_t seed) {
  const double inf = std::numeric_limits<double>::infinity();
  const double s = fullScale;
  // Divided by `s` so that each value lands on its delicate spot once scaled back. Undithered at s
  // = 32768, (s-0.5)/s becomes 32767.5, rounds to 32768 and is clipped, while its neighbour toward
  // zero rounds to 32767 and is not. At the bottom, (-s-0.5)/s gives exactly -32768, still a valid
  // code.
  const double special[] = {0.0,
                            -0.0,
                            0.5 / s,
                            -0.5 / s,
                            -0.25 / s,
                            -0.75 / s,
                            -1.5 / s,
                            (s - 1.0) / s,
                            (s - 0.5) / s,
                            (s - 0.75) / s,
                            std::nextafter((s - 0.5) / s, 0.0),
                            1.0,
                            -1.0,
                            (-s - 0.5) / s,
                            std::nextafter((-s - 0.5) / s, 0.0),
                            -1.0 - 0.25 / s,
                            3.0,
                            -3.0,
                            inf,
                            -inf,
                            std::numeric_limits<double>::quiet_NaN(),
                            1e300,
                            -1e300,
                            std::numeric_limits<double>::denorm_min()};
  std::mt19937 engine(seed);
  std::uniform_real_distribution<double> uniform(-1.2, 1.2);
  std::vector<double> v(channels * static_cast<size_t>(frames));
  // About one sample in three is a special value. The fixed seed makes a failing case repeat with
  // the same samples.
  for (size_t i = 0; i < v.size(); ++i)
    v[i] = engine() % 3 == 0 ? special[engine() % std::size(special)] : uniform(engine);
  return v;
}

// One pointer per channel into the channel-major `v`: with 1000 frames, channel 2 starts at
// element 2000. The pointers borrow from `v`, which must outlive them and not be resized.
std::vector<const double*> Channels(const std::vector<double>& v, size_t channels, int64_t frames) {
  std::vector<const double*> p;
  for (size_t c = 0; c < channels; ++c) p.push_back(v.data() + c * static_cast<size_t>(frames));
  return p;
}

// The codes as kvhost rounded them sample by sample: floor(x·s + d + 0.5), clipped.
int64_t PlainCodes(const std::vector<const double*>& from, int64_t frames, double s, int shift,
                   TpdfDither* dither, int16_t* to) {
  int64_t clipped = 0;
  // Channels are the outer loop although the codes are written interleaved, because this order
  // fixes which draw each sample gets: sample i of channel c takes draw c·frames + i. Swapping the
  // loops would pair dithered samples with other draws than the flat array the test fills.
  for (size_t c = 0; c < from.size(); ++c)
    for (int64_t i = 0; i < frames; ++i) {
      // Drawn for every sample, clipped or NaN ones too, so the stream advances by exactly
      // channels × frames.
      const double d = dither != nullptr ? dither->Next() : 0.0;
      // Halves go up, not away from zero: without dither, scaled values of 0.5, -0.5 and -1.5 give
      // 1, 0 and -1, and -0.75 gives -1.
      double v = std::floor(from[c][i] * s + d + 0.5);
      // Both comparisons are false for a NaN, so it is neither counted nor clamped; infinities are
      // both.
      if (v > s - 1.0 || v < -s) {
        ++clipped;
        // Must come before the cast to an integer, which is undefined for a double outside the
        // integer's range, such as 1e300 or an infinity.
        v = std::clamp(v, -s, s - 1.0);
      }
      // A NaN came out as code 0: x86's conversion gives INT32_MIN, whose low 16 bits are 0.
      to[static_cast<size_t>(i) * from.size() + c] =
          std::isnan(v) ? 0 : static_cast<int16_t>(static_cast<int32_t>(v) << shift);
    }
  return clipped;
}

// The bytes of two runs of `bytes` bytes are the same; an empty run (zero frames, where a
// vector's data() may be null) is the same as any other.
bool SameBytes(const void* a, const void* b, size_t bytes) {
  // Bytes rather than values, since == would call a NaN different from itself and -0 the same as
  // 0.
  return bytes == 0 || std::memcmp(a, b, bytes) == 0;
}

std::string Case(size_t channels, int64_t frames) {
  return std::to_string(channels) + " channels, " + std::to_string(frames) + " frames";
}

// Runs the plain loop and RoundToCodes on the same samples with equally seeded dithers, then
// compares the codes, the clip counts and where each dither stream ends up.
TEST(SampleConversion, CodesAsRoundedSampleBySample) {
  struct Codes {
    double fullScale;
    // Moves the code up within its 16 bits: with full scale 128 and shift 8 the codes run from
    // -128·256 = -32768 to 127·256 = 32512, the low byte zero.
    int shift;
    bool dither;
  };
  for (const Codes k : {Codes{32768.0, 0, false}, Codes{32768.0, 0, true}, Codes{128.0, 8, false},
                        Codes{128.0, 8, true}})
    for (const size_t channels : kChannels)
      for (const int64_t frames : kFrames) {
        SCOPED_TRACE(Case(channels, frames) + ", full scale " + std::to_string(k.fullScale) +
                     (k.dither ? ", dithered" : ""));
        const std::vector<double> v = Samples(channels, frames, k.fullScale, 7);
        const std::vector<const double*> from = Channels(v, channels, frames);
        const size_t count = channels * static_cast<size_t>(frames);
        // One element more than the codes need, with the same filler in both. The comparison below
        // runs over it too, so a write past the end shows as a mismatch.
        std::vector<int16_t> want(count + 1, 0x5a5a), got(count + 1, 0x5a5a);
        TpdfDither a(99), b(99);
        const int64_t clippedWant =
            PlainCodes(from, frames, k.fullScale, k.shift, k.dither ? &a : nullptr, want.data());
        // Laid out channel after channel, as PlainCodes draws them. Without dither neither
        // generator is touched and a null pointer is passed instead.
        std::vector<double> draws(count);
        if (k.dither) b.Fill(draws.data(), static_cast<int64_t>(count));
        const int64_t clippedGot = RoundToCodes(from.data(), channels, frames, k.fullScale, k.shift,
                                                k.dither ? draws.data() : nullptr, got.data());
        EXPECT_EQ(clippedGot, clippedWant);
        for (size_t i = 0; i < got.size(); ++i)
          if (got[i] != want[i]) {
            // The code index is interleaved but `v` is channel-major, so it is converted: with 2
            // channels of 5 frames, code 7 is channel 1, frame 3, which is v[8].
            ADD_FAILURE()
                << "code " << i << " is " << got[i] << ", not " << want[i]
                << (i < count
                        ? " for " +
                              std::to_string(
                                  v[(i % channels) * static_cast<size_t>(frames) + i / channels])
                        : std::string(" past the end"));
            // Only the first wrong code of a case is reported, to keep one fault from flooding the
            // output.
            break;
          }
        // The dither's stream moved on by one draw a sample.
        EXPECT_EQ(a.Next(), b.Next());
      }
}

TEST(SampleConversion, DitherFilledAsDrawnOneByOne) {
  for (const int64_t n : kFrames) {
    // `b` starts as a copy of `a`, so both must produce the same stream from here; the seed
    // differs with each length.
    TpdfDither a(0xfeedf00dull + static_cast<uint64_t>(n)), b(a);
    std::vector<double> want(static_cast<size_t>(n) + 1, -7.0), got(want);
    for (int64_t j = 0; j < n; ++j) want[static_cast<size_t>(j)] = a.Next();
    b.Fill(got.data(), n);
    // Covers the spare last element as well, where both vectors must still hold -7.
    EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(double)), 0)
        << n << " draws";
    // Equal next draws show that Fill took exactly `n` from the stream and kept none drawn ahead.
    EXPECT_EQ(a.Next(), b.Next()) << "after " << n << " draws";
  }
}

// A sample of raw little-endian `subtype` as libsndfile reads it.
double PlainDecoded(const unsigned char* at, int subtype) {
  switch (subtype) {
    case SF_FORMAT_PCM_16: {
      // Copied with memcpy because `at` may not be aligned for the type. The host's own byte order
      // is used, so this case, like the others that copy, needs a little-endian machine.
      int16_t v;
      std::memcpy(&v, at, 2);
      return v / 32768.0;
    }
    case SF_FORMAT_PCM_24: {
      int32_t v = at[0] | at[1] << 8 | at[2] << 16;
      // Extends the sign of the 24-bit code by hand: bytes 00 00 80 make 8388608, less 16777216 is
      // -8388608, which scales to -1.0.
      if (v >= 1 << 23) v -= 1 << 24;
      return v / 8388608.0;
    }
    case SF_FORMAT_PCM_32: {
      int32_t v;
      std::memcpy(&v, at, 4);
      return v / 2147483648.0;
    }
    case SF_FORMAT_FLOAT: {
      float v;
      std::memcpy(&v, at, 4);
      return v;
    }
    default: {
      double v;
      std::memcpy(&v, at, 8);
      return v;
    }
  }
}

TEST(SampleConversion, DecodedAsLibsndfileScales) {
  struct Type {
    int subtype;
    size_t bytes;
  };
  const Type kTypes[] = {{SF_FORMAT_PCM_16, 2},
                         {SF_FORMAT_PCM_24, 3},
                         {SF_FORMAT_PCM_32, 4},
                         {SF_FORMAT_FLOAT, 4},
                         {SF_FORMAT_DOUBLE, 8}};
  // Shared by all the cases, so each one gets different bytes, and adding or reordering cases
  // changes the bytes of those after it.
  std::mt19937 engine(5);
  for (const Type t : kTypes)
    for (const size_t channels : kChannels)
      for (const int64_t frames : kFrames) {
        SCOPED_TRACE(Case(channels, frames) + ", subtype " + std::to_string(t.subtype));
        const size_t count = channels * static_cast<size_t>(frames);
        std::vector<unsigned char> bytes(count * t.bytes);
        // Random bytes, floats and doubles included (NaN payloads must come through); the
        // integers' most negative and largest codes first.
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(engine());
        // Fills samples 0 and 1, least significant byte first: for 24 bits, 00 00 80 is the lowest
        // code and ff ff 7f the highest. With fewer than two samples the second would fall outside
        // the buffer, so such cases stay random.
        for (size_t i = 0; count >= 2 && i < t.bytes; ++i) {
          const bool top = i + 1 == t.bytes;
          bytes[i] = top ? 0x80 : 0x00;
          bytes[t.bytes + i] = top ? 0x7f : 0xff;
        }
        // `got` has one guard element after each channel, so its channels lie frames + 1 apart,
        // while those of `want` lie `frames` apart.
        std::vector<double> want(count), got(count + channels, -7.0);
        std::vector<double*> out;
        for (size_t c = 0; c < channels; ++c)
          out.push_back(got.data() + c * (static_cast<size_t>(frames) + 1));
        for (size_t c = 0; c < channels; ++c)
          for (int64_t i = 0; i < frames; ++i)
            want[c * static_cast<size_t>(frames) + static_cast<size_t>(i)] = PlainDecoded(
                bytes.data() + (static_cast<size_t>(i) * channels + c) * t.bytes, t.subtype);
        DecodeFrames(bytes.data(), t.subtype, channels, frames, out.data());
        for (size_t c = 0; c < channels; ++c) {
          EXPECT_TRUE(SameBytes(out[c], want.data() + c * static_cast<size_t>(frames),
                                static_cast<size_t>(frames) * sizeof(double)))
              << "channel " << c;
          // A guard per channel catches an overrun that would otherwise be hidden by the next
          // channel's samples.
          EXPECT_EQ(out[c][frames], -7.0) << "written past channel " << c;
        }
      }
}

// Weaves channels into frames as doubles and as floats, checks both against a plain loop, then
// splits the woven doubles again.
TEST(SampleConversion, WovenAndSplitFrameByFrame) {
  for (const size_t channels : kChannels)
    for (const int64_t frames : kFrames) {
      SCOPED_TRACE(Case(channels, frames));
      const std::vector<double> v = Samples(channels, frames, 32768.0, 3);
      const std::vector<const double*> from = Channels(v, channels, frames);
      const size_t count = channels * static_cast<size_t>(frames);
      // The element past `count` is a guard, checked after the weaving.
      std::vector<double> wantDoubles(count), gotDoubles(count + 1, -7.0);
      std::vector<float> wantFloats(count), gotFloats(count + 1, -7.0f);
      for (int64_t i = 0; i < frames; ++i)
        for (size_t c = 0; c < channels; ++c) {
          wantDoubles[static_cast<size_t>(i) * channels + c] = from[c][i];
          wantFloats[static_cast<size_t>(i) * channels + c] = static_cast<float>(from[c][i]);
        }
      WeaveFrames(from.data(), channels, frames, gotDoubles.data());
      WeaveFloats(from.data(), channels, frames, gotFloats.data());
      EXPECT_TRUE(SameBytes(gotDoubles.data(), wantDoubles.data(), count * sizeof(double)));
      EXPECT_TRUE(SameBytes(gotFloats.data(), wantFloats.data(), count * sizeof(float)));
      EXPECT_EQ(gotDoubles[count], -7.0);
      EXPECT_EQ(gotFloats[count], -7.0f);
      // And apart again: the channels as they were.
      std::vector<double> back(count);
      std::vector<double*> out;
      for (size_t c = 0; c < channels; ++c)
        out.push_back(back.data() + c * static_cast<size_t>(frames));
      // Takes the woven result rather than the expected one, so the two conversions must be exact
      // inverses, down to the bits of NaN and -0. `back` has the gapless layout of `v`, which lets
      // one comparison cover all channels.
      SplitFrames(gotDoubles.data(), channels, frames, out.data());
      EXPECT_TRUE(SameBytes(back.data(), v.data(), count * sizeof(double)));
    }
}

}  // namespace
