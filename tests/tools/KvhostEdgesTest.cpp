// kvhost at the edges of a run: signals, leftovers of a killed run, targets that are not
// plain files, pipes, many recordings at once, dither, band edits and a plug-in that fails
// mid-run. Each judged from outside: the files left, their bytes as libsndfile reads them,
// the status and the words on standard error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/tools/KvhostRun.h"

namespace {

using namespace kvhost_test;

void Split(const Folder& dir, const std::string& input = "in.wav", int frames = 6000) {
  ASSERT_TRUE(WriteSound(dir / input, TestSound(48000, 1, static_cast<size_t>(frames))));
  const Outcome r = Kvhost(dir.path(), {"analyze", dir / input, "-o", dir / "in"});
  ASSERT_EQ(r.status, 0) << Show(r);
}

TEST(KvhostInterrupt, ASignalRemovesWhatTheRunMadeAndLeavesWhatWasThere) {
  const std::pair<int, std::string> endings[] = {
      {SIGINT, "interrupted"},
      {SIGTERM, "interrupted"},
      {SIGHUP, "interrupted"},
      {SIGXFSZ, "a file reached the size limit of this shell (ulimit -f): nothing written"},
      {SIGXCPU, "the run reached the CPU time limit of this shell (ulimit -t): nothing written"},
  };
  for (const auto& [signal, message] : endings) {
    Folder dir;
    ASSERT_TRUE(WriteSound(dir / "in.wav", TestSound(48000, 1, 48000)));
    ASSERT_TRUE(WriteSound(dir / "old.band0.wav", TestSound(48000, 1, 10)));  // there before
    const auto before = Snapshot(dir.path());
    // A stream that stops half way and stays open: the run waits with its files half done.
    const std::string fifo = dir / "feed";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string pidFile = dir / "pid";
    std::thread run([&] {
      // The program itself, not the shell's function, so that $! is its process.
      Shell(dir.path(), "(head -c 100000 in.wav; sleep 5) > feed & '" + BinDirectory() +
                            "kvhost' analyze - -o new/old < feed 2> err & echo $! > pid; wait $!; "
                            "echo $? > status");
    });
    // The split's temporaries appear once the stream has started.
    bool started = false;
    for (int i = 0; i < 400 && !started; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      for (const std::string& f : Folder::In(dir / "new"))
        started = started || f.find(".kvhost-") != std::string::npos;
    }
    EXPECT_TRUE(started);
    const pid_t pid = static_cast<pid_t>(std::atoi(Slurp(pidFile).c_str()));
    ASSERT_GT(pid, 0);
    kill(pid, signal);
    run.join();
    // The sleeping writer is the shell's child; it ends with the pipe.
    EXPECT_EQ(std::atoi(Slurp(dir / "status").c_str()), 128 + signal);
    EXPECT_EQ(Slurp(dir / "err"), "kvhost analyze: " + message + "\n");
    for (const char* scratch : {"feed", "pid", "err", "status"})
      std::remove((dir / scratch).c_str());
    const auto after = Snapshot(dir.path());
    std::string extra;
    for (const auto& [name, what] : after)
      if (before.count(name) == 0 || before.at(name) != what) extra += " " + name;
    for (const auto& [name, what] : before)
      if (after.count(name) == 0) extra += " -" + name;
    EXPECT_TRUE(after == before) << "signal " << signal << ": the folder changed:" << extra;
  }
}

TEST(KvhostInterrupt, ALaterRunRemovesOnlyTheTemporariesThatNoLiveRunHolds) {
  Folder dir;
  Split(dir);
  // A run killed outright leaves its temporary, which nobody holds; a live run holds a
  // lock on its own, whatever its process id says here: one made in another PID
  // namespace carries an id that is gone (or another process's) in this one.
  const pid_t gone = [] {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
  }();
  const std::string stale = dir / (".out.wav.kvhost-" + std::to_string(getpid()) + "-abcdef.wav");
  const std::string live = dir / (".out.wav.kvhost-" + std::to_string(gone) + "-abcdef.wav");
  const std::string leftover = dir / ".out.wav.kvhost-Qx81aZ.wav";
  std::ofstream(stale) << "half a file";
  std::ofstream(leftover) << "half a file";
  std::ofstream(live) << "being written";
  const int held = open(live.c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  const Outcome r = Kvhost(dir.path(), Synth(dir / "out.wav", Bands(dir, "in")));
  close(held);
  ASSERT_EQ(r.status, 0) << Show(r);
  EXPECT_NE(access(stale.c_str(), F_OK), 0) << "an unheld temporary stayed";
  EXPECT_NE(access(leftover.c_str(), F_OK), 0) << "an unheld temporary stayed";
  EXPECT_EQ(access(live.c_str(), F_OK), 0) << "a live run's temporary went";
}

TEST(KvhostTargets, DevicesAndFifosAreWrittenInPlaceAndLinksAreFollowed) {
  Folder dir;
  Split(dir);
  // /dev/null stays the device.
  Outcome r = Kvhost(dir.path(), Synth("/dev/null", Bands(dir, "in")));
  EXPECT_EQ(r.status, 0) << Show(r);
  struct stat st {};
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  // A FIFO stays a FIFO, and what comes through it is the stream libsndfile reads.
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::thread reader([&] { Shell(dir.path(), "cat fifo > through.wav"); });
  r = Kvhost(dir.path(), Synth(dir / "fifo", Bands(dir, "in"), {"--format", "wav:float"}));
  reader.join();
  EXPECT_EQ(r.status, 0) << Show(r);
  ASSERT_EQ(lstat((dir / "fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  Sound through, file;
  ASSERT_TRUE(ReadSound(dir / "through.wav", &through));
  r = Kvhost(dir.path(), Synth(dir / "file.wav", Bands(dir, "in"), {"--format", "wav:float"}));
  ASSERT_TRUE(ReadSound(dir / "file.wav", &file));
  EXPECT_TRUE(through.channels == file.channels);
  // A link stays a link; the file it points to takes the output.
  ASSERT_EQ(mkdir((dir / "real").c_str(), 0755), 0);
  std::ofstream(dir / "real/target.wav") << "old";
  ASSERT_EQ(symlink("real/target.wav", (dir / "link.wav").c_str()), 0);
  r = Kvhost(dir.path(), Synth(dir / "link.wav", Bands(dir, "in"), {"--format", "wav:float"}));
  EXPECT_EQ(r.status, 0) << Show(r);
  ASSERT_EQ(lstat((dir / "link.wav").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  Sound linked;
  ASSERT_TRUE(ReadSound(dir / "real/target.wav", &linked));
  EXPECT_TRUE(linked.channels == file.channels);
  for (const std::string& f : Folder::In(dir / "real"))
    EXPECT_EQ(f.find(".kvhost-"), std::string::npos) << "left behind: " << f;
}

TEST(KvhostPipes, AStreamSplitsAsItsFileDoesAndSynthStreamsAWav) {
  Folder dir;
  Split(dir);
  // Through a pipe, where no length is known until the end.
  Outcome r = Shell(dir.path(), "cat in.wav | kvhost analyze - -o piped");
  ASSERT_EQ(r.status, 0) << Show(r);
  for (int p = 0; p < 5; ++p) {
    Sound a, b;
    ASSERT_TRUE(ReadSound(Bands(dir, "in")[static_cast<size_t>(p)], &a));
    ASSERT_TRUE(ReadSound(Bands(dir, "piped")[static_cast<size_t>(p)], &b));
    EXPECT_TRUE(a.channels == b.channels) << "subband " << p;
  }
  // The piped split's settings carry the length found at the end: --align gives it back.
  r = Kvhost(dir.path(), Synth(dir / "back.wav", Bands(dir, "piped"), {"--align"}));
  ASSERT_EQ(r.status, 0) << Show(r);
  Sound back;
  ASSERT_TRUE(ReadSound(dir / "back.wav", &back));
  EXPECT_EQ(back.channels[0].size(), 6000u);
  // synth -o - writes a WAV stream, its report on standard error.
  r = Shell(dir.path(), "kvhost synth in.band*.wav -o - --format wav:float | cat > streamed.wav");
  ASSERT_EQ(r.status, 0) << Show(r);
  EXPECT_NE(r.err.find("standard output: "), std::string::npos) << Show(r);
  Sound streamed, file;
  ASSERT_TRUE(ReadSound(dir / "streamed.wav", &streamed));
  ASSERT_EQ(Kvhost(dir.path(), Synth(dir / "file.wav", Bands(dir, "in"), {"--format", "wav:float"}))
                .status,
            0);
  ASSERT_TRUE(ReadSound(dir / "file.wav", &file));
  EXPECT_TRUE(streamed.channels == file.channels);
  // A reader that stops early ends the run as SIGPIPE does (a recording long enough to fill
  // the pipe first), with nothing left behind.
  ASSERT_TRUE(WriteSound(dir / "long.wav", TestSound(48000, 2, 480000)));
  ASSERT_EQ(Kvhost(dir.path(), {"analyze", dir / "long.wav", "-o", dir / "long"}).status, 0);
  const auto before = Snapshot(dir.path());
  r = Shell(dir.path(),
            "{ kvhost synth long.band*.wav -o - --format wav:float; echo $? > status; } | head -c "
            "10 > /dev/null");
  EXPECT_EQ(Slurp(dir / "status"), std::to_string(128 + SIGPIPE) + "\n") << Show(r);
  EXPECT_EQ(r.err, "kvhost synth: interrupted\n") << Show(r);
  std::remove((dir / "status").c_str());
  EXPECT_TRUE(Snapshot(dir.path()) == before);
}

TEST(KvhostBatch, ManyRecordingsEachOnItsWorkerOneLineEachAndAFailureDoesNotStopTheOthers) {
  Folder dir;
  std::vector<std::string> inputs;
  for (int i = 0; i < 4; ++i) {
    inputs.push_back(dir / ("rec" + std::to_string(i) + ".wav"));
    ASSERT_TRUE(
        WriteSound(inputs.back(), TestSound(48000, 2, 5000 + 100 * static_cast<size_t>(i))));
  }
  inputs.insert(inputs.begin() + 2, dir / "missing.wav");
  std::vector<std::string> args{"analyze", "-j", "3", "-o", dir / "bands/"};
  args.insert(args.end(), inputs.begin(), inputs.end());
  Outcome r = Kvhost(dir.path(), args);
  EXPECT_EQ(r.status, 1) << Show(r);
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 4) << Show(r);
  EXPECT_EQ(r.err, "kvhost analyze: " + dir / "missing.wav" + ": no such file\n");
  // synth takes a folder of subband files per recording.
  std::vector<std::string> folders;
  for (int i = 0; i < 4; ++i) {
    const std::string folder = dir / ("split" + std::to_string(i));
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    for (int p = 0; p < 5; ++p) {
      const std::string name = "rec" + std::to_string(i) + ".band" + std::to_string(p) + ".wav";
      ASSERT_EQ(rename((dir / ("bands/" + name)).c_str(), (folder + "/" + name).c_str()), 0);
    }
    folders.push_back(folder);
  }
  std::vector<std::string> synth{"synth", "-j", "4", "--align", "-o", dir / "back/"};
  synth.insert(synth.end(), folders.begin(), folders.end());
  r = Kvhost(dir.path(), synth);
  ASSERT_EQ(r.status, 0) << Show(r);
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 4) << Show(r);
  for (int i = 0; i < 4; ++i) {
    Sound in, back;
    ASSERT_TRUE(ReadSound(inputs[static_cast<size_t>(i < 2 ? i : i + 1)], &in));
    ASSERT_TRUE(ReadSound(dir / ("back/rec" + std::to_string(i) + ".wav"), &back));
    EXPECT_GT(SnrDb(in.channels[1], back.channels[1], 0), 60.0) << "recording " << i;
  }
}

// A tone of 0.3 codes: rounded, a 16-bit file holds silence; dithered, the tone survives
// in the noise, and the same seed gives the same bits.
TEST(KvhostDither, SixteenBitOutputsKeepASignalBelowOneCodeAndTheSeedRepeatsThem) {
  Folder dir;
  Sound quiet;
  quiet.rate = 48000;
  quiet.channels.assign(1, std::vector<double>(48000));
  for (size_t n = 0; n < quiet.channels[0].size(); ++n)
    quiet.channels[0][n] = 0.3 / 32768.0 * std::sin(2.0 * M_PI * 1000.0 * n / 48000.0);
  ASSERT_TRUE(WriteSound(dir / "quiet.wav", quiet));
  ASSERT_EQ(Kvhost(dir.path(), {"analyze", dir / "quiet.wav", "-o", dir / "q"}).status, 0);
  auto synth = [&](const std::string& out, std::vector<std::string> options) {
    options.insert(options.end(), {"--align", "--format", "wav:pcm16"});
    const Outcome r = Kvhost(dir.path(), Synth(dir / out, Bands(dir, "q"), options));
    EXPECT_EQ(r.status, 0) << Show(r);
    Sound s;
    EXPECT_TRUE(ReadSound(dir / out, &s));
    return s.channels.empty() ? std::vector<double>() : s.channels[0];
  };
  const std::vector<double> rounded = synth("none.wav", {"--dither", "none"});
  const std::vector<double> dithered = synth("tpdf.wav", {"--seed", "7"});
  const std::vector<double> again = synth("again.wav", {"--seed", "7"});
  const std::vector<double> other = synth("other.wav", {"--seed", "8"});
  ASSERT_EQ(dithered.size(), quiet.channels[0].size());
  EXPECT_TRUE(std::all_of(rounded.begin(), rounded.end(), [](double v) { return v == 0.0; }));
  // The tone's share of the dithered output: correlation with the original.
  double cross = 0, power = 0;
  for (size_t n = 0; n < dithered.size(); ++n) {
    cross += dithered[n] * quiet.channels[0][n];
    power += quiet.channels[0][n] * quiet.channels[0][n];
  }
  EXPECT_NEAR(cross / power, 1.0, 0.15);
  EXPECT_TRUE(dithered == again);
  EXPECT_FALSE(dithered == other);
}

TEST(KvhostGain, RangesAllDecibelsAndSoloSayWhatSingleBandsSay) {
  Folder dir;
  Split(dir);
  auto synth = [&](const std::string& out, std::vector<std::string> options) {
    options.insert(options.end(), {"--format", "wav:double"});
    const Outcome r = Kvhost(dir.path(), Synth(dir / out, Bands(dir, "in"), options));
    EXPECT_EQ(r.status, 0) << Show(r);
    Sound s;
    EXPECT_TRUE(ReadSound(dir / out, &s));
    return s.channels.empty() ? std::vector<double>() : s.channels[0];
  };
  const auto solo = synth("solo.wav", {"--solo", "4"});
  EXPECT_TRUE(solo == synth("range.wav", {"--gain", "0-3=mute"}));
  EXPECT_TRUE(solo == synth("each.wav", {"--gain", "0=mute", "--gain", "1=mute", "--gain", "2=mute",
                                         "--gain", "3=mute"}));
  // all= first, a band's own value after it, whatever the order.
  EXPECT_TRUE(solo == synth("all.wav", {"--gain", "4=0", "--gain", "all=mute"}));
  const auto plain = synth("plain.wav", {});
  const auto half = synth("half.wav", {"--gain", "all=-6.020599913279624dB"});
  ASSERT_EQ(half.size(), plain.size());
  double worst = 0;
  for (size_t n = 0; n < plain.size(); ++n)
    worst = std::max(worst, std::abs(half[n] - plain[n] / 2));
  EXPECT_LT(worst, 1e-9);
}

// The edited bank's response shows the alias a band edit lets through: a muted band 1 of
// the octave tree at 44.1 kHz leaves an image of 1300 Hz across the 1378.125 Hz edge.
TEST(KvhostResponse, TheEditedBanksAliasingIsShown) {
  Folder dir;
  auto aliasNear = [&](const std::vector<std::string>& edit, const std::string& prefix) {
    std::vector<std::string> args{"response", "--rate", "44100", "--no-plot", "-o", dir / prefix};
    args.insert(args.end(), edit.begin(), edit.end());
    const Outcome r = Kvhost(dir.path(), args);
    EXPECT_EQ(r.status, 0) << Show(r);
    std::ifstream csv(dir / (prefix + ".csv"));
    std::string line;
    std::getline(csv, line);
    double worst = -300;
    while (std::getline(csv, line)) {
      double f = 0, magnitude = 0, alias = 0;
      if (std::sscanf(line.c_str(), "%lf,%lf,%lf", &f, &magnitude, &alias) == 3 && f > 1300 &&
          f < 1460)
        worst = std::max(worst, alias);
    }
    return worst;
  };
  EXPECT_LT(aliasNear({}, "plain"), -60.0);
  EXPECT_GT(aliasNear({"--gain", "1=mute"}, "muted"), -20.0);
}

TEST(KvhostAnalyze, AFileCutShortIsSplitAsFarAsItGoesWithBothFigures) {
  Folder dir;
  ASSERT_TRUE(
      WriteSound(dir / "in.wav", TestSound(48000, 1, 4000), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  struct stat st {};
  ASSERT_EQ(stat((dir / "in.wav").c_str(), &st), 0);
  ASSERT_EQ(truncate((dir / "in.wav").c_str(), st.st_size - 2 * 1000), 0);  // 1000 frames
  const Outcome r = Kvhost(dir.path(), {"analyze", dir / "in.wav", "-o", dir / "in"});
  EXPECT_EQ(r.status, 0) << Show(r);
  EXPECT_NE(r.err.find("in.wav: the header announces 4000 frames, the file holds 3000"),
            std::string::npos)
      << Show(r);
}

TEST(KvhostQuiet, QuietKeepsOnlyWarningsAndJsonProgressIsOneObjectPerLine) {
  Folder dir;
  // An odd deepest stage draws a warning, which -q keeps; the report goes.
  ASSERT_TRUE(WriteSound(dir / "in.wav", TestSound(48000, 1, 20000)));
  Outcome r =
      Kvhost(dir.path(), {"analyze", dir / "in.wav", "-o", dir / "in", "--block", "16", "-q"});
  EXPECT_EQ(r.status, 0) << Show(r);
  EXPECT_EQ(r.out, "") << Show(r);
  EXPECT_EQ(r.err.rfind("kvhost analyze: warning: ", 0), 0u) << Show(r);
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << Show(r);
  r = Kvhost(dir.path(), {"analyze", dir / "in.wav", "-o", dir / "j", "--progress", "json"});
  ASSERT_EQ(r.status, 0) << Show(r);
  std::istringstream lines(r.err);
  std::string line, last;
  int objects = 0;
  while (std::getline(lines, line)) {
    EXPECT_EQ(line.front(), '{') << line;
    EXPECT_EQ(line.back(), '}') << line;
    for (const char* key : {"\"done\":", "\"speed\":", "\"left_s\":"})
      EXPECT_NE(line.find(key), std::string::npos) << line;
    last = line;
    ++objects;
  }
  EXPECT_GE(objects, 1);
  EXPECT_NE(last.find("\"done\":1.0000"), std::string::npos) << last;
}

// kvhost converts the common WAV sample types itself as it splits the channels apart: what
// it reads must be what libsndfile's own conversion gives, to the bit.
TEST(KvhostRead, EverySampleTypeReadsAsLibsndfileConvertsIt) {
  for (int subtype :
       {SF_FORMAT_PCM_16, SF_FORMAT_PCM_24, SF_FORMAT_PCM_32, SF_FORMAT_FLOAT, SF_FORMAT_DOUBLE}) {
    for (int major : {SF_FORMAT_WAV, SF_FORMAT_W64}) {
      Folder dir;
      Sound loud = TestSound(48000, 3, 3000);
      for (auto& channel : loud.channels)
        for (double& v : channel) v *= 2.5;  // near full scale, negative codes included
      ASSERT_TRUE(WriteSound(dir / "in.wav", loud, major | subtype));
      Sound converted;
      ASSERT_TRUE(ReadSound(dir / "in.wav", &converted));
      ASSERT_TRUE(WriteSound(dir / "ref.wav", converted));
      for (const char* name : {"in", "ref"}) {
        const Outcome r = Kvhost(dir.path(), {"analyze", dir / (std::string(name) + ".wav"), "-o",
                                              dir / name, "--format", "wav:double", "-q"});
        ASSERT_EQ(r.status, 0) << Show(r);
      }
      for (int p = 0; p < 5; ++p) {
        Sound a, b;
        ASSERT_TRUE(ReadSound(Bands(dir, "in")[static_cast<size_t>(p)], &a));
        ASSERT_TRUE(ReadSound(Bands(dir, "ref")[static_cast<size_t>(p)], &b));
        EXPECT_TRUE(a.channels == b.channels)
            << "subtype " << subtype << ", container " << major << ", subband " << p;
      }
    }
  }
}

// …and what it writes in float or 16-bit codes is the rebuilt doubles, rounded once.
TEST(KvhostWrite, FloatAndSixteenBitOutputsAreTheDoublesRoundedOnce) {
  Folder dir;
  Sound loud = TestSound(48000, 2, 5000);
  for (auto& channel : loud.channels)
    for (double& v : channel) v *= 2.5;  // some samples past full scale
  ASSERT_TRUE(WriteSound(dir / "in.wav", loud));
  ASSERT_EQ(Kvhost(dir.path(), {"analyze", dir / "in.wav", "-o", dir / "in", "-q"}).status, 0);
  Sound exact, single, codes;
  for (const auto& [name, format] : std::vector<std::pair<std::string, std::string>>{
           {"double.wav", "wav:double"}, {"float.wav", "wav:float"}, {"pcm16.wav", "wav:pcm16"}}) {
    const Outcome r = Kvhost(dir.path(), Synth(dir / name, Bands(dir, "in"),
                                               {"--format", format, "--dither", "none", "-q"}));
    ASSERT_EQ(r.status, 0) << Show(r);
  }
  ASSERT_TRUE(ReadSound(dir / "double.wav", &exact));
  ASSERT_TRUE(ReadSound(dir / "float.wav", &single));
  ASSERT_TRUE(ReadSound(dir / "pcm16.wav", &codes));
  ASSERT_EQ(single.channels.size(), 2u);
  for (size_t c = 0; c < 2; ++c) {
    ASSERT_EQ(single.channels[c].size(), exact.channels[c].size());
    ASSERT_EQ(codes.channels[c].size(), exact.channels[c].size());
    for (size_t n = 0; n < exact.channels[c].size(); ++n) {
      const double y = exact.channels[c][n];
      ASSERT_EQ(single.channels[c][n], static_cast<double>(static_cast<float>(y))) << n;
      const double code = std::clamp(std::floor(y * 32768.0 + 0.5), -32768.0, 32767.0);
      ASSERT_EQ(codes.channels[c][n], code / 32768.0) << n;
    }
  }
}

// A plug-in whose process fails mid-run ends the command with one line and status 1, and
// no output appears.
TEST(KvhostFailingPlugin, ACrashInProcessIsOneLineAndNoOutput) {
#ifndef KVHOST_TEST_WIN32_BIN
  GTEST_SKIP() << "the cross-built DLLs are not part of this build";
#else
  const std::string dll =
      std::string(KVHOST_TEST_WIN32_BIN) + "/SubbandMixerFault_crash_in_process.dll";
  if (access(dll.c_str(), R_OK) != 0) GTEST_SKIP() << "no " << dll;
  Folder dir;
  Split(dir);
  const auto before = Snapshot(dir.path());
  const Outcome r = Kvhost(dir.path(), Synth(dir / "out.wav", Bands(dir, "in"), {"--plugin", dll}));
  EXPECT_EQ(r.status, 1) << Show(r);
  EXPECT_EQ(r.err.rfind("kvhost synth: the plug-in crashed in Process", 0), 0u) << Show(r);
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << Show(r);
  EXPECT_TRUE(Snapshot(dir.path()) == before) << "something was written";
#endif
}

}  // namespace
