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

double* AnalysisBank::Input() { return ready() ? m_host.Input(0) : nullptr; }

const double* AnalysisBank::Subband(int32_t p) const {
  return ready() ? m_host.Output(p) : nullptr;
}

int32_t AnalysisBank::Process() { return ready() ? m_host.Process() : 0; }

int32_t AnalysisBank::Process(const double* input, double* const* subbands) {
  if (!ready()) return 0;
  std::copy_n(input, blockLength(), Input());
  const int32_t result = Process();
  // A plug-in that failed wrote nothing: the host's blocks still hold the last good one.
  if (failed()) return 0;
  for (int32_t p = 0; p < SubbandCount(); ++p)
    std::copy_n(Subband(p), SubbandLength(p), subbands[p]);
  return result;
}
