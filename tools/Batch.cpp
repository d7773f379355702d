/*
 * Runs one command over many recordings: finds the files, names their outputs, makes sure no two
 * outputs collide, and spreads the work over threads. BatchNames derives each name from the
 * recording's absolute path, and CheckApart tries those names through the caller's `output`
 * function, so it must come before RunBatch, which checks no names itself. The workers in RunBatch
 * share an atomic index and a failure flag, plus one stored exception under a mutex.
 */
#include "tools/Batch.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <exception>
#include <map>
#include <mutex>
#include <thread>

#include "tools/Options.h"
#include "tools/Paths.h"
#include "tools/Report.h"

namespace {

const char* NameByWord(NameBy by) {
  return by == NameBy::kPath ? "path" : by == NameBy::kFolder ? "folder" : "name";
}

// The folder part of `path`, with its slash ("" for none).
std::string FolderPart(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string JsonText(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char code[8];
      std::snprintf(code, sizeof code, "\\u%04x", static_cast<unsigned char>(c));
      quoted += code;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

}  // namespace

// The callback keeps the pointer `by`, which must stay valid until the command line is parsed.
// Without the option *by is left as it was, so the caller sets the default.
void AddNamesOption(CLI::App* command, NameBy* by) {
  command
      ->add_option_function<std::string>(
          "--names",
          [by](const std::string& v) {
            if (v != "name" && v != "path" && v != "folder")
              Refuse("--names", v, "name, path or folder");
            *by = v == "path" ? NameBy::kPath : v == "folder" ? NameBy::kFolder : NameBy::kName;
          },
          "how each recording is named in the output folder: name (its own, the default), "
          "path (its path below the folder all the inputs share: DIR/dA/song…) or folder "
          "(its folder's name and its own: DIR/dA-song…), to keep recordings of one name "
          "apart")
      ->type_name("name|path|folder");
}

std::vector<std::string> BatchNames(const std::vector<std::string>& stems, NameBy by) {
  std::vector<std::string> names, absolute;
  char here[PATH_MAX];
  const std::string cwd = getcwd(here, sizeof here) != nullptr ? here : ".";
  for (const std::string& stem : stems) {
    const std::string a = Canonical(stem);
    absolute.push_back(a[0] == '/' ? a : cwd + "/" + a);
  }
  // The folder every recording lies in: the path mode names each below it.
  std::string shared = absolute.empty() ? "" : FolderPart(absolute[0]);
  // Cuts one folder at a time until the prefix fits: /a/b/x and /a/c/y shrink /a/b/ to /a/. The
  // slash kept at the end stops /a/b/ from matching /a/bc/z.
  for (const std::string& a : absolute)
    while (!shared.empty() && a.compare(0, shared.size(), shared) != 0)
      shared = FolderPart(shared.substr(0, shared.size() - 1));
  for (const std::string& a : absolute) {
    const std::string own = BaseName(a);
    if (by == NameBy::kPath) {
      // A lone recording shares its whole folder with itself, so this leaves just its own name.
      names.push_back(a.substr(shared.size()));
    } else if (by == NameBy::kFolder) {
      const std::string folder = FolderPart(a);
      // A recording directly in the root has the folder "/", which has no name to put in front.
      const std::string above =
          folder.size() > 1 ? BaseName(folder.substr(0, folder.size() - 1)) : "";
      names.push_back(above.empty() ? own : above + "-" + own);
    } else {
      names.push_back(own);
    }
  }
  return names;
}

bool CheckApart(const std::vector<std::string>& labels, const std::vector<std::string>& stems,
                NameBy by,
                const std::function<std::string(size_t i, const std::string& name)>& output,
                std::string* why) {
  auto outputsBy = [&](NameBy mode) {
    std::vector<std::string> outputs;
    const std::vector<std::string> names = BatchNames(stems, mode);
    for (size_t i = 0; i < names.size(); ++i) outputs.push_back(output(i, names[i]));
    return outputs;
  };
  // Every pair (earlier, later) of recordings whose outputs share a name.
  auto sharing = [](const std::vector<std::string>& outputs) {
    std::vector<std::pair<size_t, size_t>> pairs;
    std::map<std::string, size_t> first;
    for (size_t i = 0; i < outputs.size(); ++i) {
      // emplace keeps the first index for a name, so three equal outputs give the pairs (0,1) and
      // (0,2), but not (1,2).
      const auto [at, fresh] = first.emplace(Canonical(outputs[i]), i);
      if (!fresh) pairs.emplace_back(at->second, i);
    }
    return pairs;
  };
  const std::vector<std::string> outputs = outputsBy(by);
  const std::vector<std::pair<size_t, size_t>> pairs = sharing(outputs);
  if (pairs.empty()) return true;
  const auto [j, i] = pairs[0];
  // One recording listed twice would collide under every way of naming, so it gets its own message
  // before any is suggested.
  if (Canonical(labels[i]) == Canonical(labels[j])) {
    *why = labels[i] + " is given twice: give each recording once";
    return false;
  }
  *why = labels[j] + " and " + labels[i] + " would both be written as " + outputs[i];
  if (pairs.size() > 1)
    *why += " (and " + std::to_string(pairs.size() - 1) + " more pair" +
            (pairs.size() > 2 ? "s share names" : " shares a name") + ")";
  // The way of naming that keeps every recording apart, else one that keeps these two.
  for (const bool all : {true, false})
    for (const NameBy other : {NameBy::kPath, NameBy::kFolder}) {
      // The first pass accepts a mode only if it leaves no pair at all; the second settles for
      // parting the pair reported. Plain names are never proposed.
      if (other == by) continue;
      const std::vector<std::string> apart = outputsBy(other);
      if (all ? sharing(apart).empty() : Canonical(apart[i]) != Canonical(apart[j])) {
        *why += std::string(": --names ") + NameByWord(other) + " keeps them apart (" + apart[j] +
                ", " + apart[i] + ")";
        return false;
      }
    }
  *why += ": they have one name in one folder, so give one of them another name";
  return false;
}

// Returns 1 if any recording gave a non-zero status, which does not stop the others. `one` is
// called from several threads at once, so it must cope with that.
int RunBatch(const char* command, int32_t jobs, const std::vector<std::string>& labels,
             const std::function<int(size_t)>& one) {
  const size_t count = labels.size();
  // Lines of several recordings at once would mix: the batch speaks for them.
  const bool json = CurrentProgressStyle() == ProgressStyle::kJson;
  // The style is read before it is switched off, since the JSON lines below depend on it. It is
  // not put back afterwards.
  SetProgressStyle(ProgressStyle::kNone);
  const auto start = std::chrono::steady_clock::now();
  std::atomic<size_t> next{0}, finished{0};
  std::atomic<bool> failed{false};
  std::mutex guard;
  std::exception_ptr thrown;
  auto worker = [&] {
    try {
      // Each fetch of `next` hands out an index once, so no recording is run twice, and a worker
      // that finishes early simply takes another.
      for (size_t i = next++; i < count; i = next++) {
        const int status = one(i);
        if (status != 0) failed = true;
        // The incremented value is kept, as `finished` may move on before the line is printed.
        // Lines can therefore appear out of order.
        const size_t done = ++finished;
        if (!json) continue;
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::fprintf(stderr,
                     "{\"command\":\"%s\",\"recording\":%s,\"status\":%d,\"finished\":%zu,"
                     "\"total\":%zu,\"done\":%s,\"elapsed_s\":%s}\n",
                     command, JsonText(labels[i]).c_str(), status, done, count,
                     Fixed(static_cast<double>(done) / static_cast<double>(count), 4).c_str(),
                     Fixed(elapsed, 3).c_str());
      }
    } catch (...) {
      // An exception leaving a thread would end the program, so it is held for the caller's
      // thread. Moving `next` to the end lets the other workers finish what they have and take
      // nothing new; only the first exception is kept.
      next = count;
      const std::lock_guard<std::mutex> lock(guard);
      if (!thrown) thrown = std::current_exception();
    }
  };
  std::vector<std::thread> workers;
  // The calling thread is one of the workers: 8 jobs for 3 recordings give n = 3, so two threads
  // are started. With no recordings none starts, and the call below returns at once.
  const size_t n = std::min<size_t>(static_cast<size_t>(std::max(jobs, 1)), count);
  for (size_t w = 1; w < n; ++w) workers.emplace_back(worker);
  worker();
  for (std::thread& t : workers) t.join();
  if (thrown) std::rethrow_exception(thrown);
  return failed ? 1 : 0;
}

// A trailing slash is enough, so a folder that does not exist yet counts too.
bool NamesFolder(const std::string& path) {
  struct stat st {};
  return (!path.empty() && path.back() == '/') ||
         (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

std::vector<std::string> FilesUnder(const std::string& folder) {
  std::vector<std::string> files;
  // `folder` must not be empty, because back() is read. Folders wait in a list instead of being
  // visited by recursion.
  std::vector<std::string> pending{folder.back() == '/' ? folder : folder + "/"};
  while (!pending.empty()) {
    const std::string dir = pending.back();
    pending.pop_back();
    DIR* d = opendir(dir.c_str());
    // A folder that cannot be opened is passed over without a message, so an empty result does not
    // prove there are no files.
    if (d == nullptr) continue;
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      struct stat st {};
      // The dot test drops hidden entries along with "." and "..", which would otherwise loop
      // forever. stat follows links, so a linked file or folder counts as its target.
      if (name[0] == '.' || stat((dir + name).c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) pending.push_back(dir + name + "/");
      if (S_ISREG(st.st_mode)) files.push_back(dir + name);
    }
    closedir(d);
  }
  // readdir promises no order; sorting makes the batch the same on every run.
  std::sort(files.begin(), files.end());
  return files;
}
