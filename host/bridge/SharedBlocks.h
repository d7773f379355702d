// Memory that the host and the bridge both map: a file made here, in the first of /dev/shm,
// $TMPDIR and /tmp that has room for all of it (its pages are reserved before use), mapped by the
// bridge through its Windows name and removed from the file system as soon as both have mapped it,
// so that nothing is left behind whichever side ends first. The blocks of Process cross in it
// instead of through the pipe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class SharedBlocks {
 public:
  // The folders tried in turn: /dev/shm, then $TMPDIR when set, then /tmp.
  static std::vector<std::string> Folders();
  // `bytes` of zeros, mapped here, in the first of `folders` whose file system can hold them;
  // null, with the reason in *why (each folder tried and what it answered, and what to do),
  // when none can.
  static std::unique_ptr<SharedBlocks> Make(size_t bytes, std::string* why,
                                            const std::vector<std::string>& folders = Folders());
  ~SharedBlocks();
  SharedBlocks(const SharedBlocks&) = delete;
  SharedBlocks& operator=(const SharedBlocks&) = delete;

  uint8_t* data() const { return m_data; }
  size_t size() const { return m_size; }
  // The file's name, until Unlink.
  const std::string& path() const { return m_path; }
  // Removes the file's name (once the bridge has mapped it too).
  void Unlink();

 private:
  SharedBlocks(std::string path, uint8_t* data, size_t size)
      : m_path(std::move(path)), m_data(data), m_size(size) {}
  std::string m_path;
  uint8_t* m_data;
  size_t m_size;
};
