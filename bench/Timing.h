// Self-timed measurement for the benchmark programs that also run where Google Benchmark is
// not built (the 32-bit Windows build, under Wine), and the multiply-add peak of the core
// they run on, measured in the same run so that a form's share of it can be quoted.
#pragma once

#include <immintrin.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace timing {

// Calls per second of `call`: the fastest of `rounds` rounds (the one least disturbed by
// other work on the machine), each repeating the call for at least `roundSeconds`.
template <typename Call>
double CallsPerSecond(Call&& call, int rounds = 7, double roundSeconds = 0.05) {
  using Clock = std::chrono::steady_clock;
  call();
  double best = 0.0;
  for (int r = 0; r < rounds; ++r) {
    int64_t calls = 0;
    const Clock::time_point start = Clock::now();
    double elapsed = 0.0;
    do {
      call();
      ++calls;
      elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < roundSeconds);
    best = std::max(best, static_cast<double>(calls) / elapsed);
  }
  return best;
}

// Independent chains of four-wide fused multiply-adds, as many as the vector registers hold
// beside one operand (16 registers in 64-bit mode, 8 in 32-bit mode). Returns a value
// depending on every chain, so that none is optimised away.
#if defined(__x86_64__)
constexpr int kPeakChains = 12;
#else
constexpr int kPeakChains = 7;
#endif
constexpr int64_t kPeakSteps = 1 << 16;

__attribute__((target("avx2,fma"))) inline double FmaChains() {
  const __m256d factor = _mm256_set1_pd(0.999999);
  const __m256d addend = _mm256_set1_pd(1e-6);
  __m256d chains[kPeakChains];
  for (int c = 0; c < kPeakChains; ++c) chains[c] = _mm256_set1_pd(c);
  for (int64_t step = 0; step < kPeakSteps; ++step) {
#pragma GCC unroll 16
    for (int c = 0; c < kPeakChains; ++c) chains[c] = _mm256_fmadd_pd(chains[c], factor, addend);
  }
  __m256d sum = chains[0];
  for (int c = 1; c < kPeakChains; ++c) sum = _mm256_add_pd(sum, chains[c]);
  return _mm256_cvtsd_f64(sum);
}

// Multiply-adds per second (four per instruction) that one core reaches with nothing else
// to do; 0 where the processor has no fused multiply-add.
inline double FmaPeakPerSecond() {
  if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) return 0.0;
  volatile double sink = 0.0;
  const double calls = CallsPerSecond([&] { sink = sink + FmaChains(); });
  return calls * static_cast<double>(kPeakSteps) * kPeakChains * 4;
}

}  // namespace timing
