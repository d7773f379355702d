// Self-timed measurement for the benchmark programs that also run where Google Benchmark is
// not built (the 32-bit Windows build, under Wine), and the multiply-add peak of the core
// they run on, measured in the same run so that a form's share of it can be quoted.
#pragma once

#include <immintrin.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace timing {

// Calls per second of `call`: the fastest of `rounds` rounds (the one least disturbed by
// other work on the machine), each repeating the call for at least `roundSeconds`. The clock
// is read once per batch of calls lasting about a hundredth of a round: a read costs about
// as much as a short block's Process, so reading it around every call would time it too.
template <typename Call>
double CallsPerSecond(Call&& call, int rounds = 7, double roundSeconds = 0.05) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point first = Clock::now();
  call();
  const double once = std::chrono::duration<double>(Clock::now() - first).count();
  const int64_t batch =
      std::clamp<int64_t>(static_cast<int64_t>(roundSeconds / 100 / std::max(once, 1e-9)), 1, 4096);
  double best = 0.0;
  for (int r = 0; r < rounds; ++r) {
    int64_t calls = 0;
    const Clock::time_point start = Clock::now();
    double elapsed = 0.0;
    do {
      for (int64_t i = 0; i < batch; ++i) call();
      calls += batch;
      elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < roundSeconds);
    best = std::max(best, static_cast<double>(calls) / elapsed);
  }
  return best;
}

// Calls per second of each of `calls`, measured in turns: every round gives each call one
// window of `windowSeconds`, so that a slow spell of a shared machine falls on all of them
// alike, and the fastest window of each counts. Ratios between them are what to quote.
inline std::vector<double> CallsPerSecondInTurns(const std::vector<std::function<void()>>& calls,
                                                 int rounds = 9, double windowSeconds = 0.02) {
  std::vector<double> best(calls.size(), 0.0);
  for (int r = 0; r < rounds; ++r)
    for (size_t i = 0; i < calls.size(); ++i)
      best[i] = std::max(best[i], CallsPerSecond(calls[i], 1, windowSeconds));
  return best;
}

// Independent chains of four-wide fused multiply-adds held in registers alone: each step
// replaces every register r by r·r + r, so every chain depends only on itself and no step
// waits on a load (a memory operand would make the peak the load ports' and read it low).
// The registers start at zero and stay there. One chain per vector register: 8 in 32-bit
// mode, 12 of the 16 in 64-bit mode, at least the latency times the multiply-add units of
// current processors. Written out, so that no compiler choice adds a spill.
constexpr int64_t PEAK_STEPS = 1 << 16;
#if defined(__x86_64__)
constexpr int PEAK_CHAINS = 12;
#define SUBBANDMIXER_PEAK_CHAINS(step)                                                      \
  step("0") step("1") step("2") step("3") step("4") step("5") step("6") step("7") step("8") \
      step("9") step("10") step("11")
#define SUBBANDMIXER_PEAK_CLOBBERS \
  "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11"
#else
constexpr int PEAK_CHAINS = 8;
#define SUBBANDMIXER_PEAK_CHAINS(step) \
  step("0") step("1") step("2") step("3") step("4") step("5") step("6") step("7")
#define SUBBANDMIXER_PEAK_CLOBBERS "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7"
#endif
#define SUBBANDMIXER_PEAK_CLEAR(r) "vxorpd %%ymm" r ", %%ymm" r ", %%ymm" r "\n\t"
#define SUBBANDMIXER_PEAK_STEP(r) "vfmadd231pd %%ymm" r ", %%ymm" r ", %%ymm" r "\n\t"

__attribute__((target("avx2,fma"))) inline void FmaChains() {
  intptr_t steps = PEAK_STEPS;
  __asm__ volatile(SUBBANDMIXER_PEAK_CHAINS(SUBBANDMIXER_PEAK_CLEAR) "1:\n\t" SUBBANDMIXER_PEAK_CHAINS(
                       SUBBANDMIXER_PEAK_STEP) "sub $1, %[steps]\n\t"
                                               "jnz 1b\n\t"
                                               "vzeroupper\n\t"
                   : [steps] "+r"(steps)
                   :
                   : "cc", SUBBANDMIXER_PEAK_CLOBBERS);
}

// Whether this processor has the fused multiply-add the peak is measured with.
inline bool HasFma() { return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"); }

// The multiply-adds (four per instruction) of one FmaChains call.
inline constexpr double PEAK_MULTIPLY_ADDS_PER_CALL = double{PEAK_STEPS} * PEAK_CHAINS * 4;

// Multiply-adds per second that one core reaches with nothing else to do; 0 where the
// processor has no fused multiply-add. A table measures FmaChains in turns with its own
// calls instead, so that the peak sees the same machine as they do.
inline double FmaPeakPerSecond() {
  if (!HasFma()) return 0.0;
  return CallsPerSecond([] { FmaChains(); }, 15) * PEAK_MULTIPLY_ADDS_PER_CALL;
}

}  // namespace timing
