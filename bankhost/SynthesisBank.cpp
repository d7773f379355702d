#include "bankhost/SynthesisBank.h"

#include <algorithm>

SynthesisBank::SynthesisBank(const PluginLibrary& mixer, const BankSettings& settings,
                             int32_t blockLength, int32_t sampleRate)
    : HostedHalf(mixer, settings, blockLength, sampleRate, &ConfigureBank) {}

int32_t SynthesisBank::Process(const double* const* subbands, double* output) {
  if (!ready()) return 0;
  const bool onePin = settings().inputStructure != 0;
  for (int32_t p = 0; p < SubbandCount(); ++p) {
    double* pin =
        onePin ? m_host.Input(0) + SubbandOffset(settings(), blockLength(), p) : m_host.Input(p);
    std::copy_n(subbands[p], SubbandLength(p), pin);
  }
  const int32_t result = m_host.Process();
  // A plug-in that failed wrote nothing: the host's blocks still hold the last good one.
  if (failed()) return 0;
  std::copy_n(m_host.Output(), blockLength(), output);
  return result;
}
