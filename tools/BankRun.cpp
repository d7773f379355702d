#include "tools/BankRun.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "bankhost/AnalysisBank.h"

namespace {

// The analysis half: an instance of SubbandSplitter, the library installed beside the
// plug-in, run by slot like the synthesis.
class SplitterAnalyzer : public SubbandAnalyzer {
 public:
  SplitterAnalyzer(std::shared_ptr<const PluginLibrary> splitter, const BankOptions& o)
      : m_splitter(std::move(splitter)),
        m_bank(*m_splitter, o.settings, o.blockLength, o.sampleRate) {}
  bool ready() const { return m_bank.ready(); }
  const std::string& error() const { return m_bank.error(); }
  void Process(const double* block, double* const* subbands) override {
    m_bank.Process(block, subbands);
  }
  void Reset() override { m_bank.Reset(); }

 private:
  std::shared_ptr<const PluginLibrary> m_splitter;
  AnalysisBank m_bank;
};

}  // namespace

std::vector<std::unique_ptr<SubbandAnalyzer>> MakeAnalyzers(const PluginLibrary& library,
                                                            const BankOptions& o, int32_t channels,
                                                            std::string* why) {
  std::vector<std::unique_ptr<SubbandAnalyzer>> analyzers;
  auto splitter = std::make_shared<const PluginLibrary>(SplitterBeside(library.path()));
  if (!splitter->loaded()) {
    *why = splitter->error();
    return analyzers;
  }
  for (int32_t c = 0; c < channels; ++c) {
    auto analyzer = std::make_unique<SplitterAnalyzer>(splitter, o);
    if (!analyzer->ready()) {
      *why = "SubbandSplitter: " + analyzer->error();
      analyzers.clear();
      return analyzers;
    }
    analyzers.push_back(std::move(analyzer));
  }
  return analyzers;
}

SynthesisChannel::SynthesisChannel(const PluginLibrary& library, const BankOptions& options)
    : m_options(options), m_host(library, options.blockLength, options.sampleRate) {
  if (!m_host.created()) {
    m_error = library.loaded() ? "the plug-in gave no instance" : library.error();
    return;
  }
  if (!ConfigureBank(m_host, options.settings, options.blockLength, &m_error)) return;
  m_host.Start();
  m_ok = true;
}

SynthesisChannel::~SynthesisChannel() = default;

void SynthesisChannel::Process(const std::vector<const double*>& subbands, double* out) {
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

void SubbandBlock::Scale(int32_t subband, double factor) {
  for (int32_t c = 0; c < channels(); ++c) {
    double* x = band(c, subband);
    for (int32_t i = 0; i < length(subband); ++i) x[i] *= factor;
  }
}

AnalysisRun::AnalysisRun(const PluginLibrary& library, const BankOptions& options, int32_t channels)
    : m_analyzers(MakeAnalyzers(library, options, channels, &m_error)),
      m_destinations(static_cast<size_t>(SubbandCount(options.settings))) {}

void AnalysisRun::Process(const std::vector<double*>& input, SubbandBlock* out) {
  for (size_t c = 0; c < m_analyzers.size(); ++c) {
    for (int32_t p = 0; p < out->subbands(); ++p)
      m_destinations[static_cast<size_t>(p)] = out->band(static_cast<int32_t>(c), p);
    m_analyzers[c]->Process(input[c], m_destinations.data());
  }
}

SynthesisRun::SynthesisRun(const PluginLibrary& library, const BankOptions& options,
                           int32_t channels)
    : m_bands(static_cast<size_t>(SubbandCount(options.settings))) {
  for (int32_t c = 0; c < channels; ++c) {
    m_channels.push_back(std::make_unique<SynthesisChannel>(library, options));
    if (!m_channels.back()->ok()) {
      m_error = ConfigurationRefused(options.settings, options.blockLength, options.sampleRate,
                                     m_channels.back()->error());
      return;
    }
  }
}

void SynthesisRun::Process(const SubbandBlock& in, const std::vector<double*>& output) {
  for (size_t c = 0; c < m_channels.size(); ++c) {
    for (int32_t p = 0; p < in.subbands(); ++p)
      m_bands[static_cast<size_t>(p)] = in.band(static_cast<int32_t>(c), p);
    m_channels[c]->Process(m_bands, output[c]);
  }
}

double SynthesisRun::processSeconds() const {
  double seconds = 0.0;
  for (const auto& c : m_channels) seconds += c->processSeconds();
  return seconds;
}

bool SynthesisRun::guardsIntact() {
  for (auto& c : m_channels)
    if (!c->host().guardsIntact()) return false;
  return true;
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
