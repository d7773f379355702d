/*
 * Holds the samples of a run of blocks and drives one bank instance per channel over them.
 * AnalysisRun fills a SubbandBlock from full-band input, and SynthesisRun turns one back into
 * full-band output; Scatter, Gather and Scale work on the samples in between. Both runs hand the
 * banks pointers straight into the block's storage, so nothing is copied on the way. Check ok()
 * before the first Process, and failed() afterwards, since Process itself reports nothing.
 */
#include "tools/BankRun.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "bankhost/SynthesisBank.h"

// Each subband gets room for all its blocks in a row, so its offset within one block is multiplied
// by the number of blocks: a band starting at sample 4 of a block starts at 12 in a run of 3.
SubbandBlock::SubbandBlock(const BankOptions& o, int32_t channels, int32_t blocks)
    : m_count(SubbandCount(o.settings)),
      m_blockLength(o.blockLength),
      m_blocks(blocks),
      m_samples(static_cast<size_t>(channels),
                std::vector<double>(static_cast<size_t>(o.blockLength) * blocks, 0.0)) {
  for (int32_t p = 0; p < m_count; ++p) {
    m_lengths.push_back(SubbandBlockLength(o.settings, o.blockLength, p));
    m_offsets.push_back(SubbandOffset(o.settings, o.blockLength, p) * blocks);
  }
  // Without the single-pin layout m_serial stays empty, so serial(), Scatter and Gather must not
  // be called then.
  if (o.settings.inputStructure != 0) m_serial = m_samples;
}

double* SubbandBlock::band(int32_t channel, int32_t subband) {
  return m_samples[static_cast<size_t>(channel)].data() + m_offsets[static_cast<size_t>(subband)];
}

const double* SubbandBlock::band(int32_t channel, int32_t subband) const {
  return m_samples[static_cast<size_t>(channel)].data() + m_offsets[static_cast<size_t>(subband)];
}

// The serial side is read straight through, while block k of a subband lands k × length(p) samples
// into its band. `blocks` may be less than blocks(), never more; bands beyond it keep what they
// held.
void SubbandBlock::Scatter(int32_t blocks) {
  for (int32_t c = 0; c < channels(); ++c) {
    const double* from = serial(c);
    for (int32_t k = 0; k < blocks; ++k)
      for (int32_t p = 0; p < m_count; ++p) {
        std::copy_n(from, length(p), band(c, p) + static_cast<ptrdiff_t>(k) * length(p));
        from += length(p);
      }
  }
}

void SubbandBlock::Gather(int32_t blocks) {
  for (int32_t c = 0; c < channels(); ++c) {
    double* to = serial(c);
    for (int32_t k = 0; k < blocks; ++k)
      for (int32_t p = 0; p < m_count; ++p) {
        to = std::copy_n(band(c, p) + static_cast<ptrdiff_t>(k) * length(p), length(p), to);
      }
  }
}

// Covers the full capacity of blocks(), however few the last run filled. `gains` needs an entry
// for every subband.
void SubbandBlock::Scale(const std::vector<double>& gains) {
  for (int32_t p = 0; p < m_count; ++p) {
    const double factor = gains[static_cast<size_t>(p)];
    if (factor == 1.0) continue;
    for (int32_t c = 0; c < channels(); ++c) {
      double* x = band(c, p);
      for (int64_t i = 0; i < static_cast<int64_t>(length(p)) * m_blocks; ++i) x[i] *= factor;
    }
  }
}

// 512-sample blocks give 32 per run, and 20000-sample blocks give 16384 / 20000 = 0, raised to 1.
// The inner max keeps a length of 0 from dividing by zero.
int32_t BlocksPerRun(int32_t blockLength) { return std::max(1, 16384 / std::max(blockLength, 1)); }

