#include "host/bridge/SharedBlocks.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

std::vector<std::string> SharedBlocks::Folders() {
  std::vector<std::string> folders = {"/dev/shm"};
  if (const char* temporary = std::getenv("TMPDIR"); temporary != nullptr && *temporary != '\0')
    folders.emplace_back(temporary);
  folders.emplace_back("/tmp");
  return folders;
}

std::unique_ptr<SharedBlocks> SharedBlocks::Make(size_t bytes, std::string* why,
                                                 const std::vector<std::string>& folders) {
  std::string tried;
  auto refused = [&tried](const std::string& folder, int error) {
    tried += (tried.empty() ? "" : ", ") + folder + " (" + std::strerror(error) + ")";
  };
  for (const std::string& folder : folders) {
    std::string path = folder + "/kvbridge-blocks-XXXXXX";
    const int fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) {
      refused(folder, errno);
      continue;
    }
    // Every page is reserved before either process touches one: a file system without room
    // refuses here, and the next folder is tried. A file only made long (ftruncate) would
    // map, and the first write to a page the full file system cannot give would end the
    // process with SIGBUS.
    int error = posix_fallocate(fd, 0, static_cast<off_t>(bytes));
    void* data = MAP_FAILED;
    if (error == 0) {
      data = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      if (data == MAP_FAILED) error = errno;
    }
    close(fd);
    if (data == MAP_FAILED) {
      unlink(path.c_str());
      refused(folder, error);
      continue;
    }
    return std::unique_ptr<SharedBlocks>(
        new SharedBlocks(std::move(path), static_cast<uint8_t*>(data), bytes));
  }
  *why = "no room for " + std::to_string((bytes + (1 << 20) - 1) >> 20) +
         " MiB of shared blocks in " + tried +
         ": free space there, or set TMPDIR to a folder with room";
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
