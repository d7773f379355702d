/*
 * Drives one plug-in instance per channel over a multichannel signal, splitting it into subbands
 * or rebuilding it from them, and measures the impulse responses of the two halves in series. The
 * constructor fixes the subband lengths and readies the instances; a Process call then goes
 * channel by channel and times only the plug-in calls. A bridged library is given pointers to runs
 * of blocks, while a native one has each block copied through the instance's own pin blocks. The
 * first failure stays in m_error, which makes later Process calls return at once; Reset restores
 * the instances but does not clear it.
 */
#include "bankhost/BankRun.h"

#include <algorithm>
#include <chrono>
#include <type_traits>

namespace {

// Where block b of a run starts, for runs of `length` samples per block.
template <typename Sample>
Sample* At(Sample* run, int64_t b, int32_t length) {
  // The product is taken in 64 bits: block 3000000 of 1024 samples starts at sample 3072000000,
  // beyond what an int32_t holds.
  return run + b * static_cast<int64_t>(length);
}

// `count` samples of subband p from `from` into `to` (which may be `from`), each times
// factors[p] where there are factors: the one place a gain meets a sample, so that every
// path through the run (in place or copied, native or bridged) gives the same bits.
void CopyScaled(const double* from, double* to, int64_t count, const double* factors, int32_t p) {
  // A factor of exactly 1 copies the samples untouched, or does nothing in place, where
  // std::copy_n must not be given its own source as destination. A factor of 0 still goes through
  // the multiplication.
  if (factors == nullptr || factors[p] == 1.0) {
    if (to != from) std::copy_n(from, count, to);
    return;
  }
  for (int64_t i = 0; i < count; ++i) to[i] = from[i] * factors[p];
}

using Clock = std::chrono::steady_clock;

// A steady clock, so that a change of the system time during a call cannot distort the sum.
double Since(Clock::time_point begin) {
  return std::chrono::duration<double>(Clock::now() - begin).count();
}

}  // namespace

int32_t BlocksPerRun(int32_t blockLength, bool bridged) {
  // With 1024-sample blocks this gives 16 natively and 256 through the bridge. A block longer than
  // the budget divides to 0 and is raised to 1, so the loops that step by this value always
  // advance; a length of 0 or less is divided as 1.
  return std::max(1, (bridged ? 262144 : 16384) / std::max(blockLength, 1));
}

template <class Bank>
HalfRun<Bank>::HalfRun(const PluginLibrary& library, const BankConfig& config, int32_t channels)
    : m_library(library), m_config(config), m_count(SubbandCount(config.settings)) {
  // The lengths come before the library check, so length(p) can be asked even of a run whose
  // library did not load.
  for (int32_t p = 0; p < m_count; ++p)
    m_lengths.push_back(SubbandBlockLength(config.settings, config.blockLength, p));
  if (!library.loaded()) {
    m_error = library.error();
    return;
  }
  for (int32_t c = 0; c < channels; ++c) {
    m_banks.push_back(
        std::make_unique<Bank>(library, config.settings, config.blockLength, config.sampleRate));
    // The first instance that is not ready ends the construction. It stays in m_banks, so
    // channels() then counts the instances tried, not those asked for.
    if (!m_banks.back()->ready()) {
      m_error = m_banks.back()->error();
      return;
    }
  }
}

template <class Bank>
HalfRun<Bank>::~HalfRun() = default;

template <class Bank>
const char* HalfRun<Bank>::name() const {
  return std::is_same_v<Bank, AnalysisBank> ? "SubbandSplitter" : "SubbandMixer";
}

template <class Bank>
void HalfRun<Bank>::Reset() {
  for (auto& bank : m_banks) bank->Reset();
}

template <class Bank>
bool HalfRun<Bank>::Check(size_t c) {
  // A failed plug-in is reported ahead of damaged guards, so its own reason is the one kept.
  if (m_banks[c]->failed()) {
    m_error = m_library.error();
    return false;
  }
  if (!m_banks[c]->guardsIntact()) {
    m_error = WROTE_OUTSIDE_BLOCKS;
    return false;
  }
  return true;
}

// The member templates are defined in this source file, so both forms must be instantiated here
// for other sources to link against them. A third kind of bank would need its own line.
template class HalfRun<AnalysisBank>;
template class HalfRun<SynthesisBank>;

AnalysisRun::AnalysisRun(const PluginLibrary& splitter, const BankConfig& config, int32_t channels)
    : HalfRun(splitter, config, channels), m_pointers(static_cast<size_t>(m_count)) {}

bool AnalysisRun::Process(const double* signal, int64_t stride, double* const* bands,
                          const int64_t* bandStrides, int64_t blocks, const double* factors) {
  if (!ok()) return false;
  const int32_t m = m_config.blockLength;
  for (size_t c = 0; c < m_banks.size(); ++c) {
    AnalysisBank& bank = *m_banks[c];
    const auto channel = static_cast<int64_t>(c);
    const double* in = signal + channel * stride;
    if (m_library.bridged()) {
      const int32_t run = blocksPerRun();
      for (int64_t b = 0; b < blocks; b += run) {
        // The last run may be shorter: 600 blocks in runs of 256 go as 256, 256 and 88.
        const auto n = static_cast<int32_t>(std::min<int64_t>(run, blocks - b));
        for (int32_t p = 0; p < m_count; ++p)
          m_pointers[static_cast<size_t>(p)] =
              At(bands[p] + channel * bandStrides[p], b, m_lengths[static_cast<size_t>(p)]);
        const auto begin = Clock::now();
        // The pointers lead straight into the caller's bands, so the plug-in's output lands in its
        // final place and the factors are applied there afterwards, in place.
        bank.ProcessBlocks(n, At(in, b, m), m_pointers.data());
        m_seconds += Since(begin);
        if (!Check(c)) return false;
        for (int32_t p = 0; p < m_count; ++p) {
          double* x = m_pointers[static_cast<size_t>(p)];
          CopyScaled(x, x, int64_t{n} * m_lengths[static_cast<size_t>(p)], factors, p);
        }
      }
      continue;
    }
    for (int64_t b = 0; b < blocks; ++b) {
      // The instance reads its own input block, so the samples must be there before Process, and
      // its subbands are read out only after Check has passed.
      std::copy_n(At(in, b, m), m, bank.Input());
      const auto begin = Clock::now();
      bank.Process();
      m_seconds += Since(begin);
      if (!Check(c)) return false;
      for (int32_t p = 0; p < m_count; ++p) {
        const int32_t length = m_lengths[static_cast<size_t>(p)];
        CopyScaled(bank.Subband(p), At(bands[p] + channel * bandStrides[p], b, length), length,
                   factors, p);
      }
    }
  }
  return true;
}

