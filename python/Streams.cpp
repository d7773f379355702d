#include "python/Streams.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "bankhost/Response.h"

namespace sbm {

namespace {

[[noreturn]] void Refuse(const std::string& setting, const std::string& value,
                         const std::string& values) {
  throw BadValue(setting + " takes " + values + ", not '" + value + "'");
}

bool Exists(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

// After each block: a plug-in whose process ended, crashed or stopped answering (a DLL
// behind the bridge), or that wrote outside its blocks, has given nothing to keep.
void Check(const HostedHalf& bank, const char* name) {
  if (bank.failed()) throw LibraryFailure(std::string(name) + ": " + bank.error());
  if (!bank.guardsIntact()) throw LibraryFailure(std::string(name) + ": " + WROTE_OUTSIDE_BLOCKS);
}

void CheckLibrary(const PluginLibrary& library, const char* name) {
  if (library.failed()) throw LibraryFailure(std::string(name) + ": " + library.error());
}

}  // namespace

BankSettings ParseSettings(const std::string& tree, int64_t stages, const std::string& filter,
                           const std::string& layout) {
  BankSettings s;
  if (tree != "octave" && tree != "uniform") Refuse("tree", tree, TREE_VALUES);
  s.treeStructure = tree == "octave" ? 1 : 0;
  if (stages < 1 || stages > 8) Refuse("stages", std::to_string(stages), STAGES_VALUES);
  s.numStages = static_cast<int32_t>(stages);
  s.filterType = FilterFromName(filter);
  if (s.filterType < 0) Refuse("filter", filter, FILTER_VALUES);
  if (layout != "parallel" && layout != "serial") Refuse("layout", layout, LAYOUT_VALUES);
  s.inputStructure = layout == "serial" ? 1 : 0;
  return s;
}

void CheckBlockAndRate(const BankSettings& settings, int64_t block, int64_t rate) {
  if (block < 1 || block > MAX_BLOCK_LENGTH) Refuse("block", std::to_string(block), BLOCK_VALUES);
  if (rate < 1 || rate > MAX_SAMPLE_RATE) Refuse("rate", std::to_string(rate), RATE_VALUES);
  const std::string problem = BlockLengthProblem(settings, static_cast<int32_t>(block));
  if (!problem.empty()) throw BadValue(problem);
}

std::string ModuleFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ModuleFolder), &info) == 0 || info.dli_fname == nullptr)
    return ".";
  const std::string file = info.dli_fname;
  const size_t slash = file.find_last_of('/');
  return slash == std::string::npos ? "." : file.substr(0, slash);
}

std::string DefaultMixerPath() {
  const std::string here = ModuleFolder();
  const std::string beside = here + "/SubbandMixer.so";
  if (Exists(beside)) return beside;
  const std::string installed = here + "/" + SUBBANDMIXER_PLUGIN_DIR + "/SubbandMixer.so";
  if (Exists(installed)) return installed;
  throw LibraryFailure("cannot find SubbandMixer.so beside the module (" + here + ") or in " +
                       here + "/" + SUBBANDMIXER_PLUGIN_DIR +
                       ", where cmake --install puts it (plugin= names another build)");
}

Libraries::Libraries(const std::string& mixerPath)
    : m_mixer(std::make_unique<PluginLibrary>(mixerPath)) {
  if (!m_mixer->loaded()) throw LibraryFailure(m_mixer->error());
  m_splitter = std::make_unique<PluginLibrary>(SplitterBeside(mixerPath));
  if (!m_splitter->loaded()) throw LibraryFailure(m_splitter->error());
}

std::unique_lock<std::mutex> Libraries::lock() const {
  if (bridged()) return std::unique_lock<std::mutex>(m_bridge);
  return std::unique_lock<std::mutex>();
}

Report ReadReport(const Libraries& libraries, const Config& c) {
  const auto held = libraries.lock();
  ReferenceHost panel(libraries.mixer(), c.block, c.rate);
  std::string why;
  if (!ConfigureBank(panel, c.settings, c.block, &why))
    throw LibraryFailure(ConfigurationRefused(c.settings, c.block, c.rate, why));
  Report report;
  report.delay = ReportedDelay(panel);
  report.info = panel.ReadText(PROP_INFO);
  if (report.delay < 0) throw LibraryFailure("the plug-in reports no bank delay: " + report.info);
  report.subbandRates = panel.ReadText(PROP_SUBBAND_SAMPLE_RATE);
  report.subbandRanges = panel.ReadText(PROP_SUBBAND_RANGE);
  report.taps = ProbePrototype(libraries.mixer(), c.settings.filterType, &why);
  CheckLibrary(libraries.mixer(), "SubbandMixer");
  if (report.taps.empty()) throw LibraryFailure(why);
  return report;
}

std::vector<double> GainFactors(const std::vector<Gain>& gains, int32_t count) {
  std::vector<double> factors(static_cast<size_t>(count), 1.0);
  std::vector<bool> named(static_cast<size_t>(count), false);
  for (const Gain& g : gains) {
    const std::string entry = "gains[" + std::to_string(g.subband) + "]";
    if (g.subband < 0 || g.subband >= count)
      throw BadValue(entry + ": " + NoSuchSubband(std::to_string(g.subband), count));
    if (named[static_cast<size_t>(g.subband)])
      throw BadValue("gains names subband " + std::to_string(g.subband) + " twice");
    named[static_cast<size_t>(g.subband)] = true;
    if (g.mute) {
      factors[static_cast<size_t>(g.subband)] = 0.0;
      continue;
    }
    if (!std::isfinite(g.db) || g.db > MAX_GAIN_DB)
      throw BadValue(entry + " = " + g.shown +
                     ": the gain is a number of dB up to +120, or None (or 'mute') to mute");
    // The factor kvhost synth --gain applies, so that the same gain gives the same bits.
    factors[static_cast<size_t>(g.subband)] = std::pow(10.0, g.db / 20.0);
  }
  return factors;
}

