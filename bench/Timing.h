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

#include "engine/NodeForms.h"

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

// The multiply-add peak of the widest vectors the core has: fused multiply-adds on registers
// alone, each into a register just cleared by a zeroing idiom (which the core resolves when
// it renames, with no execution unit), so that no multiply-add waits on another and no step
// waits on a load (a memory operand would make the peak the load ports' and read it low).
// Six destinations and two sources fit the 8 vector registers of 32-bit mode, so the 32-bit
// build measures the peak exactly as the 64-bit one does: chains held in registers would be
// limited to 8 there, too few to cover the latency of two multiply-add units. The registers
// hold zeros throughout. Written out, so that no compiler choice adds a spill.
constexpr int64_t PEAK_STEPS = 1 << 15;
constexpr int PEAK_MULTIPLY_ADDS_PER_STEP = 12;  // vector instructions
#define SUBBANDMIXER_PEAK_SIX(step) step("0") step("1") step("2") step("3") step("4") step("5")
#define SUBBANDMIXER_PEAK_LOOP(clear, step) \
  clear("6") clear("7") "1:\n\t" SUBBANDMIXER_PEAK_SIX(step) SUBBANDMIXER_PEAK_SIX(step) "sub $1, %[steps]\n\t"               \
                                                              "jnz 1b\n\t"                         \
                                                              "vzeroupper\n\t"
#define SUBBANDMIXER_PEAK_CLOBBERS "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7"
#define SUBBANDMIXER_YMM_CLEAR(r) "vxorpd %%ymm" r ", %%ymm" r ", %%ymm" r "\n\t"
#define SUBBANDMIXER_YMM_STEP(r) \
  SUBBANDMIXER_YMM_CLEAR(r) "vfmadd231pd %%ymm6, %%ymm7, %%ymm" r "\n\t"
#define SUBBANDMIXER_ZMM_CLEAR(r) "vpxorq %%zmm" r ", %%zmm" r ", %%zmm" r "\n\t"
#define SUBBANDMIXER_ZMM_STEP(r) \
  SUBBANDMIXER_ZMM_CLEAR(r) "vfmadd231pd %%zmm6, %%zmm7, %%zmm" r "\n\t"

__attribute__((target("avx2,fma"))) inline void FmaSteps256() {
  intptr_t steps = PEAK_STEPS;
  __asm__ volatile(SUBBANDMIXER_PEAK_LOOP(SUBBANDMIXER_YMM_CLEAR, SUBBANDMIXER_YMM_STEP)
                   : [steps] "+r"(steps)
                   :
                   : "cc", SUBBANDMIXER_PEAK_CLOBBERS);
}

__attribute__((target("avx512f"))) inline void FmaSteps512() {
  intptr_t steps = PEAK_STEPS;
  __asm__ volatile(SUBBANDMIXER_PEAK_LOOP(SUBBANDMIXER_ZMM_CLEAR, SUBBANDMIXER_ZMM_STEP)
                   : [steps] "+r"(steps)
                   :
                   : "cc", SUBBANDMIXER_PEAK_CLOBBERS);
}

// Whether the processor has the 512-bit multiply-add and its operating system saves the
// 512-bit registers (the same check as the engine's AVX-512 form).
// Asked once: CPUID, which the check runs, costs as much as the measured call in a virtual
// machine.
inline bool Has512() {
  static const bool has = IsNodeFormAvailable(NODE_FORM_AVX512);
  return has;
}

// Whether this processor has a fused multiply-add the peak is measured with (the engine's
// check for its AVX2 form).
inline bool HasFma() { return IsNodeFormAvailable(NODE_FORM_AVX2_FMA); }

// Doubles per multiply-add of the widest vectors: 8 or 4 (0 without fused multiply-adds).
inline int PeakLanes() { return Has512() ? 8 : HasFma() ? 4 : 0; }

// One measured call of the peak.
inline void FmaChains() {
  if (Has512())
    FmaSteps512();
  else if (HasFma())
    FmaSteps256();
}

// The multiply-adds (doubles) of one FmaChains call.
inline double PeakMultiplyAddsPerCall() {
  return double{PEAK_STEPS} * PEAK_MULTIPLY_ADDS_PER_STEP * PeakLanes();
}

// Multiply-adds per second that one core reaches with nothing else to do; 0 where the
// processor has no fused multiply-add. A table measures FmaChains in turns with its own
// calls instead, so that the peak sees the same machine as they do.
inline double FmaPeakPerSecond() {
  if (!HasFma()) return 0.0;
  return CallsPerSecond([] { FmaChains(); }, 15) * PeakMultiplyAddsPerCall();
}

}  // namespace timing
