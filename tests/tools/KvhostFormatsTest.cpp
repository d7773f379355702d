// kvhost's files as the user left them: the format a --format or a name asks for keeps the
// sample type the user has, a stream or a set of subband files that is shorter than its
// header or settings say is told, and a damaged header is named for what it is.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/tools/KvhostRun.h"
#include "tools/SoundFormat.h"

namespace {

using namespace kvhost_test;

const int kPcm16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

// A 16-bit mono recording of `frames` frames at `rate`, split into PREFIX.band*.wav.
void Split(const Folder& dir, const std::string& prefix, int rate = 48000, int frames = 8000) {
  ASSERT_TRUE(
      WriteSound(dir / (prefix + ".wav"), TestSound(rate, 1, static_cast<size_t>(frames)), kPcm16));
  const Outcome r = Kvhost(dir.path(), {"analyze", dir / (prefix + ".wav"), "-o", dir / prefix});
  ASSERT_EQ(r.status, 0) << Show(r);
}

// Rewrites the subband file `path` with `frames` frames (cut, or padded with zeros), its
// comment kept or dropped.
void Resize(const std::string& path, size_t frames, bool keepComment = true) {
  Sound s;
  ASSERT_TRUE(ReadSound(path, &s));
  const FileFacts facts = Facts(path);
  for (auto& c : s.channels) c.resize(frames, 0.0);
  ASSERT_TRUE(WriteSound(path, s, facts.format, keepComment ? facts.comment : ""));
}

size_t FramesOf(const std::string& path) {
  Sound s;
  return ReadSound(path, &s) ? s.channels[0].size() : 0;
}

TEST(KvhostStream, AStreamCutShortWarnsAsTheFileDoesAndAWholeOneDoesNot) {
  Folder dir;
  ASSERT_TRUE(WriteSound(dir / "in.wav", TestSound(48000, 1, 4000), kPcm16));
  // 44 bytes of header and 3000 of the 4000 frames.
  Outcome r = Shell(dir.path(), "head -c 6044 in.wav | kvhost analyze - -o cut");
  EXPECT_EQ(r.status, 0) << Show(r);
  EXPECT_NE(r.err.find("standard input: the header announces 4000 frames, the stream held 3000 "
                       "(cut short?)"),
            std::string::npos)
      << Show(r);
  // Whole, and a header that says "as long as it goes" (kvhost's own on a pipe): no word.
  r = Shell(dir.path(),
            "cat in.wav | kvhost analyze - -o whole && kvhost synth -o - whole.band*.wav | "
            "kvhost analyze - -o again");
  EXPECT_EQ(r.status, 0) << Show(r);
  EXPECT_EQ(r.err.find("cut short"), std::string::npos) << Show(r);
}

struct Lengths {
  const char* name;
  int band;           // the file changed; -1: every one
  double share;       // of its frames kept (> 1: padded)
  int status;         // kvhost synth's
  const char* words;  // on standard error
};

class KvhostLengths : public ::testing::TestWithParam<Lengths> {};

// The file named is the one that differs from the others, and files trimmed alike are held
// against the length their settings record.
TEST_P(KvhostLengths, TheFileNamedIsTheOneThatDiffersAndTheSettingsSayWhatWasExpected) {
  const Lengths c = GetParam();
  Folder dir;
  Split(dir, "in");
  const std::vector<std::string> bands = Bands(dir, "in");
  for (int p = 0; p < 5; ++p)
    if (c.band < 0 || c.band == p)
      Resize(bands[static_cast<size_t>(p)],
             static_cast<size_t>(static_cast<double>(FramesOf(bands[static_cast<size_t>(p)])) *
                                 c.share));
  const Outcome r = Kvhost(dir.path(), Synth(dir / "out.wav", bands));
  EXPECT_EQ(r.status, c.status) << Show(r);
  EXPECT_NE(r.err.find(c.words), std::string::npos) << Show(r);
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << Show(r);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KvhostLengths,
    ::testing::Values(
        // 8000 frames and the bank's tail of 465: 9 blocks of 1024, 9216 samples.
        Lengths{"every_file_trimmed_to_half", -1, 0.5, 0,
                "in.band0.wav and the others: 4608 full-band samples of the 9216 their split "
                "wrote (a recording of 8000 frames and the bank's tail): trimmed?"},
        Lengths{"the_last_band_long", 4, 1.25, 1,
                "in.band4.wav: 5760 frames, expected 4608 to last as long as the other 4 files"},
        Lengths{"the_first_band_short", 0, 0.5, 1,
                "in.band0.wav: 288 frames, expected 576 to last as long as the other 4 files"}),
    [](const auto& info) { return std::string(info.param.name); });

// A --format that names a container alone keeps the recording's sample type, as the name's
// extension does; analyze's band files take the container a name or --format gives.
TEST(KvhostFormats, AContainerAloneKeepsTheSampleTypeAndANameChoosesTheBandFiles) {
  Folder dir;
  Split(dir, "in");
  const std::vector<std::string> bands = Bands(dir, "in");
  Outcome r = Kvhost(dir.path(), Synth(dir / "f.wav", bands, {"--format", "wav"}));
  ASSERT_EQ(r.status, 0) << Show(r);
  EXPECT_EQ(Facts(dir / "f.wav").format, kPcm16);
  // Raw takes the same 16-bit samples, headerless: the tail of the WAV's bytes.
  const std::vector<std::string> same{"--dither", "none", "--align"};
  std::vector<std::string> raw = same, wav = same;
  raw.insert(raw.end(), {"--format", "raw"});
  ASSERT_EQ(Kvhost(dir.path(), Synth(dir / "r.raw", bands, raw)).status, 0);
  ASSERT_EQ(Kvhost(dir.path(), Synth(dir / "w.wav", bands, wav)).status, 0);
  const std::string rawBytes = Slurp(dir / "r.raw"), wavBytes = Slurp(dir / "w.wav");
  EXPECT_EQ(rawBytes.size(), 8000u * 2);
  ASSERT_GE(wavBytes.size(), rawBytes.size());
  EXPECT_EQ(wavBytes.substr(wavBytes.size() - rawBytes.size()), rawBytes);

  // -o x.flac: FLAC band files, which synth takes back.
  r = Kvhost(dir.path(), {"analyze", dir / "in.wav", "-o", dir / "fl.flac"});
  ASSERT_EQ(r.status, 0) << Show(r);
  EXPECT_EQ(Facts(dir / "fl.band0.flac").format & SF_FORMAT_TYPEMASK, SF_FORMAT_FLAC);
  std::vector<std::string> flac;
  for (int p = 0; p < 5; ++p) flac.push_back(dir / ("fl.band" + std::to_string(p) + ".flac"));
  r = Kvhost(dir.path(), Synth(dir / "fl.wav", flac));
  EXPECT_EQ(r.status, 0) << Show(r);
  EXPECT_EQ(Facts(dir / "fl.wav").format, kPcm16);
  // A name and a --format that disagree: refused.
  r = Kvhost(dir.path(), {"analyze", dir / "in.wav", "-o", dir / "x.flac", "--format", "wav"});
  EXPECT_EQ(r.status, 1) << Show(r);
  EXPECT_NE(r.err.find("x.flac names a flac file, but --format asks for wav"), std::string::npos);

  // A recording of doubles: --format wav keeps its band files double, as the default does.
  ASSERT_TRUE(WriteSound(dir / "d.wav", TestSound(48000, 1, 4000)));
  r = Kvhost(dir.path(), {"analyze", dir / "d.wav", "-o", dir / "d", "--format", "wav"});
  ASSERT_EQ(r.status, 0) << Show(r);
  EXPECT_EQ(Facts(dir / "d.band0.wav").format, SF_FORMAT_WAV | SF_FORMAT_DOUBLE);
}

TEST(KvhostFormats, OpusAtARateItDoesNotTakeIsOneLineThatSaysWhatTo) {
  int32_t opus = 0;
  std::string why;
  if (!ParseFormat("opus", &opus, &why)) GTEST_SKIP() << "this libsndfile writes no Opus";
  Folder dir;
  Split(dir, "in", 44100);
  const Outcome r = Kvhost(dir.path(), Synth(dir / "out.opus", Bands(dir, "in")));
  EXPECT_EQ(r.status, 1) << Show(r);
  EXPECT_EQ(r.err, "kvhost synth: " + dir / "out.opus" +
                       ": Opus takes 8, 12, 16, 24 or 48 kHz, not 44100 Hz: choose another format "
                       "(flac, ogg, …) or resample first\n");
  EXPECT_EQ(Folder::In(dir.path()).size(), 6u);  // the recording and its five bands
}

// Band files that lost their settings: where several full-band rates fit their whole-Hz
// rates and one common rate is among them (48 kHz: 47999 and 48000 Hz fit), it is taken
// with a note.
TEST(KvhostFormats, FilesWithoutSettingsTakeTheOneCommonRateThatFits) {
  Folder dir;
  Split(dir, "in");
  const std::vector<std::string> bands = Bands(dir, "in");
  for (const std::string& b : bands) Resize(b, FramesOf(b), false);
  const Outcome r = Kvhost(dir.path(), Synth(dir / "out.wav", bands));
  ASSERT_EQ(r.status, 0) << Show(r);
  EXPECT_NE(r.err.find("fit every full-band rate from 47999 to 48000 Hz, of which 48000 Hz is "
                       "the one common rate: taken"),
            std::string::npos)
      << Show(r);
  Sound back;
  ASSERT_TRUE(ReadSound(dir / "out.wav", &back));
  EXPECT_EQ(back.rate, 48000);
}

// libsndfile refuses these headers as an "SF_INFO struct incomplete", or takes a rate no
// recording has: the file is named with the figure that is wrong.
TEST(KvhostRead, AnAbsurdRateInTheHeaderIsNamedAsSuch) {
  Folder dir;
  ASSERT_TRUE(WriteSound(dir / "in.wav", TestSound(48000, 1, 2000), kPcm16));
  const std::string good = Slurp(dir / "in.wav");
  for (const uint32_t rate : {0u, 4000000000u, 2147483647u}) {
    std::string bytes = good;
    for (int b = 0; b < 4; ++b) bytes[24 + b] = static_cast<char>((rate >> (8 * b)) & 0xff);
    std::FILE* f = std::fopen((dir / "bad.wav").c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    const Outcome r = Kvhost(dir.path(), {"analyze", dir / "bad.wav", "-o", dir / "bad"});
    EXPECT_EQ(r.status, 1) << Show(r);
    EXPECT_EQ(r.err.find("kvhost analyze: " + dir / "bad.wav" +
                         ": its header gives a sample rate of " + std::to_string(rate) + " Hz"),
              0u)
        << Show(r);
    EXPECT_EQ(r.err.find("SF_INFO"), std::string::npos) << Show(r);
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << Show(r);
  }
}

}  // namespace
