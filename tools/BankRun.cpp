#include "tools/BankRun.h"

#include <algorithm>
#include <chrono>
#include <cstring>

// One SubbandMixer instance driven by slot through the reference host.
class SynthesisChannel {
 public:
  SynthesisChannel(const PluginLibrary& library, const BankOptions& options)
      : m_options(options), m_host(library, options.blockLength, options.sampleRate) {
    if (!m_host.created()) {
      m_error = library.loaded() ? "the plug-in gave no instance" : library.error();
      return;
    }
    if (!ConfigureBank(m_host, options.settings, options.blockLength, &m_error)) return;
    m_host.Start();
  }
  bool ok() const { return m_error.empty(); }
  const std::string& error() const { return m_error; }
  ReferenceHost& host() { return m_host; }

  // `subbands[p]` holds SubbandBlockLength(p) samples of subband p (whatever the pin
  // layout: the channel puts them on the pins), `out` receives M.
  void Process(const std::vector<const double*>& subbands, double* out) {
    const BankSettings& s = m_options.settings;
    const int32_t m = m_options.blockLength;
    for (int32_t p = 0; p < SubbandCount(s); ++p) {
      const int32_t length = SubbandBlockLength(s, m, p);
      double* pin =
          s.inputStructure != 0 ? m_host.Input(0) + SubbandOffset(s, m, p) : m_host.Input(p);
      std::memcpy(pin, subbands[static_cast<size_t>(p)],
                  sizeof(double) * static_cast<size_t>(length));
    }
    const auto begin = std::chrono::steady_clock::now();
    m_host.Process();
    m_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    std::memcpy(out, m_host.Output(), sizeof(double) * static_cast<size_t>(m));
  }
  double processSeconds() const { return m_seconds; }

 private:
  BankOptions m_options;
  ReferenceHost m_host;
  std::string m_error;
  double m_seconds = 0.0;
};

SubbandBlock::SubbandBlock(const BankOptions& o, int32_t channels)
    : m_count(SubbandCount(o.settings)),
      m_blockLength(o.blockLength),
      m_samples(static_cast<size_t>(channels),
                std::vector<double>(static_cast<size_t>(o.blockLength), 0.0)) {
  for (int32_t p = 0; p < m_count; ++p) {
    m_lengths.push_back(SubbandBlockLength(o.settings, o.blockLength, p));
    m_offsets.push_back(SubbandOffset(o.settings, o.blockLength, p));
  }
}

double* SubbandBlock::band(int32_t channel, int32_t subband) {
  return serial(channel) + m_offsets[static_cast<size_t>(subband)];
}

const double* SubbandBlock::band(int32_t channel, int32_t subband) const {
  return serial(channel) + m_offsets[static_cast<size_t>(subband)];
}

void SubbandBlock::Scale(const std::vector<double>& gains) {
  for (int32_t p = 0; p < m_count; ++p) {
    const double factor = gains[static_cast<size_t>(p)];
    if (factor == 1.0) continue;
    for (int32_t c = 0; c < channels(); ++c) {
      double* x = band(c, p);
      for (int32_t i = 0; i < length(p); ++i) x[i] *= factor;
    }
  }
}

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

void AnalysisRun::Process(const std::vector<double*>& input, SubbandBlock* out) {
  for (size_t c = 0; c < m_banks.size(); ++c) {
    for (int32_t p = 0; p < out->subbands(); ++p)
      m_destinations[static_cast<size_t>(p)] = out->band(static_cast<int32_t>(c), p);
    m_banks[c]->Process(input[c], m_destinations.data());
  }
}

void AnalysisRun::Reset() {
  for (auto& b : m_banks) b->Reset();
}

bool AnalysisRun::failed() { return false; }

SynthesisRun::SynthesisRun(const PluginLibrary& library, const BankOptions& options,
                           int32_t channels)
    : m_bands(static_cast<size_t>(SubbandCount(options.settings))) {
  for (int32_t c = 0; c < channels; ++c) {
    m_channels.push_back(std::make_unique<SynthesisChannel>(library, options));
    if (!m_channels.back()->ok()) {
      m_error = "the plug-in would not take the configuration (" + DescribeBank(options) +
                "): " + m_channels.back()->error();
      return;
    }
  }
}

SynthesisRun::~SynthesisRun() = default;

void SynthesisRun::Process(const SubbandBlock& in, const std::vector<double*>& output) {
  for (size_t c = 0; c < m_channels.size(); ++c) {
    for (int32_t p = 0; p < in.subbands(); ++p)
      m_bands[static_cast<size_t>(p)] = in.band(static_cast<int32_t>(c), p);
    m_channels[c]->Process(m_bands, output[c]);
  }
}

void SynthesisRun::Reset() {
  for (auto& c : m_channels) {
    c->host().Stop();
    c->host().Start();
  }
}

double SynthesisRun::processSeconds() const {
  double seconds = 0.0;
  for (const auto& c : m_channels) seconds += c->processSeconds();
  return seconds;
}

bool SynthesisRun::failed() {
  for (auto& c : m_channels)
    if (!c->host().guardsIntact()) {
      m_error = "the plug-in wrote outside the blocks the host gave it";
      return true;
    }
  return false;
}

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
