// The bank configurations the speed figures are quoted for, shared by the benchmark
// programs so that their tables line up row for row.
#pragma once

#include <cstdint>

#include "bankhost/Bank.h"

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
