/*
 * Carries subband samples into the hosted plug-in and the rebuilt signal out, either block by
 * block through the host's own pin blocks or as many blocks in one library call. Both ways look up
 * where each subband lies, so the caller's arrays have the same form for either pin layout.
 */
#include "bankhost/SynthesisBank.h"

#include <algorithm>
#include <cstddef>

SynthesisBank::SynthesisBank(const PluginLibrary& mixer, const BankSettings& settings,
                             int32_t blockLength, int32_t sampleRate)
    : HostedHalf(mixer, settings, blockLength, sampleRate, &ConfigureBank) {}

double* SynthesisBank::Subband(int32_t p) {
  if (!ready()) return nullptr;
  if (settings().inputStructure == 0) return m_host.Input(p);
  // With a single pin, every subband is a stretch of pin 0's block.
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

int32_t SynthesisBank::ProcessBlocks(int32_t blocks, const double* const* subbands,
                                     double* output) {
  if (!ready() || blocks <= 0) return 0;
  const int32_t length = blockLength();
  std::vector<int32_t> lengths;
  std::vector<const double*> runs;
  // Turns the order from subband by subband to block by block. With blocks of 8 and subbands of 2,
  // 2 and 4 samples, the first sample of subband 2 in block 1 moves from subbands[2][4] to
  // m_onePin[8 + 4].
  if (settings().inputStructure != 0) {
    // One pin: each block holds the subbands one after another, as the plug-in takes them.
    m_onePin.resize(static_cast<size_t>(blocks) * static_cast<size_t>(length));
    for (int32_t b = 0; b < blocks; ++b)
      for (int32_t p = 0; p < SubbandCount(); ++p)
        std::copy_n(subbands[p] + static_cast<ptrdiff_t>(b) * SubbandLength(p), SubbandLength(p),
                    m_onePin.data() + static_cast<ptrdiff_t>(b) * length +
                        SubbandOffset(settings(), length, p));
    lengths.push_back(length);
    runs.push_back(m_onePin.data());
  } else {
    // With a pin per subband the caller's arrays already have the right order and are passed
    // without a copy.
    for (int32_t p = 0; p < SubbandCount(); ++p) {
      lengths.push_back(SubbandLength(p));
      runs.push_back(subbands[p]);
    }
  }
  double* outputs[] = {output};
  // Works on the arrays given here instead of the host's pin blocks, so results go to `output` and
  // are not to be read through Output().
  return m_library.ProcessBlocks(m_host.effect(), blocks,
                                 {static_cast<int32_t>(runs.size()), lengths.data(), runs.data()},
                                 {1, &length, outputs});
}
