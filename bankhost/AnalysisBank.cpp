#include "bankhost/AnalysisBank.h"

#include <algorithm>

namespace {

BankSettings OnePinPerSubband(BankSettings settings) {
  settings.inputStructure = 0;
  return settings;
}

}  // namespace

AnalysisBank::AnalysisBank(const PluginLibrary& splitter, const BankSettings& settings,
                           int32_t blockLength, int32_t sampleRate)
    : HostedHalf(splitter, OnePinPerSubband(settings), blockLength, sampleRate,
                 &ConfigureSplitter) {}

int32_t AnalysisBank::Process(const double* input, double* const* subbands) {
  if (!ready()) return 0;
  std::copy_n(input, blockLength(), m_host.Input(0));
  const int32_t result = m_host.Process();
  // A plug-in that failed wrote nothing: the host's blocks still hold the last good one.
  if (failed()) return 0;
  for (int32_t p = 0; p < SubbandCount(); ++p)
    std::copy_n(m_host.Output(p), SubbandLength(p), subbands[p]);
  return result;
}
