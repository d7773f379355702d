#include "tools/BankRun.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "bankhost/AnalysisBank.h"
#include "bankhost/Prototype.h"
#include "tools/Report.h"

namespace {

// The analysis bank of the host side, fed with the prototype read back from the plug-in.
class PrototypeAnalyzer : public SubbandAnalyzer {
 public:
  PrototypeAnalyzer(const std::vector<double>& prototype, const BankSettings& s, int32_t m)
      : m_bank(prototype, s.treeStructure, s.numStages, m) {}
  void Process(const double* block, double* const* subbands) override {
    m_bank.Process(block, subbands);
  }
  void Reset() override { m_bank.Reset(); }

 private:
  AnalysisBank m_bank;
};

}  // namespace

std::vector<std::unique_ptr<SubbandAnalyzer>> MakeAnalyzers(const PluginLibrary& library,
                                                            const BankOptions& o, int32_t channels,
                                                            std::string* why) {
  std::vector<std::unique_ptr<SubbandAnalyzer>> analyzers;
  const std::vector<double> h = ProbePrototype(library, o.settings.filterType, why);
  if (h.empty()) return analyzers;
  for (int32_t c = 0; c < channels; ++c)
    analyzers.push_back(std::make_unique<PrototypeAnalyzer>(h, o.settings, o.blockLength));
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

// Splits every channel into subbands with the analysis bank that matches the plug-in's
// prototype `filterType`; `blocks` blocks of every channel (zero-padded) are analysed.
bool Analyze(const PluginLibrary& library, const BankOptions& o, const Channels& input,
             int64_t blocks, SubbandSignals* out, std::string* why) {
  auto analyzers = MakeAnalyzers(library, o, static_cast<int32_t>(input.size()), why);
  if (analyzers.empty()) return false;
  const BankSettings& s = o.settings;
  const int32_t m = o.blockLength;
  const int32_t count = SubbandCount(s);
  out->assign(input.size(), {});
  Progress progress("analysis", blocks * static_cast<int64_t>(input.size()));
  std::vector<double> block(static_cast<size_t>(m));
  for (size_t c = 0; c < input.size(); ++c) {
    SubbandAnalyzer& bank = *analyzers[c];
    auto& subbands = (*out)[c];
    subbands.resize(static_cast<size_t>(count));
    for (int32_t p = 0; p < count; ++p)
      subbands[static_cast<size_t>(p)].assign(
          static_cast<size_t>(blocks * SubbandBlockLength(s, m, p)), 0.0);
    std::vector<double*> destinations(static_cast<size_t>(count));
    for (int64_t b = 0; b < blocks; ++b) {
      for (int32_t i = 0; i < m; ++i) {
        const size_t at = static_cast<size_t>(b * m + i);
        block[static_cast<size_t>(i)] = at < input[c].size() ? input[c][at] : 0.0;
      }
      for (int32_t p = 0; p < count; ++p)
        destinations[static_cast<size_t>(p)] =
            subbands[static_cast<size_t>(p)].data() + b * SubbandBlockLength(s, m, p);
      bank.Process(block.data(), destinations.data());
      progress.Update(static_cast<int64_t>(c) * blocks + b + 1);
    }
  }
  return true;
}

// Rebuilds every channel through its own plug-in instance, block by block.
bool Synthesize(const PluginLibrary& library, const BankOptions& o, const SubbandSignals& in,
                int64_t blocks, Channels* out, double* seconds, std::string* why) {
  const BankSettings& s = o.settings;
  const int32_t m = o.blockLength;
  const int32_t count = SubbandCount(s);
  std::vector<std::unique_ptr<SynthesisChannel>> channels;
  for (size_t c = 0; c < in.size(); ++c) {
    channels.push_back(std::make_unique<SynthesisChannel>(library, o));
    if (!channels.back()->ok()) {
      *why = "the plug-in would not take the configuration (" + DescribeBank(o) +
             "): " + channels.back()->error();
      return false;
    }
  }
  out->assign(in.size(), std::vector<double>(static_cast<size_t>(blocks * m)));
  Progress progress("synthesis", blocks);
  std::vector<const double*> subbands(static_cast<size_t>(count));
  for (int64_t b = 0; b < blocks; ++b) {
    for (size_t c = 0; c < in.size(); ++c) {
      for (int32_t p = 0; p < count; ++p)
        subbands[static_cast<size_t>(p)] =
            in[c][static_cast<size_t>(p)].data() + b * SubbandBlockLength(s, m, p);
      channels[c]->Process(subbands, (*out)[c].data() + b * m);
    }
    progress.Update(b + 1);
  }
  *seconds = 0.0;
  for (auto& c : channels) {
    if (!c->host().guardsIntact()) {
      *why = "the plug-in wrote outside the blocks the host gave it";
      return false;
    }
    *seconds += c->processSeconds();
  }
  return true;
}

// The single-pin layout's form of the subbands: every block holds subband 0, 1, … in turn.
std::vector<double> ToSerial(const BankOptions& o, const std::vector<std::vector<double>>& subbands,
                             int64_t blocks) {
  const int32_t m = o.blockLength;
  std::vector<double> serial(static_cast<size_t>(blocks * m));
  for (int64_t b = 0; b < blocks; ++b)
    for (int32_t p = 0; p < SubbandCount(o.settings); ++p) {
      const int32_t length = SubbandBlockLength(o.settings, m, p);
      std::copy_n(subbands[static_cast<size_t>(p)].begin() + b * length, length,
                  serial.begin() + b * m + SubbandOffset(o.settings, m, p));
    }
  return serial;
}

std::vector<std::vector<double>> FromSerial(const BankOptions& o, const std::vector<double>& serial,
                                            int64_t blocks) {
  const int32_t m = o.blockLength;
  std::vector<std::vector<double>> subbands(static_cast<size_t>(SubbandCount(o.settings)));
  for (int32_t p = 0; p < SubbandCount(o.settings); ++p) {
    const int32_t length = SubbandBlockLength(o.settings, m, p);
    auto& band = subbands[static_cast<size_t>(p)];
    band.assign(static_cast<size_t>(blocks * length), 0.0);
    for (int64_t b = 0; b < blocks; ++b)
      for (int32_t i = 0; i < length; ++i) {
        const size_t at = static_cast<size_t>(b * m + SubbandOffset(o.settings, m, p) + i);
        if (at < serial.size()) band[static_cast<size_t>(b * length + i)] = serial[at];
      }
  }
  return subbands;
}
