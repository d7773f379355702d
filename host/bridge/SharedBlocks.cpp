#include "host/bridge/SharedBlocks.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

std::unique_ptr<SharedBlocks> SharedBlocks::Make(size_t bytes, std::string* why) {
  std::vector<std::string> folders = {"/dev/shm"};
  if (const char* temporary = std::getenv("TMPDIR"); temporary != nullptr && *temporary != '\0')
    folders.emplace_back(temporary);
  folders.emplace_back("/tmp");
  std::string tried;
  for (const std::string& folder : folders) {
    std::string path = folder + "/kvbridge-blocks-XXXXXX";
    const int fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) {
      tried += (tried.empty() ? "" : ", ") + folder + " (" + std::strerror(errno) + ")";
      continue;
    }
    void* data = MAP_FAILED;
    if (ftruncate(fd, static_cast<off_t>(bytes)) == 0)
      data = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    const int error = errno;
    close(fd);
    if (data == MAP_FAILED) {
      unlink(path.c_str());
      tried += (tried.empty() ? "" : ", ") + folder + " (" + std::strerror(error) + ")";
      continue;
    }
    return std::unique_ptr<SharedBlocks>(
        new SharedBlocks(std::move(path), static_cast<uint8_t*>(data), bytes));
  }
  *why = "no file for the shared blocks in " + tried;
  return nullptr;
}

SharedBlocks::~SharedBlocks() {
  Unlink();
  munmap(m_data, m_size);
}

void SharedBlocks::Unlink() {
  if (m_path.empty()) return;
  unlink(m_path.c_str());
  m_path.clear();
}
