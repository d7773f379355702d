// What kvhost leaves of a file it replaces, names at the file system's limit, and a run that
// a limit of the shell ends (file size, CPU time, memory): each judged from outside, by the
// files left, their mode and owner, and the words on standard error.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/NamedCases.h"
#include "tests/tools/KvhostRun.h"

namespace {

using namespace kvhost_test;

void Split(const Folder& dir) {
  ASSERT_TRUE(WriteSound(dir / "in.wav", TestSound(48000, 1, 3000)));
  const Outcome r = Kvhost(dir.path(), {"analyze", dir / "in.wav", "-o", dir / "in"});
  ASSERT_EQ(r.status, 0) << Show(r);
}

struct Replaced {
  const char* name;
  // Gives the old file at `path` what the case is about; false to skip (not root).
  std::function<bool(const Folder& dir, const std::string& path)> setup;
  mode_t mode;          // what the new file's permissions must be
  uid_t owner;          // …and its owner
  const char* warning;  // part of the one warning expected, "" for none
};

class KvhostReplaces : public ::testing::TestWithParam<Replaced> {};

TEST_P(KvhostReplaces, KeepsTheOldFilesModeAndOwnerOrSaysWhatItCannotKeep) {
  const Replaced& c = GetParam();
  Folder dir;
  Split(dir);
  const std::string out = dir / "out.wav";
  std::ofstream(out) << "the old bytes";
  chmod(out.c_str(), 0644);
  if (!c.setup(dir, out)) GTEST_SKIP() << "needs root to give a file to another user";
  const Outcome r = Kvhost(dir.path(), Synth(out, Bands(dir, "in")));
  ASSERT_EQ(r.status, 0) << Show(r);
  struct stat st {};
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, c.mode) << Show(r);
  EXPECT_EQ(st.st_uid, c.owner) << Show(r);
  EXPECT_NE(Slurp(out), "the old bytes");
  if (*c.warning == '\0') {
    EXPECT_EQ(r.err, "") << Show(r);
  } else {
    EXPECT_EQ(r.err.rfind("kvhost synth: warning: " + out + ": ", 0), 0u) << Show(r);
    EXPECT_NE(r.err.find(c.warning), std::string::npos) << Show(r);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << Show(r);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, KvhostReplaces,
    ::testing::Values(
        Replaced{"private",
                 [](const Folder&, const std::string& p) { return chmod(p.c_str(), 0600) == 0; },
                 0600, getuid(), ""},
        Replaced{"group_readable_only",
                 [](const Folder&, const std::string& p) { return chmod(p.c_str(), 0640) == 0; },
                 0640, getuid(), ""},
        // Renaming over a name cannot carry its other links along: said, and the link
        // keeps what it had.
        Replaced{"hard_linked",
                 [](const Folder& d, const std::string& p) {
                   return link(p.c_str(), (d / "other.wav").c_str()) == 0;
                 },
                 0644, getuid(), "its 1 other hard link keeps the old contents"},
        // Root rewriting another user's file in a shared folder gives it back to them.
        Replaced{"another_users",
                 [](const Folder&, const std::string& p) {
                   return geteuid() == 0 && chown(p.c_str(), 4321, 4321) == 0;
                 },
                 0644, 4321, ""}),
    testsupport::CaseName());

TEST(KvhostNames, ANameAtTheFileSystemsLimitIsWritten) {
  Folder dir;
  Split(dir);
  const size_t max = static_cast<size_t>(pathconf(dir.path().c_str(), _PC_NAME_MAX));
  for (size_t length : {size_t{244}, max}) {
    const std::string name = std::string(length - 4, 'n') + ".wav";
    const Outcome r = Kvhost(dir.path(), Synth(dir / name, Bands(dir, "in")));
    EXPECT_EQ(r.status, 0) << length << " bytes: " << Show(r);
    EXPECT_EQ(access((dir / name).c_str(), F_OK), 0) << length << " bytes";
  }
  // analyze's own names: the prefix and ".band0.wav" at the limit.
  const std::string prefix(max - std::string(".band0.wav").size(), 'p');
  const Outcome r = Kvhost(dir.path(), {"analyze", dir / "in.wav", "-o", dir / prefix});
  EXPECT_EQ(r.status, 0) << Show(r);
  for (const std::string& f : dir.Files())
    EXPECT_EQ(f.find(".kvhost-"), std::string::npos) << "left behind: " << f;
}

// A limit of the shell ends the run as a signal does: one line, and nothing it made stays.
struct Limit {
  const char* name;
  const char* ulimit;  // the shell's words before the command
  const char* options;
  int status;
  const char* expected;
};

class KvhostLimits : public ::testing::TestWithParam<Limit> {};

TEST_P(KvhostLimits, EndTheRunInOneLineWithNothingLeft) {
  const Limit& c = GetParam();
#if defined(__SANITIZE_ADDRESS__)
  if (std::string(c.ulimit).find("-v") != std::string::npos)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
#endif
  Folder dir;
  ASSERT_TRUE(WriteSound(dir / "in.wav", TestSound(48000, 2, 48000)));
  const auto before = Snapshot(dir.path());
  const Outcome r = Shell(dir.path(), std::string(c.ulimit) + "; '" + BinDirectory() +
                                          "kvhost' analyze in.wav -o bands/in " + c.options);
  EXPECT_EQ(r.status, c.status) << Show(r);
  EXPECT_EQ(r.err, std::string("kvhost analyze: ") + c.expected + "\n") << Show(r);
  EXPECT_TRUE(Snapshot(dir.path()) == before) << "the run left files behind";
}

INSTANTIATE_TEST_SUITE_P(
    Shell, KvhostLimits,
    ::testing::Values(
        Limit{"file_size", "ulimit -f 20", "", 128 + SIGXFSZ,
              "a file reached the size limit of this shell (ulimit -f): nothing written"},
        // The uniform tree of 8 stages with 64 taps, a million samples per block: far
        // more than 40 MB of address space.
        Limit{"memory", "ulimit -v 40000", "-t uniform -s 8 -f 64E --block 1048576", 1,
              "out of memory (a smaller --block, fewer stages or fewer -j workers need less; "
              "ulimit -v shows the limit)"}),
    testsupport::CaseName());

}  // namespace
