// What the kvhost tests share: kvhost started as a user starts it, with its standard
// output and error captured; a fresh folder per test; sound files written and read back
// with libsndfile; the test signal and the SNR oracle; a bank's settings as options.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bankhost/Reconstruction.h"
#include "host/ProgramPath.h"

extern char** environ;

namespace kvhost_test {

inline std::string BinDirectory() { return ProgramFolder(); }

struct Outcome {
  int status = -1;
  std::string out, err;
};

inline std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs `args` (a program's path first), standard output and error captured in files of
// `dir`.
inline Outcome Spawn(const std::string& dir, std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string out = dir + "/.stdout", err = dir + "/.stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t child = 0;
  Outcome run;
  if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  run.out = Slurp(out);
  run.err = Slurp(err);
  std::remove(out.c_str());
  std::remove(err.c_str());
  return run;
}

// Runs kvhost with `args`.
inline Outcome Kvhost(const std::string& dir, std::vector<std::string> args) {
  args.insert(args.begin(), BinDirectory() + "kvhost");
  return Spawn(dir, std::move(args));
}

// Runs `command` through /bin/sh in `dir`, `kvhost` naming the program under test: pipes
// as a user writes them.
inline Outcome Shell(const std::string& dir, const std::string& command) {
  return Spawn(dir, {"/bin/sh", "-c",
                     "kvhost() { '" + BinDirectory() + "kvhost' \"$@\"; }\ncd '" + dir +
                         "' || exit 1\n" + command});
}

inline std::string Show(const Outcome& r) {
  return "exit " + std::to_string(r.status) + "\n" + r.out + r.err;
}

// A fresh folder per test, removed with what is left in it.
class Folder {
 public:
  Folder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/kvhost-test-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    m_path = mkdtemp(name.data());
  }
  ~Folder() {
    // Depth first, links not followed: what a test made inside goes, nothing outside.
    nftw(
        m_path.c_str(),
        [](const char* path, const struct stat*, int, struct FTW*) { return std::remove(path); },
        16, FTW_DEPTH | FTW_PHYS);
  }
  const std::string& path() const { return m_path; }
  std::string operator/(const std::string& name) const { return m_path + "/" + name; }
  std::vector<std::string> Files() const { return In(m_path); }
  // The names in the folder `path` (none when it does not exist).
  static std::vector<std::string> In(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* d = opendir(path.c_str())) {
      while (dirent* e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
          names.push_back(e->d_name);
      closedir(d);
    }
    return names;
  }

 private:
  std::string m_path;
};

// The subband files PREFIX.band0.wav … of a split in `dir`, `count` of them (one digit).
inline std::vector<std::string> Bands(const Folder& dir, const std::string& prefix, int count = 5) {
  std::vector<std::string> names;
  for (int p = 0; p < count; ++p)
    names.push_back(dir / (prefix + ".band" + std::to_string(p) + ".wav"));
  return names;
}

// The command line "synth -o OUTPUT FILES… OPTIONS…".
inline std::vector<std::string> Synth(const std::string& output,
                                      const std::vector<std::string>& files,
                                      std::vector<std::string> options = {}) {
  std::vector<std::string> args{"synth", "-o", output};
  args.insert(args.end(), files.begin(), files.end());
  args.insert(args.end(), options.begin(), options.end());
  return args;
}

struct Sound {
  int rate = 0;
  std::vector<std::vector<double>> channels;
};

// Writes `s`; with a `comment`, the file carries it (as kvhost's subband files carry their
// settings).
inline bool WriteSound(const std::string& path, const Sound& s,
                       int format = SF_FORMAT_WAV | SF_FORMAT_DOUBLE,
                       const std::string& comment = "") {
  SF_INFO info{};
  info.samplerate = s.rate;
  info.channels = static_cast<int>(s.channels.size());
  info.format = format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (f == nullptr) return false;
  if (!comment.empty()) sf_set_string(f, SF_STR_COMMENT, comment.c_str());
  const size_t frames = s.channels[0].size();
  std::vector<double> interleaved(frames * s.channels.size());
  for (size_t n = 0; n < frames; ++n)
    for (size_t c = 0; c < s.channels.size(); ++c)
      interleaved[n * s.channels.size() + c] = s.channels[c][n];
  sf_writef_double(f, interleaved.data(), static_cast<sf_count_t>(frames));
  return sf_close(f) == 0;
}

inline bool ReadSound(const std::string& path, Sound* s) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (f == nullptr) return false;
  std::vector<double> interleaved(static_cast<size_t>(info.frames * info.channels));
  sf_readf_double(f, interleaved.data(), info.frames);
  sf_close(f);
  s->rate = info.samplerate;
  s->channels.assign(static_cast<size_t>(info.channels),
                     std::vector<double>(static_cast<size_t>(info.frames)));
  for (sf_count_t n = 0; n < info.frames; ++n)
    for (int c = 0; c < info.channels; ++c)
      s->channels[static_cast<size_t>(c)][static_cast<size_t>(n)] =
          interleaved[static_cast<size_t>(n * info.channels + c)];
  return true;
}

