// The whole-bank cases the round-trip tables share: a configuration and block length with
// the name the case is printed by, and the reconstruction SNR each design must reach.
#pragma once

#include <cstdint>
#include <string>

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

}  // namespace banktest
