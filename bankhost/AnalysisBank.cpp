/*
 * Runs the analysis half through a hosted instance: single blocks pass through the host's own pin
 * buffers, with or without a copy, while runs of blocks go to the library directly with the
 * caller's buffers.
 */
#include "bankhost/AnalysisBank.h"

#include <algorithm>
#include <vector>

namespace {

// Forces the one-pin-per-subband layout on a copy of the settings, so that an output pin number is
// also a subband number wherever this class indexes by p.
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
  // Input() is null until the bank is ready, so this test also guards the copy below.
  if (!ready()) return 0;
  std::copy_n(input, blockLength(), Input());
  const int32_t result = Process();
  // A plug-in that failed wrote nothing: the host's blocks still hold the last good one.
  if (failed()) return 0;
  for (int32_t p = 0; p < SubbandCount(); ++p)
    std::copy_n(Subband(p), SubbandLength(p), subbands[p]);
  return result;
}

int32_t AnalysisBank::ProcessBlocks(int32_t blocks, const double* input, double* const* subbands) {
  if (!ready() || blocks <= 0) return 0;
  const int32_t length = blockLength();
  std::vector<int32_t> lengths;
  for (int32_t p = 0; p < SubbandCount(); ++p) lengths.push_back(SubbandLength(p));
  const double* inputs[] = {input};
  return m_library.ProcessBlocks(m_host.effect(), blocks, {1, &length, inputs},
                                 {SubbandCount(), lengths.data(), subbands});
}