SplitterStream::SplitterStream(std::shared_ptr<const Libraries> libraries, const Config& config,
                               int32_t channels)
    : HalfStream(std::move(libraries), config) {
  const auto held = m_libraries->lock();
  CheckLibrary(m_libraries->splitter(), "SubbandSplitter");
  for (int32_t c = 0; c < channels; ++c) {
    m_banks.push_back(std::make_unique<AnalysisBank>(m_libraries->splitter(), config.settings,
                                                     config.block, config.rate));
    if (!m_banks.back()->ready())
      throw LibraryFailure("SubbandSplitter: " + m_banks.back()->error());
  }
}

void SplitterStream::Run(int32_t channels, const double* input, int64_t inputStride,
                         double* const* bands, const int64_t* bandStrides, int64_t blocks) {
  const auto held = m_libraries->lock();
  for (size_t c = 0; c < static_cast<size_t>(channels); ++c) {
    const auto channel = static_cast<int64_t>(c);
    if (blocks > 1 && m_libraries->bridged()) {
      for (int32_t p = 0; p < m_count; ++p)
        m_pointers[static_cast<size_t>(p)] = bands[p] + channel * bandStrides[p];
      m_banks[c]->ProcessBlocks(static_cast<int32_t>(blocks), input + channel * inputStride,
                                m_pointers.data());
      Check(*m_banks[c], "SubbandSplitter");
      continue;
    }
    for (int64_t b = 0; b < blocks; ++b) {
      for (int32_t p = 0; p < m_count; ++p)
        m_pointers[static_cast<size_t>(p)] =
            bands[p] + channel * bandStrides[p] + b * m_lengths[static_cast<size_t>(p)];
      m_banks[c]->Process(input + channel * inputStride + b * m_config.block, m_pointers.data());
      Check(*m_banks[c], "SubbandSplitter");
    }
  }
}

MixerStream::MixerStream(std::shared_ptr<const Libraries> libraries, const Config& config,
                         int32_t channels)
    : HalfStream(std::move(libraries), config) {
  for (int32_t length : m_lengths) m_scaled.emplace_back(static_cast<size_t>(length));
  const auto held = m_libraries->lock();
  CheckLibrary(m_libraries->mixer(), "SubbandMixer");
  for (int32_t c = 0; c < channels; ++c) {
    m_banks.push_back(std::make_unique<SynthesisBank>(m_libraries->mixer(), config.settings,
                                                      config.block, config.rate));
    if (!m_banks.back()->ready())
      throw LibraryFailure(ConfigurationRefused(config.settings, config.block, config.rate,
                                                m_banks.back()->error()));
  }
}

void MixerStream::Run(int32_t channels, const double* const* bands, const int64_t* bandStrides,
                      double* output, int64_t outputStride, int64_t blocks, const double* factors) {
  const auto held = m_libraries->lock();
  for (size_t c = 0; c < static_cast<size_t>(channels); ++c) {
    const auto channel = static_cast<int64_t>(c);
    if (blocks > 1 && factors == nullptr && m_libraries->bridged()) {
      for (int32_t p = 0; p < m_count; ++p)
        m_pointers[static_cast<size_t>(p)] = bands[p] + channel * bandStrides[p];
      m_banks[c]->ProcessBlocks(static_cast<int32_t>(blocks), m_pointers.data(),
                                output + channel * outputStride);
      Check(*m_banks[c], "SubbandMixer");
      continue;
    }
    for (int64_t b = 0; b < blocks; ++b) {
      for (int32_t p = 0; p < m_count; ++p) {
        const size_t q = static_cast<size_t>(p);
        const double* band = bands[p] + channel * bandStrides[p] + b * m_lengths[q];
        if (factors != nullptr && factors[p] != 1.0) {
          // Each sample times the factor, as kvhost synth --gain scales its block.
          for (int32_t i = 0; i < m_lengths[q]; ++i)
            m_scaled[q][static_cast<size_t>(i)] = band[i] * factors[p];
          band = m_scaled[q].data();
        }
        m_pointers[q] = band;
      }
      m_banks[c]->Process(m_pointers.data(), output + channel * outputStride + b * m_config.block);
      Check(*m_banks[c], "SubbandMixer");
    }
  }
}

std::vector<double> ImpulseResponses(std::shared_ptr<const Libraries> libraries, const Config& c,
                                     int32_t delay, const std::vector<double>& factors,
                                     int64_t* length) {
  const ResponsePlan plan = PlanResponse(c.settings, delay, c.block);
  *length = plan.length;
  SplitterStream analysis(libraries, c, 1);
  MixerStream synthesis(libraries, c, 1);
  const int32_t count = analysis.subbands();
  std::vector<std::vector<double>> bands(static_cast<size_t>(count));
  std::vector<double*> bandPointers;
  std::vector<int64_t> strides(static_cast<size_t>(count), 0);
  for (int32_t p = 0; p < count; ++p) {
    bands[static_cast<size_t>(p)].resize(static_cast<size_t>(analysis.length(p)));
    bandPointers.push_back(bands[static_cast<size_t>(p)].data());
  }
  std::vector<double> rows;
  MeasureImpulses(
      plan, c.block,
      [&] {
        analysis.Reset();
        synthesis.Reset();
      },
      [&](int64_t, double* in, double* out) {
        analysis.Run(1, in, 0, bandPointers.data(), strides.data(), 1);
        synthesis.Run(1, bandPointers.data(), strides.data(), out, 0, 1, factors.data());
        return true;  // a failing half throws
      },
      &rows);
  return rows;
}

}  // namespace sbm
