// The bank's frequency response as kvhost response and the Python module measure it. The
// bank repeats itself every 2^S samples; an impulse at each of those positions goes through
// the whole bank (analysis, any edit of the subbands, synthesis), and each response is
// shifted back to its impulse. The mean of their spectra is the time-invariant part, the
// round trip; what they differ by is the aliasing the bank does not cancel.
#pragma once

#include <complex>
#include <cstdint>
#include <functional>
#include <vector>

#include "bankhost/Bank.h"

struct ResponsePlan {
  int32_t period = 0;  // positions of the impulse: 2^S
  int64_t blocks = 0;  // blocks each position runs, enough for the whole response
  int64_t length = 0;  // samples of each response: blocks × the block length
  int64_t points = 0;  // the spectra's grid: the next power of two from `length`, 8192 at least
};

// For a bank of `settings` whose reported delay is `delay`, run in `blockLength` blocks.
ResponsePlan PlanResponse(const BankSettings& settings, int32_t delay, int32_t blockLength);

// Runs the impulse at every position: `reset` before each, then `block(b, in, out)` for
// each of its blocks (`blockLength` samples in, refilled for every block, and as many
// out). The responses go into `rows`,
// period × length, row k the response to the impulse at k shifted back by k. Stops and
// returns false when `block` does.
bool MeasureImpulses(const ResponsePlan& plan, int32_t blockLength,
                     const std::function<void()>& reset,
                     const std::function<bool(int64_t, double*, double*)>& block,
                     std::vector<double>* rows);

// The spectra of the rows, bin by bin, over the points / 2 + 1 bins of the grid.
class ResponseTally {
 public:
  ResponseTally(int32_t period, int64_t points);
  // One row's spectrum, its first points / 2 + 1 bins.
  void Add(const std::complex<double>* spectrum);
  int64_t bins() const { return static_cast<int64_t>(m_power.size()); }
  // The round trip at bin k, dB (floored at −240 dB).
  double RoundTripDb(int64_t k) const;
  // The aliasing at bin k: the mean power about the mean spectrum, dB (floored at −240 dB).
  double AliasingDb(int64_t k) const;

 private:
  int32_t m_period;
  std::vector<std::complex<double>> m_sum;
  std::vector<double> m_power;
};
