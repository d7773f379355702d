// Batches that fit together: what analyze -j writes into one folder, synth -j gives back,
// each recording under its own name, grouped by what the subband files record rather than
// by folders; recordings of one name kept apart by --names; the batch's JSON progress.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/NamedCases.h"
#include "tests/tools/KvhostRun.h"

namespace {

using namespace kvhost_test;

// Four recordings in two folders, two of each name, each its own signal.
std::vector<std::string> Recordings(const Folder& dir) {
  std::vector<std::string> inputs;
  for (const char* folder : {"dA", "dB"}) {
    mkdir((dir / folder).c_str(), 0755);
    for (const char* name : {"song", "talk"}) {
      inputs.push_back(dir / (std::string(folder) + "/" + name + ".wav"));
      Sound s = TestSound(48000, 2, 3000 + 700 * inputs.size());
      for (double& x : s.channels[1]) x *= static_cast<double>(inputs.size()) / 4.0;
      EXPECT_TRUE(WriteSound(inputs.back(), s));
    }
  }
  return inputs;
}

struct Naming {
  const char* name;
  const char* names;                  // analyze's --names
  const char* synthNames;             // synth's: the recorded names may need their folders
  std::vector<std::string> analyzed;  // one subband file of each recording, below bands/
  std::vector<std::string> rebuilt;   // the recordings below back/, in the order of the inputs
};

class KvhostBatchRoundTrip : public ::testing::TestWithParam<Naming> {};

// analyze -j into one folder, synth -j of that folder: every recording comes back under its
// own name, bit for bit what its own analyze and synth give, whatever order the files lie in.
TEST_P(KvhostBatchRoundTrip, SynthTakesWhatAnalyzeWroteAndGivesEachRecordingBack) {
  const Naming& c = GetParam();
  Folder dir;
  const std::vector<std::string> inputs = Recordings(dir);
  std::vector<std::string> analyze{"analyze", "-j", "3", "-o", dir / "bands/", "--names", c.names};
  analyze.insert(analyze.end(), inputs.begin(), inputs.end());
  Outcome r = Kvhost(dir.path(), analyze);
  ASSERT_EQ(r.status, 0) << Show(r);
  for (const std::string& f : c.analyzed)
    EXPECT_EQ(access((dir / ("bands/" + f)).c_str(), F_OK), 0) << f << "\n" << Show(r);
  r = Kvhost(dir.path(), {"synth", "-j", "3", dir / "bands/", "-o", dir / "back/", "--align",
                          "--names", c.synthNames});
  ASSERT_EQ(r.status, 0) << Show(r);
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 4) << Show(r);
  for (size_t i = 0; i < inputs.size(); ++i) {
    // The same recording alone: split and rebuilt with its files named out of order.
    const std::string own = dir / ("own" + std::to_string(i));
    ASSERT_EQ(Kvhost(dir.path(), {"analyze", inputs[i], "-o", own}).status, 0);
    std::vector<std::string> files = Bands(dir, "own" + std::to_string(i));
    std::reverse(files.begin(), files.end());
    r = Kvhost(dir.path(), Synth(own + ".wav", files, {"--align"}));
    ASSERT_EQ(r.status, 0) << Show(r);
    Sound in, alone, batch;
    ASSERT_TRUE(ReadSound(inputs[i], &in));
    ASSERT_TRUE(ReadSound(own + ".wav", &alone));
    ASSERT_TRUE(ReadSound(dir / ("back/" + c.rebuilt[i]), &batch)) << c.rebuilt[i];
    EXPECT_TRUE(batch.channels == alone.channels) << c.rebuilt[i];
    EXPECT_GT(SnrDb(in.channels[1], batch.channels[1], 0), 60.0) << c.rebuilt[i];
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, KvhostBatchRoundTrip,
    ::testing::Values(
        // The recorded names are dA-song…: synth needs nothing more.
        Naming{"folder",
               "folder",
               "name",
               {"dA-song.band0.wav", "dA-talk.band0.wav", "dB-song.band0.wav", "dB-talk.band0.wav"},
               {"dA-song.wav", "dA-talk.wav", "dB-song.wav", "dB-talk.wav"}},
        // The recorded names are song…: synth keeps their folders apart as analyze did.
        Naming{"path",
               "path",
               "path",
               {"dA/song.band0.wav", "dA/talk.band0.wav", "dB/song.band0.wav", "dB/talk.band0.wav"},
               {"dA/song.wav", "dA/talk.wav", "dB/song.wav", "dB/talk.wav"}}),
    testsupport::CaseName());

// -q hides the report; --progress json, asked for by name, gives one line per recording
// finished with the batch's share, the last at 1.
TEST(KvhostBatch, JsonProgressIsOneLinePerRecordingAndWorksUnderQuiet) {
  Folder dir;
  const std::vector<std::string> inputs = Recordings(dir);
  std::vector<std::string> analyze{"analyze", "-j",     "2",  "-o",         dir / "bands/",
                                   "--names", "folder", "-q", "--progress", "json"};
  analyze.insert(analyze.end(), inputs.begin(), inputs.end());
  const Outcome r = Kvhost(dir.path(), analyze);
  ASSERT_EQ(r.status, 0) << Show(r);
  EXPECT_EQ(r.out, "") << Show(r);
  std::istringstream lines(r.err);
  std::string line;
  std::vector<std::string> seen;
  while (std::getline(lines, line)) {
    EXPECT_EQ(line.rfind("{\"command\":\"analyze\",\"recording\":", 0), 0u) << line;
    EXPECT_NE(line.find("\"status\":0"), std::string::npos) << line;
    seen.push_back(line);
  }
  ASSERT_EQ(seen.size(), inputs.size()) << Show(r);
  EXPECT_NE(seen.back().find("\"finished\":4,\"total\":4,\"done\":1.0000"), std::string::npos)
      << seen.back();
  for (const std::string& input : inputs)
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(),
                            [&](const std::string& l) {
                              return l.find("\"" + input + "\"") != std::string::npos;
                            }),
              1)
        << input;
}

// An output folder inside the input folder holds what an earlier run rebuilt, never inputs:
// the same command runs again.
TEST(KvhostBatch, AnOutputFolderInsideTheInputsIsNoInput) {
  Folder dir;
  const std::vector<std::string> inputs = Recordings(dir);
  std::vector<std::string> analyze{"analyze", "-o", dir / "bands/", "--names", "folder"};
  analyze.insert(analyze.end(), inputs.begin(), inputs.end());
  ASSERT_EQ(Kvhost(dir.path(), analyze).status, 0);
  for (int run = 0; run < 2; ++run) {
    const Outcome r =
        Kvhost(dir.path(), {"synth", "-j", "2", dir / "bands", "-o", dir / "bands/back/"});
    EXPECT_EQ(r.status, 0) << "run " << run << "\n" << Show(r);
    EXPECT_EQ(Folder::In(dir / "bands/back").size(), inputs.size()) << Show(r);
  }
}

}  // namespace
