#include "tools/Batch.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

int RunBatch(int32_t jobs, size_t count, const std::function<int(size_t)>& one) {
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  // An exception (memory that ran out) would end the process from a worker's thread: the
  // first is kept, no new recording starts, and it is raised again once all have stopped.
  std::mutex guard;
  std::exception_ptr thrown;
  auto worker = [&] {
    try {
      for (size_t i = next++; i < count; i = next++)
        if (one(i) != 0) failed = true;
    } catch (...) {
      next = count;
      const std::lock_guard<std::mutex> lock(guard);
      if (!thrown) thrown = std::current_exception();
    }
  };
  std::vector<std::thread> workers;
  const size_t n = std::min<size_t>(static_cast<size_t>(std::max(jobs, 1)), count);
  for (size_t w = 1; w < n; ++w) workers.emplace_back(worker);
  worker();
  for (std::thread& t : workers) t.join();
  if (thrown) std::rethrow_exception(thrown);
  return failed ? 1 : 0;
}

bool NamesFolder(const std::string& path) {
  struct stat st {};
  return (!path.empty() && path.back() == '/') ||
         (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> files;
  const std::string dir = folder.back() == '/' ? folder : folder + "/";
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      struct stat st {};
      if (name[0] != '.' && stat((dir + name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
        files.push_back(dir + name);
    }
    closedir(d);
  }
  std::sort(files.begin(), files.end());
  return files;
}
