#include "bankhost/SynthesisBank.h"

#include <algorithm>

SynthesisBank::SynthesisBank(const PluginLibrary& mixer, const BankSettings& settings,
                             int32_t blockLength, int32_t sampleRate)
    : HostedHalf(mixer, settings, blockLength, sampleRate, &ConfigureBank) {}

double* SynthesisBank::Subband(int32_t p) {
  if (!ready()) return nullptr;
  if (settings().inputStructure == 0) return m_host.Input(p);
  return m_host.Input(0) + SubbandOffset(settings(), blockLength(), p);
}

const double* SynthesisBank::Output() const { return ready() ? m_host.Output() : nullptr; }

int32_t SynthesisBank::Process() { return ready() ? m_host.Process() : 0; }

int32_t SynthesisBank::Process(const double* const* subbands, double* output) {
  if (!ready()) return 0;
  for (int32_t p = 0; p < SubbandCount(); ++p)
    std::copy_n(subbands[p], SubbandLength(p), Subband(p));
  const int32_t result = Process();
  // A plug-in that failed wrote nothing: the host's blocks still hold the last good one.
  if (failed()) return 0;
  std::copy_n(Output(), blockLength(), output);
  return result;
}
