// kvhost's files: the settings subband files carry, the formats chosen so that nothing is
// silently lost, the count of what an integer format clips, per-band gains, and the
// warning for odd stage lengths. The oracles are the files themselves, read back with
// libsndfile, and what the same command writes in floating point.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/NamedCases.h"
#include "tests/tools/KvhostRun.h"

namespace {

using namespace kvhost_test;

std::string Decimals(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.12f", value);
  return text;
}

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST(KvhostSettings, SynthNeedsNoOptionsForFilesThatCarryTheirSettings) {
  Folder dir;
  const Bank bank{"uniform", 2, "64E", "serial", 256};
  const Sound input = TestSound(32000, 2, 5000);
  ASSERT_TRUE(WriteSound(dir / "in.wav", input));
  ASSERT_EQ(
      Kvhost(dir.path(), With({"analyze", dir / "in.wav", "-o", dir / "in"}, bank.Args())).status,
      0);
  const FileFacts facts = Facts(bank.Files(dir, "in")[0]);
  for (const char* key : {"tree=uniform", "stages=2", "filter=64E", "layout=serial", "block=256",
                          "band=all", "bands=4", "fullrate=32000", "frames=5000"})
    EXPECT_NE(facts.comment.find(key), std::string::npos) << key << " in '" << facts.comment << "'";

  const Outcome r =
      Kvhost(dir.path(), With({"synth", "-o", dir / "out.wav", "--align"}, bank.Files(dir, "in")));
  ASSERT_EQ(r.status, 0) << Show(r);
  Sound output;
  ASSERT_TRUE(ReadSound(dir / "out.wav", &output));
  EXPECT_EQ(output.rate, 32000);
  ASSERT_EQ(output.channels.size(), 2u);
  EXPECT_EQ(output.channels[0].size(), 5000u);
  for (size_t c = 0; c < 2; ++c) EXPECT_GE(SnrDb(input.channels[c], output.channels[c], 0), 57);
}

// Subband files are floating point whatever the recording; the rebuilt recording takes the
// recording's own format back.
struct FormatCase {
  const char* name;
  int input;     // the full-band recording's format
  int subbands;  // what analyze writes by default
  const char* extension;
};

class KvhostFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(KvhostFormats, SubbandsFloatAndTheRebuiltRecordingTakesTheOriginalFormat) {
  const FormatCase& c = GetParam();
  Folder dir;
  const std::string in = dir / (std::string("in.") + c.extension);
  ASSERT_TRUE(WriteSound(in, TestSound(48000, 2, 4000), c.input));
  ASSERT_EQ(Kvhost(dir.path(), {"analyze", in, "-o", dir / "in", "--stages", "2"}).status, 0);
  const std::string ext = (c.subbands & SF_FORMAT_TYPEMASK) == SF_FORMAT_AIFF ? ".aiff" : ".wav";
  std::vector<std::string> bands;
  for (int p = 0; p < 3; ++p) {
    bands.push_back(dir / ("in.band" + std::to_string(p) + ext));
    EXPECT_EQ(Facts(bands.back()).format, c.subbands) << bands.back();
  }
  const std::string out = dir / (std::string("out.") + c.extension);
  const Outcome r = Kvhost(dir.path(), With({"synth", "-o", out}, bands));
  ASSERT_EQ(r.status, 0) << Show(r);
  EXPECT_EQ(Facts(out).format, c.input);
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, KvhostFormats,
    ::testing::Values(FormatCase{"wav_pcm16", SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                                 SF_FORMAT_WAV | SF_FORMAT_FLOAT, "wav"},
                      FormatCase{"wav_double", SF_FORMAT_WAV | SF_FORMAT_DOUBLE,
                                 SF_FORMAT_WAV | SF_FORMAT_DOUBLE, "wav"},
                      // FLAC holds no floats: the subbands go to WAV.
                      FormatCase{"flac_pcm24", SF_FORMAT_FLAC | SF_FORMAT_PCM_24,
                                 SF_FORMAT_WAV | SF_FORMAT_FLOAT, "flac"},
                      FormatCase{"aiff_pcm16", SF_FORMAT_AIFF | SF_FORMAT_PCM_16,
                                 SF_FORMAT_AIFF | SF_FORMAT_FLOAT, "aiff"}),
    testsupport::CaseName());

// A square wave near 16-bit full scale: its subbands (and the Gibbs overshoot of the
// rebuilt wave) pass full scale.
Sound LoudSquare() {
  Sound s;
  s.rate = 48000;
  std::vector<double> x(9000);
  for (size_t n = 0; n < x.size(); ++n) x[n] = (n / 60) % 2 == 0 ? 0.98 : -0.98;
  s.channels.push_back(x);
  return s;
}

// Samples whose nearest 16-bit code lies beyond the format's range.
int64_t BeyondSixteenBits(const Sound& s) {
  int64_t count = 0;
  for (const auto& channel : s.channels)
    for (double v : channel)
      if (v * 32768.0 > 32767.5 || v * 32768.0 < -32768.5) ++count;
  return count;
}

// The count in "FILE: N samples beyond full scale" for `file`, or -1 when not warned.
int64_t WarnedCount(const std::string& err, const std::string& file) {
  const size_t at = err.find(file + ": ");
  if (at == std::string::npos) return -1;
  return std::atoll(err.c_str() + at + file.size() + 2);
}

TEST(KvhostClipping, ALoudSixteenBitRecordingComesBackWholeAndEveryClipIsCounted) {
  Folder dir;
  const Sound square = LoudSquare();
  ASSERT_TRUE(WriteSound(dir / "sq.wav", square, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  Sound written;
  ASSERT_TRUE(ReadSound(dir / "sq.wav", &written));
  ASSERT_EQ(Kvhost(dir.path(), {"analyze", dir / "sq.wav", "-o", dir / "sq"}).status, 0);
  std::vector<std::string> bands;
  for (int p = 0; p < 5; ++p) bands.push_back(dir / ("sq.band" + std::to_string(p) + ".wav"));

  // Float subbands keep everything: only the 16-bit output can clip, and it says how much.
  // Rounded without dither, so that the count is the oracle's to the sample.
  const Outcome r = Kvhost(
      dir.path(), With({"synth", "-o", dir / "back.wav", "--align", "--dither", "none"}, bands));
  ASSERT_EQ(r.status, 0) << Show(r);
  const Outcome f =
      Kvhost(dir.path(),
             With({"synth", "-o", dir / "float.wav", "--align", "--format", "wav:double"}, bands));
  ASSERT_EQ(f.status, 0) << Show(f);
  Sound back, exact;
  ASSERT_TRUE(ReadSound(dir / "back.wav", &back));
  ASSERT_TRUE(ReadSound(dir / "float.wav", &exact));
  EXPECT_EQ(Facts(dir / "back.wav").format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  EXPECT_GE(SnrDb(written.channels[0], back.channels[0], 0), 55.0);
  const int64_t clipped = BeyondSixteenBits(exact);
  EXPECT_EQ(WarnedCount(r.err, dir / "back.wav"), clipped > 0 ? clipped : -1) << Show(r);
  EXPECT_TRUE(f.err.empty()) << Show(f);

  // Integer subbands clip: each file warns once, with its own count.
  const Outcome i = Kvhost(dir.path(), {"analyze", dir / "sq.wav", "-o", dir / "int", "--format",
                                        "wav:pcm16", "--dither", "none"});
  ASSERT_EQ(i.status, 0) << Show(i);
  int64_t total = 0;
  for (int p = 0; p < 5; ++p) {
    Sound band;
    ASSERT_TRUE(ReadSound(bands[static_cast<size_t>(p)], &band));
    const int64_t expected = BeyondSixteenBits(band);
    const std::string name = dir / ("int.band" + std::to_string(p) + ".wav");
    EXPECT_EQ(WarnedCount(i.err, name), expected > 0 ? expected : -1) << name << "\n" << Show(i);
    total += expected;
  }
  EXPECT_GT(total, 0) << "the fixture must clip somewhere";
  EXPECT_EQ(std::count(i.err.begin(), i.err.end(), '\n'),
            std::count_if(bands.begin(), bands.end(),
                          [&](const std::string& b) {
                            Sound band;
                            ReadSound(b, &band);
                            return BeyondSixteenBits(band) > 0;
                          }))
      << Show(i);
}

TEST(KvhostGain, MuteEqualsASilentBandAndGainsScaleTheOutput) {
  Folder dir;
  ASSERT_TRUE(WriteSound(dir / "in.wav", TestSound(48000, 1, 6000)));
  ASSERT_EQ(
      Kvhost(dir.path(), {"analyze", dir / "in.wav", "-o", dir / "in", "--format", "wav:double"})
          .status,
      0);
  std::vector<std::string> bands;
  for (int p = 0; p < 5; ++p) bands.push_back(dir / ("in.band" + std::to_string(p) + ".wav"));
  const std::vector<std::string> exact{"--format", "wav:double"};
  auto run = [&](const std::string& out, std::vector<std::string> files,
                 std::vector<std::string> extra) {
    const Outcome r =
        Kvhost(dir.path(), With(With(With({"synth", "-o", dir / out}, files), exact), extra));
    EXPECT_EQ(r.status, 0) << Show(r);
    Sound s;
    EXPECT_TRUE(ReadSound(dir / out, &s));
    return s;
  };
  const Sound plain = run("plain.wav", bands, {});
  const Sound muted = run("muted.wav", bands, {"--gain", "2=mute"});
  // The oracle: the same files with band 2 silenced by hand (a file from elsewhere, so the
  // settings come as the defaults they are).
  Sound band2;
  ASSERT_TRUE(ReadSound(bands[2], &band2));
  for (auto& x : band2.channels[0]) x = 0.0;
  ASSERT_TRUE(WriteSound(dir / "silent2.wav", band2));
  std::vector<std::string> silenced = bands;
  silenced[2] = dir / "silent2.wav";
  const Sound reference = run("reference.wav", silenced, {});
  ASSERT_EQ(muted.channels[0].size(), reference.channels[0].size());
  EXPECT_TRUE(muted.channels[0] == reference.channels[0]);
  EXPECT_FALSE(muted.channels[0] == plain.channels[0]);

  // +6.0206 dB on every band is a factor of 2 on the output, the bank being linear.
  const std::string twice = Decimals(20.0 * std::log10(2.0));
  const Sound doubled = run("doubled.wav", bands,
                            {"--gain", "0=" + twice, "--gain", "1=" + twice, "--gain", "2=" + twice,
                             "--gain", "3=" + twice, "--gain", "4=" + twice});
  ASSERT_EQ(doubled.channels[0].size(), plain.channels[0].size());
  double worst = 0.0;
  for (size_t n = 0; n < plain.channels[0].size(); ++n)
    worst = std::max(worst, std::abs(doubled.channels[0][n] - 2.0 * plain.channels[0][n]));
  EXPECT_LT(worst, 1e-9);
}

struct OddCase {
  const char* name;
  int block;
  bool odd;  // block / 2^4 odd
};

class KvhostOddStages : public ::testing::TestWithParam<OddCase> {};

TEST_P(KvhostOddStages, AnalyzeSynthAndInfoWarnWhenTheDeepestStageIsOdd) {
  const OddCase& c = GetParam();
  Folder dir;
  ASSERT_TRUE(WriteSound(dir / "in.wav", TestSound(48000, 1, 3000)));
  const std::vector<std::string> bank{"--block", std::to_string(c.block)};
  const Outcome analyze =
      Kvhost(dir.path(), With({"analyze", dir / "in.wav", "-o", dir / "in"}, bank));
  std::vector<std::string> bands;
  for (int p = 0; p < 5; ++p) bands.push_back(dir / ("in.band" + std::to_string(p) + ".wav"));
  const Outcome synth =
      Kvhost(dir.path(), With({"synth", "-o", dir / "out.wav", "--align"}, bands));
  const Outcome info = Kvhost(dir.path(), With({"info"}, bank));
  for (const Outcome* r : {&analyze, &synth, &info}) {
    EXPECT_EQ(r->status, 0) << Show(*r);
    EXPECT_EQ(r->err.find("an odd number: the high branch's sign restarts at every block") !=
                  std::string::npos,
              c.odd)
        << Show(*r);
  }
  // Warned or not, the round trip holds: analysis and synthesis agree on the sign.
  Sound in, out;
  ASSERT_TRUE(ReadSound(dir / "in.wav", &in));
  ASSERT_TRUE(ReadSound(dir / "out.wav", &out));
  EXPECT_GE(SnrDb(in.channels[0], out.channels[0], 0), 60.0);
}

INSTANTIATE_TEST_SUITE_P(Blocks, KvhostOddStages,
                         ::testing::Values(OddCase{"block_48", 48, true},
                                           OddCase{"block_1008", 1008, true},
                                           OddCase{"block_1024", 1024, false}),
                         testsupport::CaseName());

TEST(KvhostInfo, PrintsThePrototypesTaps) {
  Folder dir;
  for (const auto& [filter, taps] :
       std::vector<std::pair<std::string, int>>{{"32C", 32}, {"64E", 64}}) {
    const Outcome r = Kvhost(dir.path(), {"info", "--taps", "--filter", filter});
    ASSERT_EQ(r.status, 0) << Show(r);
    std::vector<double> h;
    std::istringstream lines(r.out.substr(r.out.find("Prototype " + filter)));
    std::string line;
    std::getline(lines, line);
    EXPECT_NE(line.find(std::to_string(taps) + " taps"), std::string::npos) << line;
    int index = 0;
    double value = 0.0;
    while (std::getline(lines, line) && std::sscanf(line.c_str(), "%d %lf", &index, &value) == 2) {
      EXPECT_EQ(index, static_cast<int>(h.size()));
      h.push_back(value);
    }
    ASSERT_EQ(h.size(), static_cast<size_t>(taps)) << r.out;
    // A linear-phase half-band prototype: symmetric, unit gain at 0 Hz.
    double sum = 0.0;
    for (size_t n = 0; n < h.size(); ++n) {
      EXPECT_EQ(h[n], h[h.size() - 1 - n]) << filter << " tap " << n;
      sum += h[n];
    }
    EXPECT_NEAR(sum, 1.0, 0.02) << filter;
  }
}

TEST(Kvhost, VersionIsOneLine) {
  Folder dir;
  const Outcome r = Kvhost(dir.path(), {"--version"});
  EXPECT_EQ(r.status, 0) << Show(r);
  EXPECT_TRUE(std::regex_match(r.out, std::regex("kvhost [0-9]+\\.[0-9]+(\\.[0-9]+)?\n"))) << r.out;
}

}  // namespace