SynthesisRun::SynthesisRun(const PluginLibrary& mixer, const BankConfig& config, int32_t channels)
    : HalfRun(mixer, config, channels), m_pointers(static_cast<size_t>(m_count)) {
  // The bridge's runs of scaled blocks are made ahead, so that a call allocates nothing.
  if (mixer.bridged())
    for (int32_t length : m_lengths)
      m_scaled.emplace_back(static_cast<size_t>(length) * static_cast<size_t>(blocksPerRun()));
}

bool SynthesisRun::Process(const double* const* bands, const int64_t* bandStrides, double* signal,
                           int64_t stride, int64_t blocks, const double* factors) {
  if (!ok()) return false;
  const int32_t m = m_config.blockLength;
  for (size_t c = 0; c < m_banks.size(); ++c) {
    SynthesisBank& bank = *m_banks[c];
    const auto channel = static_cast<int64_t>(c);
    double* out = signal + channel * stride;
    if (m_library.bridged()) {
      const int32_t run = blocksPerRun();
      for (int64_t b = 0; b < blocks; b += run) {
        const auto n = static_cast<int32_t>(std::min<int64_t>(run, blocks - b));
        for (int32_t p = 0; p < m_count; ++p) {
          const auto q = static_cast<size_t>(p);
          const double* band = At(bands[p] + channel * bandStrides[p], b, m_lengths[q]);
          // Only a subband whose factor is not 1 is copied; the others are read from the caller's
          // memory. m_scaled holds blocksPerRun() blocks per subband and n never exceeds that, so
          // the copy fits, and each run and channel can reuse it because the call that reads it
          // ends first.
          if (factors != nullptr && factors[p] != 1.0) {
            CopyScaled(band, m_scaled[q].data(), int64_t{n} * m_lengths[q], factors, p);
            band = m_scaled[q].data();
          }
          m_pointers[q] = band;
        }
        const auto begin = Clock::now();
        bank.ProcessBlocks(n, m_pointers.data(), At(out, b, m));
        m_seconds += Since(begin);
        if (!Check(c)) return false;
      }
      continue;
    }
    for (int64_t b = 0; b < blocks; ++b) {
      for (int32_t p = 0; p < m_count; ++p) {
        const int32_t length = m_lengths[static_cast<size_t>(p)];
        // The gain is applied during the copy into the pin block, so the caller's band is left
        // unchanged.
        CopyScaled(At(bands[p] + channel * bandStrides[p], b, length), bank.Subband(p), length,
                   factors, p);
      }
      const auto begin = Clock::now();
      bank.Process();
      m_seconds += Since(begin);
      if (!Check(c)) return false;
      std::copy_n(bank.Output(), m, At(out, b, m));
    }
  }
  return true;
}

bool MeasureBank(AnalysisRun& analysis, SynthesisRun& synthesis, const ResponsePlan& plan,
                 const std::vector<double>& factors, const std::function<void(int32_t)>& onPosition,
                 std::vector<double>* rows, std::string* why) {
  const int32_t m = analysis.config().blockLength;
  std::vector<std::vector<double>> bands(static_cast<size_t>(analysis.subbands()));
  std::vector<double*> pointers;
  // One block of one channel passes through at a time, so no offset between channels is needed and
  // the strides are all 0.
  const std::vector<int64_t> strides(bands.size(), 0);
  for (int32_t p = 0; p < analysis.subbands(); ++p) {
    bands[static_cast<size_t>(p)].resize(static_cast<size_t>(analysis.length(p)));
    pointers.push_back(bands[static_cast<size_t>(p)].data());
  }
  // An empty list becomes a null pointer, which Process takes as no gains at all.
  const double* scale = factors.empty() ? nullptr : factors.data();
  int32_t position = 0;
  const bool ran = MeasureImpulses(
      plan, m,
      [&] {
        if (onPosition) onPosition(position);
        ++position;
        // Both halves are reset as a position starts, otherwise the tail of the previous impulse
        // would still ring in their filters and add to this response.
        analysis.Reset();
        synthesis.Reset();
      },
      [&](int64_t, double* in, double* out) {
        // The factors go to the synthesis alone; giving them to both halves would apply each gain
        // twice. If the analysis fails, && keeps the synthesis from running on its unfinished
        // subbands.
        return analysis.Process(in, 0, pointers.data(), strides.data(), 1) &&
               synthesis.Process(pointers.data(), strides.data(), out, 0, 1, scale);
      },
      rows);
  if (!ran)
    *why = !analysis.ok() ? std::string(analysis.name()) + ": " + analysis.error()
                          : std::string(synthesis.name()) + ": " + synthesis.error();
  return ran;
}
