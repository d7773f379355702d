// Prints the least reconstruction SNR of each design, one "32C 54" line a design, from the
// library tests' own table: the Python tests read the figures from the build that holds them.
#include <cstdio>

#include "tests/library/BankCases.h"

int main() {
  for (int32_t filter = 0; filter < 4; ++filter)
    std::printf("%s %.17g\n", FilterName(filter), banktest::MinimumSnr(filter));
  return 0;
}
