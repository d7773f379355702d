// The bank configurations the speed figures are quoted for, shared by the benchmark
// programs so that their tables line up row for row, and the buffer placements every
// configuration is measured over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "bankhost/Bank.h"
#include "bench/Timing.h"

struct BenchCase {
  const char* name;
  BankSettings settings;
  int32_t blockLength;  // M
};

// The four configurations of the speed targets: both trees at 4 stages with a 32-tap design
// and 1024-sample blocks, and at 8 stages with the 64-tap design and 4096-sample blocks.
inline const BenchCase TARGET_CASES[] = {
    {"octave_S4_N32_M1024", {1, 4, 0, 0}, 1024},
    {"uniform_S4_N32_M1024", {0, 4, 0, 0}, 1024},
    {"octave_S8_N64_M4096", {1, 8, 3, 0}, 4096},
    {"uniform_S8_N64_M4096", {0, 8, 3, 0}, 4096},
};

// The target configurations and, before the 4-stage ones, the small blocks that hosts use:
// there the fixed cost of a call and of each node weighs most.
inline const BenchCase BENCH_CASES[] = {
    {"octave_S4_N32_M16", {1, 4, 0, 0}, 16},
    {"octave_S4_N32_M64", {1, 4, 0, 0}, 64},
    {"octave_S4_N32_M256", {1, 4, 0, 0}, 256},
    TARGET_CASES[0],
    {"uniform_S4_N32_M16", {0, 4, 0, 0}, 16},
    {"uniform_S4_N32_M64", {0, 4, 0, 0}, 64},
    {"uniform_S4_N32_M256", {0, 4, 0, 0}, 256},
    TARGET_CASES[1],
    TARGET_CASES[2],
    TARGET_CASES[3],
};

// Where a block's first sample lies past a 4096-byte boundary. A processor that matches a
// load to earlier stores by the low 12 address bits alone stalls when a buffer the library
// writes trails one it reads by a little less than the distance in flight, so the same call
// can run at very different speeds depending on where the host's blocks happen to lie.
inline constexpr int32_t PLACEMENT_OFFSETS[] = {0, 16, 64, 2048};
inline constexpr size_t PLACEMENT_COUNT = sizeof(PLACEMENT_OFFSETS) / sizeof(PLACEMENT_OFFSETS[0]);

// Blocks of doubles, each starting `offsetBytes` (a multiple of 8 below 4096) past a
// 4096-byte boundary of its own.
class PlacedBlocks {
 public:
  PlacedBlocks(const std::vector<int32_t>& lengths, int32_t offsetBytes) {
    for (int32_t length : lengths) {
      m_storage.emplace_back(static_cast<size_t>(length) + 2 * kPage, 0.0);
      const uintptr_t raw = reinterpret_cast<uintptr_t>(m_storage.back().data());
      const uintptr_t page =
          (raw + kPage * sizeof(double) - 1) / (kPage * sizeof(double)) * (kPage * sizeof(double));
      m_blocks.push_back(reinterpret_cast<double*>(page + static_cast<uintptr_t>(offsetBytes)));
    }
  }
  double* operator[](size_t i) const { return m_blocks[i]; }
  const std::vector<double*>& blocks() const { return m_blocks; }

 private:
  static constexpr size_t kPage = 4096 / sizeof(double);
  std::vector<std::vector<double>> m_storage;
  std::vector<double*> m_blocks;
};

// What built the library at `path`, as its engine wrote it into the file
// (engine/NodeForms.cpp), or why that is not known.
inline std::string BuildOf(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return "(cannot read " + path + ")";
  std::string bytes;
  char chunk[65536];
  for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) bytes.append(chunk, got);
  std::fclose(file);
  const std::string mark = "subbandmixer-build: ";
  const size_t at = bytes.find(mark);
  if (at == std::string::npos) return "(no build mark)";
  const size_t end = bytes.find('\0', at);
  return bytes.substr(at + mark.size(), end - at - mark.size());
}

// The lines every table starts with after its title: which build of which library each row
// label names, how the peak is measured, and where `blocks` (what the placements move) lie.
inline void PrintPeakAndPlacements(
    const char* blocks, const std::vector<std::pair<std::string, std::string>>& libraries) {
  for (const auto& [label, path] : libraries)
    std::printf("%-22s %s\n%-22s   built %s\n", label.c_str(), path.c_str(), "",
                BuildOf(path).c_str());
  std::printf(
      "multiply-add peak: %d-bit vectors (the widest this core runs), independent fused "
      "multiply-adds on registers, measured in turns with each table; alone %.3g a second\n",
      64 * timing::PeakLanes(), timing::FmaPeakPerSecond());
  std::printf("placements: %s", blocks);
  for (int32_t offset : PLACEMENT_OFFSETS) std::printf(" %d", offset);
  std::printf(" bytes past a 4096-byte boundary; min and max over them\n\n");
}