// Band-limited noise plus a tone, different in every channel, well inside full scale.
inline Sound TestSound(int rate, int channels, size_t frames) {
  Sound s;
  s.rate = rate;
  std::mt19937 random(11);
  std::normal_distribution<double> noise(0.0, 0.1);
  for (int c = 0; c < channels; ++c) {
    std::vector<double> x(frames);
    for (size_t n = 0; n < frames; ++n)
      x[n] = 0.3 * std::sin(2.0 * M_PI * (440.0 * (c + 1)) * static_cast<double>(n) / rate) +
             noise(random);
    s.channels.push_back(std::move(x));
  }
  return s;
}

// 10·log10(Σx² / Σ(y[n+d] − x[n])²) over x: the oracle for "x back, delayed by d".
// An output shorter than that counts as silence past its end, so it shows as error.
inline double SnrDb(const std::vector<double>& x, const std::vector<double>& y, size_t d) {
  SnrTally tally;
  for (size_t n = 0; n < x.size(); ++n) tally.Add(x[n], n + d < y.size() ? y[n + d] : 0.0);
  return tally.Db();
}

// The format and comment of a sound file (format 0 when it cannot be opened).
struct FileFacts {
  int format = 0;
  std::string comment;
};
inline FileFacts Facts(const std::string& path) {
  SF_INFO info{};
  FileFacts facts;
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (f == nullptr) return facts;
  facts.format = info.format;
  const char* comment = sf_get_string(f, SF_STR_COMMENT);
  facts.comment = comment != nullptr ? comment : "";
  sf_close(f);
  return facts;
}

// Every entry under `dir` (relative names) with its bytes ("<folder>" for a folder): two
// snapshots are equal when nothing was written, renamed, created or left behind.
inline std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> entries;
  std::vector<std::string> pending{""};
  while (!pending.empty()) {
    const std::string relative = pending.back();
    pending.pop_back();
    DIR* d = opendir((dir + "/" + relative).c_str());
    if (d == nullptr) continue;
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      const std::string path = relative.empty() ? name : relative + "/" + name;
      struct stat st {};
      lstat((dir + "/" + path).c_str(), &st);
      if (S_ISDIR(st.st_mode)) {
        entries[path] = "<folder>";
        pending.push_back(path);
      } else {
        entries[path] = Slurp(dir + "/" + path);
      }
    }
    closedir(d);
  }
  return entries;
}

struct Bank {
  std::string tree;
  int stages;
  std::string filter;
  std::string layout;
  int block;
  int taps() const { return filter == "64E" ? 64 : 32; }
  int delay() const { return (taps() - 1) * ((1 << stages) - 1); }
  int subbands() const { return tree == "octave" ? stages + 1 : 1 << stages; }
  std::vector<std::string> Args() const {
    return {"--tree",   tree,   "--stages", std::to_string(stages), "--filter", filter,
            "--layout", layout, "--block",  std::to_string(block)};
  }
  std::vector<std::string> Files(const Folder& f, const std::string& prefix) const {
    if (layout == "serial") return {f / (prefix + ".serial.wav")};
    std::vector<std::string> names;
    const int digits = subbands() > 100 ? 3 : subbands() > 10 ? 2 : 1;
    for (int p = 0; p < subbands(); ++p) {
      char number[16];
      std::snprintf(number, sizeof number, "%0*d", digits, p);
      names.push_back(f / (prefix + ".band" + number + ".wav"));
    }
    return names;
  }
};

}  // namespace kvhost_test
