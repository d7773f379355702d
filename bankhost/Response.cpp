/*
 * Sizes an impulse measurement, runs it and reduces its spectra to two curves in dB. The plan
 * fixes the shape of the rows that MeasureImpulses fills through the caller's callbacks; the
 * caller turns each row into a spectrum and feeds it to ResponseTally before reading either curve.
 */
#include "bankhost/Response.h"

#include <algorithm>
#include <cmath>

ResponsePlan PlanResponse(const BankSettings& settings, int32_t delay, int32_t blockLength) {
  ResponsePlan plan;
  plan.period = 1 << settings.numStages;
  // Long enough for the whole response of an impulse anywhere in the first period.
  const int64_t span = 2 * static_cast<int64_t>(delay) + plan.period + 2 * blockLength;
  // Rounds up to whole blocks: 3 stages, a delay of 217 and blocks of 64 give a span of 434 + 8 +
  // 128 = 570, hence 9 blocks and 576 samples.
  plan.blocks = (span + blockLength - 1) / blockLength;
  plan.length = plan.blocks * blockLength;
  plan.points = 8192;
  while (plan.points < plan.length) plan.points *= 2;
  return plan;
}

bool MeasureImpulses(const ResponsePlan& plan, int32_t blockLength,
                     const std::function<void()>& reset,
                     const std::function<bool(int64_t, double*, double*)>& block,
                     std::vector<double>* rows) {
  std::vector<double> in(static_cast<size_t>(blockLength)), out(static_cast<size_t>(plan.length));
  rows->assign(static_cast<size_t>(plan.period * plan.length), 0.0);
  for (int32_t offset = 0; offset < plan.period; ++offset) {
    reset();
    for (int64_t b = 0; b < plan.blocks; ++b) {
      std::fill(in.begin(), in.end(), 0.0);
      // The impulse always falls in block 0, so blockLength must be at least the period.
      if (b == 0) in[static_cast<size_t>(offset)] = 1.0;
      if (!block(b, in.data(), out.data() + b * blockLength)) return false;
    }
    // The shift leaves the last `offset` samples of the row at the zeros assigned above.
    std::copy(out.begin() + offset, out.end(), rows->begin() + offset * plan.length);
  }
  return true;
}

ResponseTally::ResponseTally(int32_t period, int64_t points)
    : m_period(period),
      m_sum(static_cast<size_t>(points / 2 + 1)),
      m_power(static_cast<size_t>(points / 2 + 1), 0.0) {}

void ResponseTally::Add(const std::complex<double>* spectrum) {
  for (size_t k = 0; k < m_power.size(); ++k) {
    m_sum[k] += spectrum[k];
    m_power[k] += std::norm(spectrum[k]);
  }
}

double ResponseTally::RoundTripDb(int64_t k) const {
  // Divides by the period, not by the number of Add calls, so exactly one spectrum per impulse
  // position must have been added.
  const std::complex<double> mean = m_sum[static_cast<size_t>(k)] / static_cast<double>(m_period);
  return 20.0 * std::log10(std::max(std::abs(mean), 1e-12));
}

double ResponseTally::AliasingDb(int64_t k) const {
  const std::complex<double> mean = m_sum[static_cast<size_t>(k)] / static_cast<double>(m_period);
  // Mean power less the power of the mean: values 1 and 0 give 0.5 - 0.25 = 0.25, about -6 dB.
  // Equal values give 0, or slightly less by rounding, which the floor keeps out of the logarithm.
  return 10.0 *
         std::log10(std::max(m_power[static_cast<size_t>(k)] / m_period - std::norm(mean), 1e-24));
}
