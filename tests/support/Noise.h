// White noise for tests and benchmarks: the same seed gives the same samples from one run to
// the next, so that a failure can be replayed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace testsupport {

// `count` samples uniform in [-1, 1).
inline std::vector<double> Noise(std::size_t count, uint64_t seed) {
  std::mt19937_64 engine(seed);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  std::vector<double> values(count);
  for (double& v : values) v = uniform(engine);
  return values;
}

}  // namespace testsupport
