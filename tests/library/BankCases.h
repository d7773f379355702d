// The whole-bank cases the round-trip tables share: a configuration and block length with
// the name the case is printed by, and the reconstruction SNR each design must reach.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "bankhost/Bank.h"
#include "tests/support/BankNames.h"

namespace banktest {

struct BankCase {
  std::string name;
  BankSettings settings;
  int32_t m;
};

// "32C_octave_S4_pin_per_band_M1024".
inline BankCase MakeBankCase(const BankSettings& s, int32_t m) {
  return BankCase{std::string(testsupport::DesignName(s.filterType)) + "_" +
                      testsupport::TreeName(s.treeStructure) + "_S" + std::to_string(s.numStages) +
                      (s.inputStructure != 0 ? "_one_pin" : "_pin_per_band") + "_M" +
                      std::to_string(m),
                  s, m};
}

// The least reconstruction SNR of each design through the whole cascade, in dB: the
// Johnston designs are near-perfect, not perfect, reconstruction filters.
inline double MinimumSnr(int32_t filter) {
  static const double minimum[] = {54.0, 47.0, 29.0, 48.0};
  return minimum[filter];
}

// The worst reconstruction SNR measured per design, tree and stage count over the cases
// run, printed as a table when the suite ends (a figure for the reader; nothing is judged
// on it).
class WorstSnr {
 public:
  void Record(const BankSettings& s, double snr) {
    auto [it, fresh] = m_worst.emplace(std::tuple(s.filterType, s.treeStructure, s.numStages), snr);
    if (!fresh) it->second = std::min(it->second, snr);
  }

  // A row a design and tree, a column a stage count of `stages`; "-" where none ran.
  void Print(const char* title, const std::vector<int32_t>& stages) const {
    if (m_worst.empty()) return;
    std::printf("\n%s\n%-8s %-8s", title, "design", "tree");
    for (int32_t count : stages) std::printf("   S=%d", count);
    std::printf("\n");
    for (int32_t filter = 0; filter < 4; ++filter) {
      for (int32_t tree : {1, 0}) {
        std::printf("%-8s %-8s", testsupport::DesignName(filter), testsupport::TreeName(tree));
        for (int32_t count : stages) {
          const auto it = m_worst.find(std::tuple(filter, tree, count));
          if (it == m_worst.end())
            std::printf(" %5s", "-");
          else
            std::printf(" %5.1f", it->second);
        }
        std::printf("\n");
      }
    }
  }

 private:
  std::map<std::tuple<int32_t, int32_t, int32_t>, double> m_worst;
};

}  // namespace banktest