// The banks are built on m_splitter, which is declared before them and so is destroyed after them.
// The first failure ends construction with m_error set.
AnalysisRun::AnalysisRun(const PluginLibrary& library, const BankOptions& o, int32_t channels)
    : m_splitter(std::make_unique<PluginLibrary>(SplitterBeside(library.path()))),
      m_destinations(static_cast<size_t>(SubbandCount(o.settings))) {
  if (!m_splitter->loaded()) {
    m_error = m_splitter->error();
    return;
  }
  for (int32_t c = 0; c < channels; ++c) {
    m_banks.push_back(
        std::make_unique<AnalysisBank>(*m_splitter, o.settings, o.blockLength, o.sampleRate));
    if (!m_banks.back()->ready()) {
      m_error = "SubbandSplitter: " + m_banks.back()->error();
      return;
    }
  }
}

void AnalysisRun::Process(const std::vector<double*>& input, SubbandBlock* out, int32_t blocks) {
  for (size_t c = 0; c < m_banks.size(); ++c) {
    for (int32_t p = 0; p < out->subbands(); ++p)
      m_destinations[static_cast<size_t>(p)] = out->band(static_cast<int32_t>(c), p);
    m_banks[c]->ProcessBlocks(blocks, input[c], m_destinations.data());
  }
}

void AnalysisRun::Reset() {
  for (auto& b : m_banks) b->Reset();
}

// Storing the reason in m_error also makes ok() false from then on.
bool AnalysisRun::failed() {
  for (auto& b : m_banks)
    if (b->failed()) {
      m_error = "SubbandSplitter: " + m_splitter->error();
      return true;
    }
  return false;
}

// Only a pointer to `library` is kept for failed(), so the caller must keep it alive as long as
// this object.
SynthesisRun::SynthesisRun(const PluginLibrary& library, const BankOptions& options,
                           int32_t channels)
    : m_library(&library), m_bands(static_cast<size_t>(SubbandCount(options.settings))) {
  for (int32_t c = 0; c < channels; ++c) {
    m_banks.push_back(std::make_unique<SynthesisBank>(library, options.settings,
                                                      options.blockLength, options.sampleRate));
    if (!m_banks.back()->ready()) {
      m_error = ConfigurationRefused(options.settings, options.blockLength, options.sampleRate,
                                     m_banks.back()->error());
      return;
    }
  }
}

// Defined here because the header only declares SynthesisBank, and destroying the unique_ptrs
// needs the complete type.
SynthesisRun::~SynthesisRun() = default;

void SynthesisRun::Process(const SubbandBlock& in, const std::vector<double*>& output,
                           int32_t blocks) {
  for (size_t c = 0; c < m_banks.size(); ++c) {
    for (int32_t p = 0; p < in.subbands(); ++p)
      m_bands[static_cast<size_t>(p)] = in.band(static_cast<int32_t>(c), p);
    // The clock starts after the band pointers are gathered, so that m_seconds counts the bank's
    // call alone.
    const auto begin = std::chrono::steady_clock::now();
    m_banks[c]->ProcessBlocks(blocks, m_bands.data(), output[c]);
    m_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  }
}

void SynthesisRun::Reset() {
  for (auto& b : m_banks) b->Reset();
}

bool SynthesisRun::failed() {
  for (auto& b : m_banks) {
    if (b->failed()) {
      m_error = m_library->error();
      return true;
    }
    if (!b->guardsIntact()) {
      m_error = WROTE_OUTSIDE_BLOCKS;
      return true;
    }
  }
  return false;
}

// The pointers hold until one of the buffers is resized or destroyed.
std::vector<double*> Pointers(std::vector<std::vector<double>>& buffers) {
  std::vector<double*> pointers;
  for (auto& b : buffers) pointers.push_back(b.data());
  return pointers;
}

std::vector<const double*> ConstPointers(const std::vector<std::vector<double>>& buffers) {
  std::vector<const double*> pointers;
  for (const auto& b : buffers) pointers.push_back(b.data());
  return pointers;
}
