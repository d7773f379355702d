#include "tools/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/Interrupt.h"
#include "tools/Paths.h"

namespace {

constexpr char kMark[] = ".kvhost-";
constexpr size_t kRandom = 6;  // mkstemps's XXXXXX

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// The longest name a file in `dir` may have.
size_t NameMax(const std::string& dir) {
  const long n = pathconf(dir.empty() ? "." : dir.c_str(), _PC_NAME_MAX);
  return n > 0 ? static_cast<size_t>(n) : 255;
}

// ".NAME.kvhost-": what every temporary for NAME starts with. A long NAME is cut so that the
// temporary's whole name, `tail` more bytes after this, still fits the folder's limit: a
// target whose own name is legal can always be written.
std::string TemporaryStem(const std::string& dir, const std::string& base, size_t tail) {
  const size_t fixed = 1 + (sizeof kMark - 1) + tail, max = NameMax(dir);
  std::string stem(1, '.');
  stem.append(base, 0, max > fixed ? max - fixed : 0).append(kMark);
  return stem;
}

// Whether `name` in `dir` is a temporary for the target named `base`: its stem, or, for a
// name cut to the folder's limit, the start of it.
bool TemporaryFor(const std::string& dir, const std::string& name, const std::string& base) {
  const size_t mark = name.rfind(kMark);
  if (name.size() < 2 || name[0] != '.' || mark == std::string::npos || mark < 1) return false;
  const std::string part = name.substr(1, mark - 1);
  return part == base || (base.compare(0, part.size(), part) == 0 && name.size() == NameMax(dir));
}

// Holds the ending signals back while files take their names, so that a run ends either
// before (its temporaries removed) or after (its files complete, and kept).
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    sigemptyset(&all);
    for (int s : kEndingSignals) sigaddset(&all, s);
    pthread_sigmask(SIG_BLOCK, &all, &m_before);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &m_before, nullptr); }

 private:
  sigset_t m_before;
};

std::function<void(const std::string&)>& NoteSink() {
  static std::function<void(const std::string&)> sink;
  return sink;
}

}  // namespace

void SetReplacementNotes(std::function<void(const std::string&)> note) {
  NoteSink() = std::move(note);
}

void RemoveStaleTemporaries(const std::string& target) {
  const std::string dir = FolderOf(target);
  const std::string base = BaseName(target);
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (!TemporaryFor(dir, name, base)) continue;
    // A live run holds a lock on its temporary from the moment it made it until it took
    // its name: one that nobody holds is a leftover, whichever process or machine made it
    // (a process id says nothing across PID namespaces or a shared folder).
    const int fd = open((dir + name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0)
      unlink((dir + name).c_str());
    close(fd);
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
  const bool exists = stat(m_final.c_str(), &st) == 0;
  if (!exists && errno == ELOOP) {
    m_error = path + " is a loop of symbolic links: remove the link or name another output";
    return;
  }
  if (exists && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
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
  const std::string pattern = dir + TemporaryStem(dir, BaseName(m_final), kRandom + suffix.size()) +
                              std::string(kRandom, 'X') + suffix;
  // A signal between making the file and watching it would leave the file behind.
  const SignalsHeld held;
  // The lock goes on at once; a cleanup of another run may have come between (it saw a
  // file nobody held), so the name must still be this file's, or it is made again.
  for (int attempt = 0; attempt < 8 && m_lock < 0; ++attempt) {
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    m_fd = mkstemps(name.data(), static_cast<int>(suffix.size()));
    if (m_fd < 0) {
      m_error = path + ": cannot create a file in " + (dir.empty() ? "." : dir) + " (" +
                std::strerror(errno) + ")";
      return;
    }
    // A lock another holds is a cleanup's, which removes the file: make another. A folder
    // that keeps no locks at all is written unlocked.
    const bool taken = flock(m_fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    struct stat mine {
    }, named{};
    if (!taken && fstat(m_fd, &mine) == 0 && stat(name.data(), &named) == 0 &&
        mine.st_ino == named.st_ino && mine.st_dev == named.st_dev) {
      // A second descriptor of the same open file keeps the lock when the writer closes
      // the first.
      m_lock = fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
      if (m_lock >= 0) m_writing = name.data();
      if (m_lock < 0) unlink(name.data());
    }
    if (m_lock < 0) close(m_fd), m_fd = -1;
  }
  if (m_lock < 0) {
    m_error = path + ": cannot hold a temporary file in " + (dir.empty() ? "." : dir);
    return;
  }
  m_watch = WatchForRemoval(m_writing);
  if (exists) KeepWhatTheOldFileHad(st);
}

void AtomicFile::KeepWhatTheOldFileHad(const struct stat& old) {
  // The new file takes the old one's permissions (a private file stays private) and, where
  // this process may give it, its owner and group; what cannot be kept is said once the
  // file is in place.
  m_mode = old.st_mode & 07777;
  struct stat mine {};
  if (fstat(m_fd, &mine) != 0) return;
  if (mine.st_uid != old.st_uid || mine.st_gid != old.st_gid) {
    if (fchown(m_fd, old.st_uid, old.st_gid) != 0) fchown(m_fd, static_cast<uid_t>(-1), old.st_gid);
    fstat(m_fd, &mine);
    if (mine.st_uid != old.st_uid)
      m_note = m_path + ": it belonged to user " + std::to_string(old.st_uid) +
               "; the new file is yours (user " + std::to_string(mine.st_uid) +
               "), since only root can give a file away";
    else if (mine.st_gid != old.st_gid)
      m_note = m_path + ": it belonged to group " + std::to_string(old.st_gid) +
               "; the new file is in group " + std::to_string(mine.st_gid) +
               ", one you are not a member of";
  }
  if (old.st_nlink > 1) {
    const std::string links = m_path + ": its " + std::to_string(old.st_nlink - 1) +
                              " other hard link" + (old.st_nlink > 2 ? "s keep" : " keeps") +
                              " the old contents: the new file replaces this name only";
    m_note = m_note.empty() ? links : m_note + "; " + links.substr(m_path.size() + 2);
  }
}

AtomicFile::~AtomicFile() {
  if (m_fd >= 0) close(m_fd);
  if (m_lock >= 0) close(m_lock);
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
  // mkstemp gives 0600; the finished file gets the mode of the one it replaces, else what
  // any new file of this user gets.
  if (m_mode == static_cast<mode_t>(-1)) {
    const mode_t mask = umask(0);
    umask(mask);
    m_mode = 0666 & ~mask;
  }
  if (fchmod(m_lock, m_mode) != 0) return Fail("cannot set the file's permissions");
  const SignalsHeld held;
  Forget(m_watch);
  m_watch = -1;
  if (std::rename(m_writing.c_str(), m_final.c_str()) != 0) {
    std::remove(m_writing.c_str());
    m_writing.clear();
    return Fail("cannot rename the finished file into place");
  }
  m_committed = true;
  close(m_lock);
  m_lock = -1;
  if (!m_note.empty() && NoteSink()) NoteSink()(m_note);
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
