// The two WAV headers kvhost writes itself, each judged by the readers it is written for:
// libsndfile (the bytes and samples it reads back) and, where installed, sox (which warns
// of a format chunk it finds odd).
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/tools/KvhostRun.h"
#include "tools/WavHeader.h"

namespace {

using namespace kvhost_test;

struct Layout {
  const char* name;
  int subtype;
  int channels;
};
const Layout kLayouts[] = {{"pcm16_stereo", SF_FORMAT_PCM_16, 2},
                           {"pcm24_mono", SF_FORMAT_PCM_24, 1},
                           {"float_stereo", SF_FORMAT_FLOAT, 2},
                           {"double_mono", SF_FORMAT_DOUBLE, 1}};

// A ramp that every sample type holds exactly: multiples of 2^-8 inside ±1.
std::vector<double> Ramp(int channels, int frames) {
  std::vector<double> v(static_cast<size_t>(channels * frames));
  for (size_t i = 0; i < v.size(); ++i)
    v[i] = static_cast<double>(static_cast<int>(i % 255) - 127) / 256.0;
  return v;
}

// The samples of `ramp` as the file's own little-endian bytes of `subtype`.
std::string Encoded(const std::vector<double>& ramp, int subtype) {
  std::string out;
  for (double x : ramp) {
    if (subtype == SF_FORMAT_FLOAT) {
      const float f = static_cast<float>(x);
      out.append(reinterpret_cast<const char*>(&f), 4);
    } else if (subtype == SF_FORMAT_DOUBLE) {
      out.append(reinterpret_cast<const char*>(&x), 8);
    } else {
      const int bits = subtype == SF_FORMAT_PCM_16 ? 16 : 24;
      const int32_t code = static_cast<int32_t>(x * (1 << (bits - 1)));
      for (int b = 0; b < bits / 8; ++b) out.push_back(static_cast<char>((code >> (8 * b)) & 0xff));
    }
  }
  return out;
}

// What sox says reading `path` ("" when it is silent) in *said; false when sox is not
// installed.
bool SoxSays(const Folder& dir, const std::string& path, std::string* said) {
  if (Shell(dir.path(), "command -v sox").status != 0) return false;
  const Outcome r = Shell(dir.path(), "sox '" + path + "' -n");
  *said = r.err + (r.status == 0 ? "" : " (exit " + std::to_string(r.status) + ")");
  return true;
}

// The ids of the chunks before the samples of the WAV (RIFF or RF64) or AIFF file `bytes`,
// walked by their lengths (little-endian in the one, big-endian in the other).
std::vector<std::string> ChunksBeforeSamples(const std::string& bytes) {
  const bool aiff = bytes.compare(0, 4, "FORM") == 0;
  std::vector<std::string> ids;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const std::string id = bytes.substr(at, 4);
    if (id == "data" || id == "SSND") break;
    ids.push_back(id);
    uint32_t length = 0;
    for (int b = 0; b < 4; ++b)
      length |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 4 + b]))
                << (8 * (aiff ? 3 - b : b));
    at += 8 + length + (length & 1);
  }
  return ids;
}

bool HasPeakChunk(const std::string& bytes) {
  const std::vector<std::string> ids = ChunksBeforeSamples(bytes);
  return std::find(ids.begin(), ids.end(), "PEAK") != ids.end();
}

class StreamedHeader : public ::testing::TestWithParam<Layout> {};

