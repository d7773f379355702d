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
    : m_splitter(splitter), m_host(splitter, blockLength, sampleRate), m_blockLength(blockLength) {
  if (!m_host.created()) {
    m_error = splitter.loaded() ? "the analysis plug-in gave no instance" : splitter.error();
    return;
  }
  if (!ConfigureSplitter(m_host, OnePinPerSubband(settings), blockLength, &m_error)) return;
  m_host.Start();
  m_ready = true;
}

AnalysisBank::~AnalysisBank() = default;

void AnalysisBank::Process(const double* input, double* const* subbands) {
  if (!m_ready) return;
  std::copy_n(input, m_blockLength, m_host.Input(0));
  m_host.Process();
  // A plug-in that failed wrote nothing: the host's blocks still hold the last good one.
  if (failed()) return;
  for (int32_t p = 0; p < m_host.OutputPinCount(); ++p)
    std::copy_n(m_host.Output(p), m_host.OutputBlockLength(p), subbands[p]);
}

void AnalysisBank::Reset() {
  if (!m_ready) return;
  m_host.Stop();
  m_host.Start();
}
