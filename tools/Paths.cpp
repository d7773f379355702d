/*
 * Checks, compares and takes apart file paths, and makes the folders that outputs need.
 * CheckOutputs brings two paths to one spelling with FollowLinks and then Canonical, and falls
 * back on device and inode numbers. MakeParentDirectories cuts off the last name and leaves the
 * rest to MakeDirectories, which reports each folder it creates to WatchForRemoval. The checks and
 * folder makers return false with a sentence in why on failure.
 */
#include "tools/Paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <sstream>

#include "host/ProgramPath.h"
#include "tools/Interrupt.h"

// Resolves the folder part only: a last name that is itself a link stays, so CheckOutputs calls
// FollowLinks first when it compares with an input.
std::string Canonical(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : path.substr(0, slash);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  char resolved[PATH_MAX];
  if (realpath(dir.c_str(), resolved) == nullptr) return path;
  // A resolved root already ends in its slash: "/out.wav" stays as it is and does not become
  // "//out.wav".
  return std::string(resolved) + (std::string(resolved) == "/" ? "" : "/") + base;
}

bool CheckOutputs(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs,
                  std::string* why) {
  struct stat in {
  }, out{};
  for (size_t i = 0; i < outputs.size(); ++i) {
    const std::string& o = outputs[i];
    if (o == "-") continue;  // standard output
    const bool exists = stat(o.c_str(), &out) == 0;
    if (!exists && errno == ELOOP) {
      *why = o + " is a loop of symbolic links: remove the link or name another output";
      return false;
    }
    if (exists && S_ISDIR(out.st_mode)) {
      *why = o + " is a folder; the output needs another name";
      return false;
    }
    for (const std::string& input : inputs) {
      if (input == "-") continue;
      // The spelling also matches paths where nothing exists yet; the device and inode catch hard
      // links, whose paths differ. out is filled only when exists is true.
      const bool same = Canonical(FollowLinks(input)) == Canonical(FollowLinks(o)) ||
                        (exists && stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev &&
                         in.st_ino == out.st_ino);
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

bool CheckOutputName(const std::string& path, const std::string& option, std::string* why) {
  if (path.empty()) {
    *why = option + " needs a file name, not an empty one";
    return false;
  }
  if (path == "-") return true;
  if (path.back() == '/') {
    *why = option + " " + path + " names a folder; give the file's name too (" + path + "out.wav)";
    return false;
  }
  // Every folder on the way must be a folder, or not exist yet.
  std::string partial;
  // The search starts at 1 so that a leading slash gives no empty folder name: "/a/b/c.wav" tests
  // "/a", then "/a/b".
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    partial = path.substr(0, slash);
    struct stat st {};
    if (stat(partial.c_str(), &st) != 0) break;
    if (!S_ISDIR(st.st_mode)) {
      *why = option + " " + path + ": " + partial + " is a file, not a folder";
      return false;
    }
  }
  return true;
}

bool MakeDirectories(const std::string& path, std::string* why) {
  std::string partial(!path.empty() && path[0] == '/' ? 1 : 0, '/');
  std::stringstream parts(path);
  std::string part;
  while (std::getline(parts, part, '/')) {
    if (part.empty()) continue;
    partial.append(part).push_back('/');
    if (mkdir(partial.c_str(), 0777) == 0) {
      // Only a folder that this call made is registered; one that was there already gives EEXIST
      // and must not be removed later.
      WatchForRemoval(partial, true);
    } else if (errno != EEXIST) {
      *why = "cannot create the folder " + partial;
      return false;
    }
  }
  return true;
}

bool MakeParentDirectories(const std::string& path, std::string* why) {
  const size_t slash = path.find_last_of('/');
  // A bare name or one directly under the root needs no folder; "plots/run" creates "plots".
  return slash == std::string::npos || slash == 0 || MakeDirectories(path.substr(0, slash), why);
}

std::string SelfDirectory() { return ProgramFolder(); }

std::string BesideProgram(const std::string& name, const std::string& installed) {
  const std::string self = SelfDirectory();
  const std::string beside = self + name;
  const std::string elsewhere = self + installed + "/" + name;
  char resolved[PATH_MAX];
  // When neither place has the file, the path beside the program is returned, so the caller still
  // has to test that it exists.
  if (access(beside.c_str(), F_OK) != 0 && !installed.empty() &&
      realpath(elsewhere.c_str(), resolved) != nullptr)
    return resolved;
  return beside;
}

std::string FollowLinks(const std::string& path) {
  std::string at = path;
  for (int hops = 0; hops < 40; ++hops) {  // the kernel's own limit on a chain
    char target[PATH_MAX];
    const ssize_t n = readlink(at.c_str(), target, sizeof target - 1);
    if (n <= 0) return at;
    // readlink writes no terminating zero, so the length must come from n.
    const std::string link(target, static_cast<size_t>(n));
    const size_t slash = at.find_last_of('/');
    // A relative target counts from the link's own folder: "/a/b" pointing to "c" gives "/a/c".
    at = link[0] == '/' || slash == std::string::npos ? link : at.substr(0, slash + 1) + link;
  }
  return at;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string WithoutExtension(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  const size_t slash = path.find_last_of('/');
  // A dot in a folder name ("a.b/c") or at the start of the file name (".wav") begins no
  // extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
      dot == (slash == std::string::npos ? 0 : slash + 1))
    return path;
  return path.substr(0, dot);
}

std::string ExtensionOf(const std::string& path) {
  const std::string base = BaseName(path);
  const size_t dot = base.find_last_of('.');
  if (dot == std::string::npos || dot == 0) return "";
  std::string e = base.substr(dot + 1);
  for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return e;
}
