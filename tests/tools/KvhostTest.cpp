// kvhost as a user runs it: the program started with command lines, its files read back
// with libsndfile, its figures judged against what the bank's definition says (the delay
// (N-1)(2^S-1), the texts' formats), not against kvhost's own arithmetic.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/NamedCases.h"
#include "tests/tools/KvhostRun.h"

namespace {

using namespace kvhost_test;

// The SNR floors sit a few dB under what each design's bank gives this signal (about 69 dB
// for 32C, 60 to 62 for 32D and 64E, 36 to 41 for 32E, whose stop band is the shallowest):
// a routing fault (a band on the wrong pin, a block out of step) falls far below them.
struct RoundTripCase {
  const char* name;
  Bank bank;
  int channels;
  bool align;
  double minSnrDb;
  int rate = 48000;
  // Rewrite the subband files without the comment analyze leaves, as files made elsewhere
  // come: synth must then find the full-band rate from the files' own rates.
  bool plainFiles = false;
};

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, AnalyzeThenSynthGivesTheInputBackDelayedByTheBankDelay) {
  const RoundTripCase& c = GetParam();
  Folder dir;
  const size_t frames = 12000;
  const Sound input = TestSound(c.rate, c.channels, frames);
  ASSERT_TRUE(WriteSound(dir / "in.wav", input));

  std::vector<std::string> analyze{"analyze", dir / "in.wav", "-o", dir / "in"};
  for (const std::string& a : c.bank.Args()) analyze.push_back(a);
  Outcome a = Kvhost(dir.path(), analyze);
  ASSERT_EQ(a.status, 0) << Show(a);

  std::vector<std::string> synth{"synth", "-o", dir / "out.wav"};
  for (const std::string& a2 : c.bank.Args()) synth.push_back(a2);
  for (const std::string& f : c.bank.Files(dir, "in")) {
    if (c.plainFiles) {
      Sound band;
      ASSERT_TRUE(ReadSound(f, &band));
      ASSERT_TRUE(WriteSound(f, band));
    }
    synth.push_back(f);
  }
  if (c.align) synth.push_back("--align");
  Outcome s = Kvhost(dir.path(), synth);
  ASSERT_EQ(s.status, 0) << Show(s);

  Sound output;
  ASSERT_TRUE(ReadSound(dir / "out.wav", &output));
  EXPECT_EQ(output.rate, c.rate);
  ASSERT_EQ(output.channels.size(), input.channels.size());
  const size_t delay = c.align ? 0 : static_cast<size_t>(c.bank.delay());
  if (c.align) {
    EXPECT_EQ(output.channels[0].size(), frames);
  } else {
    // Whole blocks that hold the input and the bank's tail.
    const size_t blocks = (frames + static_cast<size_t>(c.bank.delay()) + c.bank.block - 1) /
                          static_cast<size_t>(c.bank.block);
    EXPECT_EQ(output.channels[0].size(), blocks * static_cast<size_t>(c.bank.block));
  }
  for (size_t ch = 0; ch < input.channels.size(); ++ch) {
    const double snr = SnrDb(input.channels[ch], output.channels[ch], delay);
    EXPECT_GE(snr, c.minSnrDb) << c.name << ", channel " << ch;
    // A sample off and the signal is lost: the delay is exactly the bank delay.
    EXPECT_LT(SnrDb(input.channels[ch], output.channels[ch], delay + 1), 10.0) << c.name;
  }
  for (const std::string& f : dir.Files())
    EXPECT_EQ(f.find(".kvhost-"), std::string::npos) << "left behind: " << f;
}

INSTANTIATE_TEST_SUITE_P(
    Banks, RoundTrip,
    ::testing::Values(
        RoundTripCase{"octave_defaults_mono", {"octave", 4, "32C", "parallel", 1024}, 1, false, 65},
        RoundTripCase{"octave_stereo", {"octave", 3, "32D", "parallel", 512}, 2, false, 57},
        RoundTripCase{"octave_files_from_elsewhere",
                      {"octave", 3, "32D", "parallel", 512},
                      1,
                      false,
                      57,
                      44100,  // only 44100 Hz gives every file's whole-Hz rate
                      true},
        RoundTripCase{"uniform_stereo_serial", {"uniform", 2, "64E", "serial", 256}, 2, false, 57},
        RoundTripCase{"octave_64_taps_aligned", {"octave", 2, "64E", "parallel", 64}, 1, true, 57},
        // 44100/16 Hz is no whole rate: the files carry 2756 Hz, the output must not.
        RoundTripCase{"uniform_44100_rounded_rates",
                      {"uniform", 4, "32E", "parallel", 1024},
                      2,
                      true,
                      33,
                      44100}),
    testsupport::CaseName());

