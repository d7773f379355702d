#include "tools/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/Interrupt.h"
#include "tools/Paths.h"

namespace {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// ".NAME.kvhost-": what every temporary for NAME starts with.
std::string TemporaryStem(const std::string& base) { return "." + base + ".kvhost-"; }

// Holds the interrupting signals back while files take their names, so that a run ends
// either before (its temporaries removed) or after (its files complete, and kept).
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    sigemptyset(&all);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&all, s);
    pthread_sigmask(SIG_BLOCK, &all, &m_before);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &m_before, nullptr); }

 private:
  sigset_t m_before;
};

}  // namespace

void RemoveStaleTemporaries(const std::string& target) {
  const std::string dir = FolderOf(target);
  const std::string stem = TemporaryStem(BaseName(target));
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name.compare(0, stem.size(), stem) != 0) continue;
    // ".NAME.kvhost-PID-XXXXXX…": only a name of exactly this shape, with a process id
    // that no longer runs, is a leftover.
    char* end = nullptr;
    const long pid = std::strtol(name.c_str() + stem.size(), &end, 10);
    if (pid <= 0 || *end != '-' || std::strlen(end + 1) < 6) continue;
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    unlink((dir + name).c_str());
  }
  closedir(d);
}

AtomicFile::AtomicFile(const std::string& path, const std::string& suffix)
    : m_path(path), m_final(FollowLinks(path)) {
  if (path == "-") {
    m_fd = dup(STDOUT_FILENO);
    m_direct = true;
    m_writing.assign(1, '-');
    if (m_fd < 0) m_error = "standard output is closed";
    if (m_fd < 0) m_writing.clear();
    return;
  }
  struct stat st {};
  if (stat(m_final.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    m_fd = open(m_final.c_str(), O_WRONLY | O_CLOEXEC);
    if (m_fd < 0) {
      m_error = path + ": cannot open it for writing (" + std::strerror(errno) + ")";
      return;
    }
    m_direct = true;
    m_writing = m_final;
    return;
  }
  RemoveStaleTemporaries(m_final);
  const std::string dir = FolderOf(m_final);
  const std::string pattern = dir + TemporaryStem(BaseName(m_final)) +
                              std::to_string(static_cast<long>(getpid())) + "-XXXXXX" + suffix;
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  m_fd = mkstemps(name.data(), static_cast<int>(suffix.size()));
  if (m_fd < 0) {
    m_error = path + ": cannot create a file in " + (dir.empty() ? "." : dir) + " (" +
              std::strerror(errno) + ")";
    return;
  }
  m_writing = name.data();
  m_watch = WatchForRemoval(m_writing);
}

AtomicFile::~AtomicFile() {
  if (m_fd >= 0) close(m_fd);
  if (!m_direct && !m_committed && !m_writing.empty()) std::remove(m_writing.c_str());
  Forget(m_watch);
}

int AtomicFile::TakeDescriptor() {
  const int fd = m_fd;
  m_fd = -1;
  return fd;
}

bool AtomicFile::Write(const std::string& text) {
  size_t done = 0;
  while (m_fd >= 0 && done < text.size()) {
    const ssize_t n = write(m_fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Fail("cannot write the file");
    done += static_cast<size_t>(n);
  }
  return m_fd >= 0 || Fail("cannot write the file");
}

bool AtomicFile::Commit() {
  if (m_writing.empty()) return Fail("cannot write the file");
  if (m_fd >= 0 && close(TakeDescriptor()) != 0) return Fail("cannot write the file");
  if (m_direct) return true;
  // mkstemp gives 0600; the finished file gets what any new file of this user gets.
  const mode_t mask = umask(0);
  umask(mask);
  chmod(m_writing.c_str(), 0666 & ~mask);
  const SignalsHeld held;
  Forget(m_watch);
  m_watch = -1;
  if (std::rename(m_writing.c_str(), m_final.c_str()) != 0) {
    std::remove(m_writing.c_str());
    m_writing.clear();
    return Fail("cannot rename the finished file into place");
  }
  m_committed = true;
  return true;
}

void AtomicFile::Retract() {
  if (m_committed) std::remove(m_final.c_str());
  m_committed = false;
  m_writing.clear();
}

bool AtomicFile::Fail(const std::string& why) {
  m_error = m_path + ": " + why;
  return false;
}

bool CommitAll(const std::vector<AtomicFile*>& files, std::string* why) {
  const SignalsHeld held;
  for (size_t i = 0; i < files.size(); ++i) {
    if (!files[i]->Commit()) {
      *why = files[i]->error();
      for (size_t j = 0; j < i; ++j) files[j]->Retract();
      return false;
    }
  }
  return true;
}
