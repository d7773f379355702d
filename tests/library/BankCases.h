// The whole-bank cases the round-trip tables share: a configuration and block length with
// the name the case is printed by, the reconstruction SNR each design must reach, and the
// table of what each reached.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <tuple>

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

// The worst reconstruction SNR per design, tree and stage count over the cases a suite ran,
// printed as a table when it ends.
class SnrTable {
 public:
  void Record(const BankSettings& s, double snr) {
    auto [it, fresh] = m_worst.emplace(std::tuple(s.filterType, s.treeStructure, s.numStages), snr);
    if (!fresh) it->second = std::min(it->second, snr);
  }
  // `title` above the table, one column per stage count of `stages`; "-" where none ran.
  void Print(const char* title, std::initializer_list<int32_t> stages) const {
    if (m_worst.empty()) return;
    std::printf("\n%s\n%-6s %-8s", title, "design", "tree");
    for (int32_t s : stages) std::printf("   S=%d", s);
    std::printf("\n");
    for (int32_t filter = 0; filter < 4; ++filter)
      for (int32_t tree : {1, 0}) {
        std::printf("%-6s %-8s", testsupport::DesignName(filter), testsupport::TreeName(tree));
        for (int32_t s : stages) {
          const auto it = m_worst.find(std::tuple(filter, tree, s));
          if (it == m_worst.end())
            std::printf(" %5s", "-");
          else
            std::printf(" %5.1f", it->second);
        }
        std::printf("\n");
      }
  }

 private:
  std::map<std::tuple<int32_t, int32_t, int32_t>, double> m_worst;
};

}  // namespace banktest