// What synth must refuse, and how the error must name the culprit; nothing is written.
struct Refusal {
  const char* name;
  const char* expected;  // part of the error message
  void (*spoil)(const Folder& dir, std::vector<std::string>* files);
};

class SynthRefuses : public ::testing::TestWithParam<Refusal> {};

TEST_P(SynthRefuses, NamesTheFileAndLeavesNoOutput) {
  const Refusal& c = GetParam();
  Folder dir;
  const Bank bank{"octave", 4, "32C", "parallel", 1024};
  ASSERT_TRUE(WriteSound(dir / "in.wav", TestSound(48000, 1, 4000)));
  std::vector<std::string> analyze{"analyze", dir / "in.wav", "-o", dir / "in"};
  for (const std::string& a : bank.Args()) analyze.push_back(a);
  ASSERT_EQ(Kvhost(dir.path(), analyze).status, 0);
  std::vector<std::string> files = bank.Files(dir, "in");
  c.spoil(dir, &files);

  std::vector<std::string> synth{"synth", "-o", dir / "out.wav"};
  for (const std::string& a : bank.Args()) synth.push_back(a);
  for (const std::string& f : files) synth.push_back(f);
  Outcome r = Kvhost(dir.path(), synth);
  EXPECT_EQ(r.status, 1) << Show(r);
  EXPECT_NE(r.err.find(c.expected), std::string::npos) << Show(r);
  for (const std::string& f : dir.Files()) {
    EXPECT_NE(f, "out.wav");
    EXPECT_EQ(f.find(".kvhost-"), std::string::npos) << "left behind: " << f;
  }
}

// Rewrites one file with its samples changed by `change`.
template <typename Change>
void Rewrite(const std::string& path, Change change) {
  Sound s;
  ASSERT_TRUE(ReadSound(path, &s));
  change(&s);
  ASSERT_TRUE(WriteSound(path, s));
}

INSTANTIATE_TEST_SUITE_P(
    Mismatches, SynthRefuses,
    ::testing::Values(
        // Files that record their subbands are counted by what they record.
        Refusal{"one_file_too_few", "subband 4 of 5 is missing: ",
                [](const Folder&, std::vector<std::string>* f) { f->pop_back(); }},
        Refusal{"one_file_too_many", "in.band4.wav is given twice: give each subband once",
                [](const Folder&, std::vector<std::string>* f) { f->push_back(f->back()); }},
        Refusal{"one_file_too_few_without_settings",
                "expected 5 subband files for the octave tree, 4 stages (one per subband, lowest "
                "first), got 4",
                [](const Folder&, std::vector<std::string>* f) {
                  for (const std::string& file : *f) Rewrite(file, [](Sound*) {});
                  f->pop_back();
                }},
        Refusal{"wrong_rate", "in.band2.wav: sampled at 12000 Hz, expected 6000 Hz for subband 2",
                [](const Folder&, std::vector<std::string>* f) {
                  Rewrite((*f)[2], [](Sound* s) { s->rate = 12000; });
                }},
        Refusal{"unequal_lengths", "in.band3.wav: 700 frames, expected 1280",
                [](const Folder&, std::vector<std::string>* f) {
                  Rewrite((*f)[3], [](Sound* s) { s->channels[0].resize(700); });
                }},
        Refusal{"channel_count", "in.band1.wav: 2 channels, expected 1",
                [](const Folder&, std::vector<std::string>* f) {
                  Rewrite((*f)[1], [](Sound* s) { s->channels.push_back(s->channels[0]); });
                }}),
    testsupport::CaseName());

TEST(KvhostSynth, TakesAFilterThatRepeatsTheRecordedOneAndRefusesAnother) {
  Folder dir;
  const Bank split{"octave", 2, "32C", "parallel", 256};
  ASSERT_TRUE(WriteSound(dir / "in.wav", TestSound(48000, 1, 2000)));
  std::vector<std::string> analyze{"analyze", dir / "in.wav", "-o", dir / "in"};
  for (const std::string& a : split.Args()) analyze.push_back(a);
  ASSERT_EQ(Kvhost(dir.path(), analyze).status, 0);
  for (const char* filter : {"32C", "32E"}) {
    Bank rebuild = split;
    rebuild.filter = filter;
    std::vector<std::string> synth{"synth", "-o", dir / "out.wav"};
    for (const std::string& a : rebuild.Args()) synth.push_back(a);
    for (const std::string& f : split.Files(dir, "in")) synth.push_back(f);
    Outcome r = Kvhost(dir.path(), synth);
    const bool differs = std::string(filter) == "32E";
    EXPECT_EQ(r.status, differs ? 1 : 0) << filter << ": " << Show(r);
    EXPECT_EQ(
        r.err.find("in.band0.wav records --filter 32C, not 32E as given") != std::string::npos,
        differs)
        << filter << ": " << Show(r);
    std::remove((dir / "out.wav").c_str());
  }
}