// The streamed header: what a pipe reader gets, header and samples, reads back as the
// samples at their rate and type, read to the end of the stream.
TEST_P(StreamedHeader, APipeReaderReadsTheSamplesToTheEndOfTheStream) {
  const Layout l = GetParam();
  const int frames = 3000;
  const std::vector<double> ramp = Ramp(l.channels, frames);
  const std::string bytes =
      StreamedWavHeader(SF_FORMAT_WAV | l.subtype, 44100, l.channels) + Encoded(ramp, l.subtype);
  int pipes[2];
  ASSERT_EQ(pipe(pipes), 0);
  std::thread writer([&] {
    EXPECT_EQ(write(pipes[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(pipes[1]);
  });
  SF_INFO info{};
  SNDFILE* f = sf_open_fd(pipes[0], SFM_READ, &info, SF_TRUE);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  EXPECT_EQ(info.samplerate, 44100);
  EXPECT_EQ(info.channels, l.channels);
  EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, l.subtype);
  std::vector<double> back(ramp.size() + 64);
  const sf_count_t got = sf_readf_double(f, back.data(), frames + 32);
  sf_close(f);
  writer.join();
  ASSERT_EQ(got, frames);
  back.resize(ramp.size());
  EXPECT_EQ(back, ramp);

  Folder dir;
  std::string said;
  std::FILE* out = std::fopen((dir / "s.wav").c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fclose(out);
  if (SoxSays(dir, dir / "s.wav", &said)) {
    EXPECT_EQ(said, "") << l.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Types, StreamedHeader, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

struct Finished {
  const char* name;
  bool large;  // written as RF64 kept (a file past 4 GiB), else downgraded to a small RIFF
  bool peak;   // with a PEAK chunk (floats only)
  Layout layout;
};

class FinishedHeader : public ::testing::TestWithParam<Finished> {};

// The rewrite of a finished header, on both layouts libsndfile's RF64 writer leaves: the
// format chunk becomes the plain one, a PEAK chunk (stamped with the second it was
// written) padding, and libsndfile still reads the same file (RF64 or RIFF) with the same
// samples; sox reads it without a warning. The RF64 kept is made
// small here: a header of the same shape as one past 4 GiB, which the rewrite cannot
// tell apart.
TEST_P(FinishedHeader, FormatChunkBecomesThePlainOneAndTheSamplesStay) {
  const Finished c = GetParam();
  const Layout l = c.layout;
  Folder dir;
  const std::string path = dir / "f.wav";
  const int frames = 2000;
  const std::vector<double> ramp = Ramp(l.channels, frames);
  SF_INFO info{};
  info.samplerate = 48000;
  info.channels = l.channels;
  info.format = SF_FORMAT_RF64 | l.subtype;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  if (!c.large) sf_command(f, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
  // A PEAK chunk, which this writer adds only when asked, after a comment as long as
  // kvhost's subband files carry: beyond the bytes read for the format chunk.
  if (c.peak) sf_command(f, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_TRUE);
  sf_set_string(f, SF_STR_COMMENT, std::string(300, 'c').c_str());
  ASSERT_EQ(sf_writef_double(f, ramp.data(), frames), frames);
  ASSERT_EQ(sf_close(f), 0);
  const std::string before = Slurp(path);
  ASSERT_EQ(before.substr(0, 4), c.large ? "RF64" : "RIFF");
  const bool real = l.subtype == SF_FORMAT_FLOAT || l.subtype == SF_FORMAT_DOUBLE;
  ASSERT_EQ(HasPeakChunk(before), c.peak);

  RewriteFinishedWavHeader(path);
  const std::string after = Slurp(path);
  ASSERT_EQ(after.size(), before.size());
  EXPECT_FALSE(HasPeakChunk(after));
  const size_t fmt = after.find("fmt ");
  ASSERT_NE(fmt, std::string::npos);
  EXPECT_EQ(static_cast<unsigned char>(after[fmt + 4]), real ? 18 : 16);
  EXPECT_EQ(static_cast<unsigned char>(after[fmt + 8]), real ? 3 : 1);
  if (real) {
    EXPECT_EQ(after.substr(fmt + 8 + 16, 2), std::string(2, '\0'));  // cbSize 0
  }
  // Every byte from the data chunk on is where it was.
  const size_t data = before.find("data");
  EXPECT_EQ(after.find("data"), data);
  EXPECT_EQ(after.substr(data), before.substr(data));

  SF_INFO read{};
  f = sf_open(path.c_str(), SFM_READ, &read);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  EXPECT_EQ(read.format & SF_FORMAT_TYPEMASK, c.large ? SF_FORMAT_RF64 : SF_FORMAT_WAV);
  EXPECT_EQ(read.format & SF_FORMAT_SUBMASK, l.subtype);
  EXPECT_EQ(read.channels, l.channels);
  ASSERT_EQ(read.frames, frames);
  std::vector<double> back(ramp.size());
  sf_readf_double(f, back.data(), frames);
  sf_close(f);
  EXPECT_EQ(back, ramp);

  std::string said;
  if (SoxSays(dir, path, &said)) {
    EXPECT_EQ(said, "");
  }
}

// A header of neither layout (a plain WAV, another writer's) is left as it is.
TEST(FinishedHeader, APlainWavIsLeftAsItIs) {
  Folder dir;
  ASSERT_TRUE(WriteSound(dir / "p.wav", TestSound(48000, 2, 500), SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  const std::string before = Slurp(dir / "p.wav");
  RewriteFinishedWavHeader(dir / "p.wav");
  EXPECT_EQ(Slurp(dir / "p.wav"), before);
}

struct Output {
  const char* name;
  const char* format;  // --format
  const char* to;      // how the output is written: edit's -o and what follows it
};

class KvhostFloats : public ::testing::TestWithParam<Output> {};

// Floating-point files as kvhost writes them (to a file, to a pipe, to standard output
// redirected to a file): no PEAK chunk, whose timestamp would make two runs of one
// command differ and whose peaks libsndfile leaves at 0 for samples written raw; the same
// bytes from a second run; sox reads them without a word.
TEST_P(KvhostFloats, CarryNoPeakChunkAndTwoRunsWriteTheSameBytes) {
  const Output c = GetParam();
  Folder d;
  ASSERT_TRUE(
      WriteSound(d / "in.wav", TestSound(44100, 2, 5000), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  std::string bytes[2];
  for (int run = 0; run < 2; ++run) {
    const Outcome r =
        Shell(d.path(), std::string("kvhost edit in.wav --format ") + c.format + " -q -o " + c.to);
    ASSERT_EQ(r.status, 0) << Show(r);
    bytes[run] = Slurp(d / "out");
    ASSERT_FALSE(ChunksBeforeSamples(bytes[run]).empty()) << c.name;
  }
  EXPECT_FALSE(HasPeakChunk(bytes[0])) << c.name;
  EXPECT_TRUE(bytes[0] == bytes[1]) << c.name;
  std::string said;
  if (SoxSays(d, d / "out", &said)) {
    EXPECT_EQ(said, "") << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Outputs, KvhostFloats,
                         ::testing::Values(Output{"wav_float_file", "wav:float", "out"},
                                           Output{"wav_double_file", "wav:double", "out"},
                                           Output{"aiff_float_file", "aiff:float", "out"},
                                           Output{"wav_float_pipe", "wav:float", "- | cat > out"},
                                           Output{"wav_double_standard_output", "wav:double",
                                                  "- > out"}),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Layouts, FinishedHeader,
    ::testing::Values(Finished{"rf64_float_stereo", true, false, kLayouts[2]},
                      Finished{"rf64_double_mono_peak", true, true, kLayouts[3]},
                      Finished{"rf64_pcm16_stereo", true, false, kLayouts[0]},
                      Finished{"small_float_stereo_peak", false, true, kLayouts[2]},
                      Finished{"small_float_stereo", false, false, kLayouts[2]},
                      Finished{"small_pcm24_mono", false, false, kLayouts[1]}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
