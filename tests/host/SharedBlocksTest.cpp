// The memory the host shares with the bridge: every page reserved before use, so that a
// folder whose file system is full is refused (and the next one taken) instead of the first
// write ending the process with SIGBUS.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/bridge/SharedBlocks.h"

namespace {

constexpr size_t kBytes = size_t{1} << 20;

// The folder's file system holds every byte of the file: none of it is a hole.
TEST(SharedBlocks, ReserveEveryPageBeforeUse) {
  std::string why;
  const std::unique_ptr<SharedBlocks> blocks = SharedBlocks::Make(kBytes, &why);
  ASSERT_NE(blocks, nullptr) << why;
  struct stat file {};
  ASSERT_EQ(stat(blocks->path().c_str(), &file), 0) << blocks->path();
  EXPECT_GE(static_cast<size_t>(file.st_blocks) * 512, kBytes)
      << blocks->path() << " is sparse: a full file system would fail its first write";
  for (size_t k = 0; k < kBytes; k += 4096) EXPECT_EQ(blocks->data()[k], 0) << "byte " << k;
}

// What a child process reports: 0 when every check held, 77 when it could not make a small
// file system to fill (no privilege for a mount namespace), otherwise the failed check.
enum ChildResult { kPassed = 0, kSkipped = 77, kNotRefused = 1, kNotFallenBack = 2, kWhy = 3 };

// In a mount namespace of its own, a 256 KiB tmpfs filled to the last byte, then the blocks
// made with it first: the next folder takes them, and with no other the reason names it.
int FullFolderChild(const std::string& full, const std::string& roomy) {
  if (unshare(CLONE_NEWNS) != 0) return kSkipped;
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return kSkipped;
  if (mount("tmpfs", full.c_str(), "tmpfs", 0, "size=256k") != 0) return kSkipped;
  {
    std::ofstream filler(full + "/filler", std::ios::binary);
    const std::vector<char> chunk(4096, 'x');
    while (filler.write(chunk.data(), static_cast<std::streamsize>(chunk.size()))) {
    }
  }
  std::string why;
  if (SharedBlocks::Make(kBytes, &why, {full}) != nullptr) return kNotRefused;
  if (why.find(full + " (No space left on device)") == std::string::npos ||
      why.find("TMPDIR") == std::string::npos) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return kWhy;
  }
  const std::unique_ptr<SharedBlocks> blocks = SharedBlocks::Make(kBytes, &why, {full, roomy});
  if (blocks == nullptr || blocks->path().rfind(roomy + "/", 0) != 0) return kNotFallenBack;
  // Every page writable: no SIGBUS ends this process.
  std::memset(blocks->data(), 1, kBytes);
  return kPassed;
}

TEST(SharedBlocks, AFullFolderIsRefusedAndTheNextTaken) {
  const std::filesystem::path base =
      std::filesystem::temp_directory_path() / ("shared-blocks-" + std::to_string(getpid()));
  const std::string full = (base / "full").string(), roomy = (base / "roomy").string();
  std::filesystem::create_directories(full);
  std::filesystem::create_directories(roomy);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(FullFolderChild(full, roomy));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  std::filesystem::remove_all(base);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  if (WEXITSTATUS(status) == kSkipped)
    GTEST_SKIP() << "no mount namespace here (it needs CAP_SYS_ADMIN) to make a full tmpfs";
  EXPECT_NE(WEXITSTATUS(status), kNotRefused) << "a full file system was taken";
  EXPECT_NE(WEXITSTATUS(status), kWhy) << "the reason does not name the full folder";
  EXPECT_NE(WEXITSTATUS(status), kNotFallenBack) << "the next folder was not taken";
  EXPECT_EQ(WEXITSTATUS(status), kPassed);
}

}  // namespace
