#include "tools/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <sstream>

AtomicFile::AtomicFile(const std::string& path, const std::string& suffix) : m_path(path) {
  const size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // Hidden, and named after the target, so a leftover from a killed run says whose it was.
  const std::string pattern = dir + "." + base + ".kvhost-XXXXXX" + suffix;
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  m_fd = mkstemps(name.data(), static_cast<int>(suffix.size()));
  if (m_fd < 0) {
    m_error = path + ": cannot create a file in " + (dir.empty() ? "." : dir);
    return;
  }
  m_temporary = name.data();
}

AtomicFile::~AtomicFile() {
  if (m_fd >= 0) close(m_fd);
  if (!m_temporary.empty()) std::remove(m_temporary.c_str());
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
  if (m_temporary.empty()) return Fail("cannot write the file");
  if (m_fd >= 0 && close(TakeDescriptor()) != 0) return Fail("cannot write the file");
  // mkstemp gives 0600; the finished file gets what any new file of this user gets.
  const mode_t mask = umask(0);
  umask(mask);
  chmod(m_temporary.c_str(), 0666 & ~mask);
  if (std::rename(m_temporary.c_str(), m_path.c_str()) != 0)
    return Fail("cannot rename the finished file into place");
  m_temporary.clear();
  return true;
}

bool AtomicFile::Fail(const std::string& why) {
  m_error = m_path + ": " + why;
  return false;
}

bool CommitAll(const std::vector<AtomicFile*>& files, std::string* why) {
  for (size_t i = 0; i < files.size(); ++i) {
    if (!files[i]->Commit()) {
      *why = files[i]->error();
      for (size_t j = 0; j < i; ++j) std::remove(files[j]->path().c_str());
      return false;
    }
  }
  return true;
}

namespace {

// `path` with its folder resolved (links, "..", "."), so that two spellings of one place
// compare equal even when the file does not exist yet.
std::string Canonical(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : path.substr(0, slash);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  char resolved[PATH_MAX];
  if (realpath(dir.c_str(), resolved) == nullptr) return path;
  return std::string(resolved) + "/" + base;
}

}  // namespace

bool CheckOutputs(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs,
                  std::string* why) {
  struct stat in {
  }, out{};
  for (size_t i = 0; i < outputs.size(); ++i) {
    const std::string& o = outputs[i];
    const bool exists = stat(o.c_str(), &out) == 0;
    if (exists && S_ISDIR(out.st_mode)) {
      *why = o + " is a folder; the output needs another name";
      return false;
    }
    for (const std::string& input : inputs) {
      const bool same =
          Canonical(input) == Canonical(o) || (exists && stat(input.c_str(), &in) == 0 &&
                                               in.st_dev == out.st_dev && in.st_ino == out.st_ino);
      if (same) {
        *why = o + " is the input " + input + "; an output may not replace an input";
        return false;
      }
    }
    for (size_t j = 0; j < i; ++j)
      if (Canonical(outputs[j]) == Canonical(o)) {
        *why = o + " would be written twice by this command (also as " + outputs[j] + ")";
        return false;
      }
  }
  return true;
}

bool MakeDirectories(const std::string& path, std::string* why) {
  std::string partial;
  std::stringstream parts(path);
  std::string part;
  if (!path.empty() && path[0] == '/') partial += '/';
  while (std::getline(parts, part, '/')) {
    if (part.empty()) continue;
    partial += part + "/";
    if (mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) {
      *why = "cannot create the folder " + partial;
      return false;
    }
  }
  return true;
}

bool MakeParentDirectories(const std::string& path, std::string* why) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos || slash == 0 || MakeDirectories(path.substr(0, slash), why);
}

std::string SelfDirectory() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "";
  std::string dir(self, static_cast<size_t>(n));
  return dir.substr(0, dir.find_last_of('/') + 1);
}

std::string BesideProgram(const std::string& name, const std::string& installed) {
  const std::string self = SelfDirectory();
  const std::string beside = self + name;
  const std::string elsewhere = self + installed + "/" + name;
  char resolved[PATH_MAX];
  if (access(beside.c_str(), F_OK) != 0 && !installed.empty() &&
      realpath(elsewhere.c_str(), resolved) != nullptr)
    return resolved;
  return beside;
}
