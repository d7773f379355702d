// kvhost edit, the round trip in one command, judged against the two commands it stands
// for: `analyze --format wav:double` and `synth --align` with the same gains, dither seed
// and output give the same bytes, for every layout and output format that writes the same
// bytes twice (Ogg, Opus and MP3 streams carry a fresh serial number, so they are left out).
// Pipes give the same samples, batches the same files, and the output lines up with the
// input.
#include <gtest/gtest.h>

#include "tests/support/NamedCases.h"
#include "tests/tools/KvhostRun.h"

namespace {

using namespace kvhost_test;

struct EditCase {
  const char* name;
  int rate, channels;
  int inputFormat;
  std::vector<std::string> bank, edits;  // settings options; gains, solos, dither and format
  std::string output;                    // the output's file name
};

const EditCase kEditCases[] = {
    {"pcm16_stereo_gains_dithered",
     44100,
     2,
     SF_FORMAT_WAV | SF_FORMAT_PCM_16,
     {},
     {"--gain", "1=-6", "--gain", "3=mute", "--seed", "3"},
     "out.wav"},
    {"float_mono_uniform_64E_solo",
     48000,
     1,
     SF_FORMAT_WAV | SF_FORMAT_FLOAT,
     {"-t", "uniform", "-s", "3", "-f", "64E"},
     {"--solo", "2-5", "--gain", "4=+3dB"},
     "out.wav"},
    {"flac_serial_layout_all_but_one",
     32000,
     2,
     SF_FORMAT_FLAC | SF_FORMAT_PCM_24,
     {"-l", "serial", "-b", "512", "-f", "32D"},
     {"--gain", "all=-3dB", "--gain", "0=0"},
     "out.flac"},
    {"double_to_au_by_format",
     22050,
     3,
     SF_FORMAT_WAV | SF_FORMAT_DOUBLE,
     {"-s", "2", "-b", "256", "-f", "32E"},
     {"--format", "au:pcm24", "--gain", "2=-20"},
     "out.au"},
    {"odd_deepest_stage_no_gains",
     16000,
     1,
     SF_FORMAT_WAV | SF_FORMAT_PCM_16,
     {"-s", "3", "-b", "8"},
     {"--dither", "none"},
     "out.aiff"},
};

class KvhostEdit : public ::testing::TestWithParam<EditCase> {};

TEST_P(KvhostEdit, GivesTheBytesOfAnalyzeThenSynthAligned) {
  const EditCase& c = GetParam();
  Folder d;
  // Not a whole number of blocks, so that the last block holds the end and the bank's tail.
  const Sound x = TestSound(c.rate, c.channels, 30011);
  ASSERT_TRUE(WriteSound(d / "in.wav", x, c.inputFormat));
  std::vector<std::string> edit{"edit", d / "in.wav", "-o", d / c.output};
  edit.insert(edit.end(), c.bank.begin(), c.bank.end());
  edit.insert(edit.end(), c.edits.begin(), c.edits.end());
  const Outcome edited = Kvhost(d.path(), edit);
  ASSERT_EQ(edited.status, 0) << Show(edited);

  std::vector<std::string> analyze{"analyze",  d / "in.wav", "-o", d / "bands/",
                                   "--format", "wav:double", "-q"};
  analyze.insert(analyze.end(), c.bank.begin(), c.bank.end());
  const Outcome split = Kvhost(d.path(), analyze);
  ASSERT_EQ(split.status, 0) << Show(split);
  std::vector<std::string> files;
  for (const std::string& name : Folder::In(d / "bands")) files.push_back(d / ("bands/" + name));
  std::sort(files.begin(), files.end());
  std::vector<std::string> synth = Synth(d / ("synth." + c.output), files, {"--align", "-q"});
  synth.insert(synth.end(), c.edits.begin(), c.edits.end());
  const Outcome rebuilt = Kvhost(d.path(), synth);
  ASSERT_EQ(rebuilt.status, 0) << Show(rebuilt);

  const std::string ours = Slurp(d / c.output), theirs = Slurp(d / ("synth." + c.output));
  ASSERT_FALSE(ours.empty());
  EXPECT_TRUE(ours == theirs) << "edit wrote " << ours.size() << " bytes, analyze and synth "
                              << theirs.size();
  Sound y;
  ASSERT_TRUE(ReadSound(d / c.output, &y));
  EXPECT_EQ(y.rate, c.rate);
  ASSERT_EQ(y.channels.size(), static_cast<size_t>(c.channels));
  EXPECT_EQ(y.channels[0].size(), x.channels[0].size());
}

INSTANTIATE_TEST_SUITE_P(Formats, KvhostEdit, ::testing::ValuesIn(kEditCases),
                         testsupport::CaseName());

// Without gains the output is the input, aligned: no delay left (a sample off would leave
// the noise's error at about the signal's level), nothing cut off the end.
TEST(KvhostEditAlone, WithoutGainsTheOutputLinesUpWithTheInput) {
  Folder d;
  const Sound x = TestSound(48000, 2, 20000);
  ASSERT_TRUE(WriteSound(d / "in.wav", x));
  const Outcome r = Kvhost(d.path(), {"edit", d / "in.wav", "-o", d / "out.wav", "-f", "64E"});
  ASSERT_EQ(r.status, 0) << Show(r);
  EXPECT_NE(r.out.find("the bank delay of 945 samples removed"), std::string::npos) << r.out;
  Sound y;
  ASSERT_TRUE(ReadSound(d / "out.wav", &y));
  for (size_t c = 0; c < 2; ++c) {
    ASSERT_EQ(y.channels[c].size(), x.channels[c].size());
    EXPECT_GT(SnrDb(x.channels[c], y.channels[c], 0), 45.0) << "channel " << c;
  }
}

TEST(KvhostEditAlone, APipeInAndOutGivesTheSamplesOfTheFiles) {
  Folder d;
  ASSERT_TRUE(
      WriteSound(d / "in.wav", TestSound(44100, 2, 25000), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  const Outcome files = Kvhost(
      d.path(), {"edit", d / "in.wav", "-o", d / "file.wav", "--gain", "2=mute", "--seed", "9"});
  ASSERT_EQ(files.status, 0) << Show(files);
  const Outcome pipe =
      Shell(d.path(), "cat in.wav | kvhost edit - -o - --gain 2=mute --seed 9 > pipe.wav");
  ASSERT_EQ(pipe.status, 0) << Show(pipe);
  Sound a, b;
  ASSERT_TRUE(ReadSound(d / "file.wav", &a));
  ASSERT_TRUE(ReadSound(d / "pipe.wav", &b));
  EXPECT_TRUE(a.channels == b.channels);
  EXPECT_EQ(a.channels[0].size(), 25000u);
}

TEST(KvhostEditAlone, ABatchWritesWhatEachEditWritesAndRefusesTwoOfOneName) {
  Folder d;
  mkdir((d / "a").c_str(), 0755);
  mkdir((d / "b").c_str(), 0755);
  ASSERT_TRUE(WriteSound(d / "a/one.wav", TestSound(48000, 1, 9000)));
  ASSERT_TRUE(WriteSound(d / "b/two.wav", TestSound(44100, 2, 7000)));
  const Outcome batch = Kvhost(d.path(), {"edit", "-j", "2", d / "a/one.wav", d / "b/two.wav", "-o",
                                          d / "out/", "--gain", "0=-6"});
  ASSERT_EQ(batch.status, 0) << Show(batch);
  for (const char* name : {"one", "two"}) {
    const std::string input = std::string(name) == "one" ? d / "a/one.wav" : d / "b/two.wav";
    const Outcome alone =
        Kvhost(d.path(), {"edit", input, "-o", d / (std::string(name) + ".wav"), "--gain", "0=-6"});
    ASSERT_EQ(alone.status, 0) << Show(alone);
    EXPECT_TRUE(Slurp(d / ("out/" + std::string(name) + ".wav")) ==
                Slurp(d / (std::string(name) + ".wav")))
        << name;
  }

  ASSERT_TRUE(WriteSound(d / "b/one.wav", TestSound(44100, 1, 7000)));
  const auto before = Snapshot(d.path());
  const Outcome twice =
      Kvhost(d.path(), {"edit", d / "a/one.wav", d / "b/one.wav", "-o", d / "again/"});
  EXPECT_EQ(twice.status, 1);
  EXPECT_NE(twice.err.find("a/one.wav"), std::string::npos) << twice.err;
  EXPECT_NE(twice.err.find("b/one.wav"), std::string::npos) << twice.err;
  EXPECT_EQ(twice.err.find('\n'), twice.err.size() - 1) << twice.err;
  EXPECT_TRUE(Snapshot(d.path()) == before) << "a refused batch wrote something";
}

}  // namespace