TEST(KvhostAnalyze, AFileThatCannotBePutInPlaceLeavesNoneOfTheOthers) {
  Folder dir;
  ASSERT_TRUE(WriteSound(dir / "in.wav", TestSound(48000, 1, 3000)));
  // A folder where the fourth subband file should go: its rename fails after the first
  // three are in place.
  ASSERT_EQ(mkdir((dir / "in.band3.wav").c_str(), 0755), 0);
  Outcome r = Kvhost(dir.path(), {"analyze", dir / "in.wav", "-o", dir / "in"});
  EXPECT_EQ(r.status, 1) << Show(r);
  EXPECT_NE(r.err.find("in.band3.wav"), std::string::npos) << Show(r);
  std::vector<std::string> left = dir.Files();
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"in.band3.wav", "in.wav"}));
  rmdir((dir / "in.band3.wav").c_str());
}

std::string Format(const char* format, double a, double b = 0.0) {
  char text[128];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

TEST(KvhostInfo, PrintsTheTextsAndPinsOfTheDefaults) {
  Folder dir;
  Outcome r = Kvhost(dir.path(), {"info"});
  ASSERT_EQ(r.status, 0) << Show(r);
  const double fs = 48000.0;
  // The texts composed here from their formats, for 4 octave stages at 48 kHz.
  const std::string rates = Format("  %5.1f  |", fs / 16) + Format("  %5.1f  |", fs / 16) +
                            Format("  %5.1f  |", fs / 8) + Format("  %5.1f  |", fs / 4) +
                            Format("  %5.1f  [Hz]", fs / 2);
  const std::string ranges = Format("  0-%3.2f |", fs / 32000) +
                             Format(" %3.2f-%3.2f |", fs / 32000, fs / 16000) +
                             Format(" %3.2f-%3.2f |", fs / 16000, fs / 8000) +
                             Format(" %3.2f-%3.2f |", fs / 8000, fs / 4000) +
                             Format(" %3.1f-%3.1f  [kHz]", fs / 4000, fs / 2000);
  for (const std::string& expected :
       {std::string("SubbandMixer"), std::string("A/S Bank delay: 465 samples"), rates, ranges,
        std::string("32 Taps - Johnston 'C'"), std::string("Octave Spaced"),
        std::string("Parallel"), std::string("Branch[4]")})
    EXPECT_NE(r.out.find(expected), std::string::npos) << "missing '" << expected << "'\n" << r.out;
  for (const char* pin : {R"(Branch\[0\]\s+64 samples)", R"(Branch\[1\]\s+64 samples)",
                          R"(Branch\[2\]\s+128 samples)", R"(Branch\[3\]\s+256 samples)",
                          R"(Branch\[4\]\s+512 samples)", R"(Input\s+1024 samples)"})
    EXPECT_TRUE(std::regex_search(r.out, std::regex(pin))) << "missing " << pin << "\n" << r.out;
}

TEST(KvhostInfo, ShowsThePluginsWarningForABlockTheTreeCannotSplit) {
  Folder dir;
  Outcome r = Kvhost(dir.path(), {"info", "--block", "1000"});
  EXPECT_EQ(r.status, 0) << Show(r);
  EXPECT_NE(r.out.find("Bad Length of Ouput Signal!! (lenght must be multiple of 16)"),
            std::string::npos)
      << r.out;
}

TEST(Kvhost, EveryCommandHasHelpAndBadArgumentsAreRefused) {
  Folder dir;
  for (const char* command : {"demo", "synth", "analyze", "info", "response"}) {
    Outcome r = Kvhost(dir.path(), {command, "--help"});
    EXPECT_EQ(r.status, 0) << command << ": " << Show(r);
    EXPECT_NE(r.out.find("--stages"), std::string::npos) << command << ": " << r.out;
  }
  Outcome stages = Kvhost(dir.path(), {"info", "--stages", "9"});
  EXPECT_NE(stages.status, 0);
  EXPECT_NE(stages.err.find("--stages"), std::string::npos) << Show(stages);
  Outcome none = Kvhost(dir.path(), {});
  EXPECT_NE(none.status, 0) << Show(none);
  Outcome block = Kvhost(dir.path(), {"demo", "--block", "1000", "-o", dir / "demo"});
  EXPECT_EQ(block.status, 1) << Show(block);
  EXPECT_NE(block.err.find("not a multiple of 2^4 = 16"), std::string::npos) << Show(block);
}

TEST(KvhostDemo, ReportsTheDelayAsReportedAndTheSnrAndWritesItsFiles) {
  Folder dir;
  Outcome r = Kvhost(dir.path(), {"demo", "--seconds", "0.5", "-o", dir / "demo"});
  ASSERT_EQ(r.status, 0) << Show(r);
  EXPECT_NE(
      r.out.find("measured 465 samples (cross-correlation peak), reported 465 samples: equal"),
      std::string::npos)
      << r.out;
  for (const char* part :
       {"A/S Bank delay: 465 samples", "Branch[0] 64", "x real time inside Process",
        "x real time for the whole command", "(lags 0 to 5026 over the first"})
    EXPECT_NE(r.out.find(part), std::string::npos) << "missing '" << part << "'\n" << r.out;

  Sound in, out;
  ASSERT_TRUE(ReadSound(dir / "demo/input.wav", &in));
  ASSERT_TRUE(ReadSound(dir / "demo/output.wav", &out));
  EXPECT_EQ(in.channels[0].size(), 24000u);
  // The SNR printed is the one the files show.
  const double snr = SnrDb(in.channels[0], out.channels[0], 465);
  const std::string line = Format("%.1f dB", snr);
  EXPECT_NE(r.out.find("reconstruction SNR    " + line), std::string::npos)
      << "expected " << line << "\n"
      << r.out;
  for (int p = 0; p < 5; ++p) {
    Sound band;
    EXPECT_TRUE(ReadSound(dir / ("demo/subbands.band" + std::to_string(p) + ".wav"), &band));
  }
  std::remove((dir / "demo/input.wav").c_str());
  std::remove((dir / "demo/output.wav").c_str());
  for (int p = 0; p < 5; ++p)
    std::remove((dir / ("demo/subbands.band" + std::to_string(p) + ".wav")).c_str());
  rmdir((dir / "demo").c_str());
}

// Whether kvhost can draw its plot: python3 with matplotlib and numpy, the interpreter
// chosen as kvhost chooses it (Debian's own first, where python3-matplotlib installs).
bool CanPlot() {
  const std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  const std::string probe = python + " -c 'import matplotlib.pyplot, numpy' >/dev/null 2>&1";
  return std::system(probe.c_str()) == 0;
}

TEST(KvhostResponse, TheRoundTripIsFlatAndThePrototypesAreLowPass) {
  Folder dir;
  const bool plot = CanPlot();
  std::vector<std::string> args{"response", "-o", dir / "r", "--stages", "2", "--block", "256"};
  if (!plot) args.push_back("--no-plot");
  Outcome r = Kvhost(dir.path(), args);
  ASSERT_EQ(r.status, 0) << Show(r);
  // (N-1)(2^S-1) = 31·3.
  EXPECT_NE(r.out.find("bank delay: 93 samples"), std::string::npos) << r.out;
  std::ifstream csv(dir / "r.csv");
  std::string header;
  std::getline(csv, header);
  EXPECT_EQ(header,
            "frequency_hz,roundtrip_db,aliasing_db,prototype_32C_db,prototype_32D_db,"
            "prototype_32E_db,prototype_64E_db");
  std::string line;
  int rows = 0;
  double worst = 0.0, lastFrequency = -1.0;
  double dcProto[4] = {}, nyquistProto[4] = {};
  while (std::getline(csv, line)) {
    double v[7];
    ASSERT_EQ(std::sscanf(line.c_str(), "%lf,%lf,%lf,%lf,%lf,%lf,%lf", &v[0], &v[1], &v[2], &v[3],
                          &v[4], &v[5], &v[6]),
              7)
        << line;
    EXPECT_GT(v[0], lastFrequency);
    lastFrequency = v[0];
    worst = std::max(worst, std::abs(v[1]));
    for (int d = 0; d < 4; ++d) {
      if (rows == 0) dcProto[d] = v[3 + d];
      nyquistProto[d] = v[3 + d];
    }
    ++rows;
  }
  EXPECT_GT(rows, 1000);
  EXPECT_DOUBLE_EQ(lastFrequency, 24000.0);
  // A near-perfect-reconstruction bank: the round trip stays within a fraction of a dB.
  EXPECT_LT(worst, 0.1);
  for (int d = 0; d < 4; ++d) {
    EXPECT_NEAR(dcProto[d], 0.0, 0.1) << "design " << d;
    EXPECT_LT(nyquistProto[d], -30.0) << "design " << d;
  }
  // The plot, when python3 with matplotlib is there, is a PNG.
  if (!plot)
    GTEST_SKIP() << "the table is checked, the plot is not: python3 has no matplotlib "
                    "(scripts/setup.sh dev installs python3-matplotlib)";
  std::ifstream png(dir / "r.png", std::ios::binary);
  ASSERT_TRUE(png.good()) << Show(r);
  char magic[8] = {};
  png.read(magic, 8);
  EXPECT_EQ(std::string(magic + 1, 3), "PNG");
}

}  // namespace
