// The block step of the synthesis bank: the plug-in's Process, called by slot on an
// instance set up through its properties, against a straightforward synthesis with the
// same streaming (every node upsamples into a buffer of its own by zero insertion, each
// branch is filtered one output per pass over its taps with a history carried between
// blocks, the octave tree's high branches are delayed through a plain shift register).
// Both produce the same output stream; the table at the end gives output samples per
// second, the ratio and the heap calls counted while the plug-in processed blocks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bankhost/Bank.h"
#include "bench/TableReporter.h"
#include "engine/Prototype.h"
#include "host/PluginLibrary.h"
#include "host/ReferenceHost.h"
#include "host/Slots.h"
#include "tests/support/HeapCounter.h"
#include "tests/support/Noise.h"

namespace {

struct Case {
  const char* name;
  BankSettings settings;
  int32_t blockLength;
};

const Case kCases[] = {
    {"octave_S4_N32_M1024", {1, 4, 0, 0}, 1024},
    {"uniform_S4_N32_M1024", {0, 4, 0, 0}, 1024},
    {"octave_S8_N64_M4096", {1, 8, 3, 0}, 4096},
    {"uniform_S8_N64_M4096", {0, 8, 3, 0}, 4096},
};

std::vector<std::vector<double>> NoiseBlocks(const BankSettings& s, int32_t m) {
  std::vector<std::vector<double>> blocks;
  for (int32_t p = 0; p < SubbandCount(s); ++p)
    blocks.push_back(testsupport::Noise(static_cast<size_t>(SubbandBlockLength(s, m, p)),
                                        2024 + static_cast<uint64_t>(p)));
  return blocks;
}

// --- the straightforward synthesis ---

class PlainBranch {
 public:
  PlainBranch(const std::vector<double>& taps, int32_t count)
      : m_taps(taps), m_work(taps.size() - 1 + static_cast<size_t>(count), 0.0) {}
  void Filter(const double* in, int32_t count, double* out) {
    const size_t past = m_taps.size() - 1;
    std::copy(in, in + count, m_work.begin() + static_cast<std::ptrdiff_t>(past));
    for (int32_t k = 0; k < count; ++k) {
      double sum = 0.0;
      for (size_t i = 0; i < m_taps.size(); ++i) sum += m_taps[i] * m_work[past + k - i];
      out[k] = sum;
    }
    std::copy(m_work.begin() + count, m_work.begin() + count + static_cast<std::ptrdiff_t>(past),
              m_work.begin());
  }

 private:
  std::vector<double> m_taps;
  std::vector<double> m_work;  // N-1 past inputs, then the block
};

class PlainNode {
 public:
  PlainNode(const std::vector<double>& low, const std::vector<double>& high, int32_t length)
      : m_low(low, 2 * length),
        m_high(high, 2 * length),
        m_upLow(static_cast<size_t>(2 * length)),
        m_upHigh(m_upLow.size()),
        m_filtered(m_upLow.size()) {}
  void Run(const double* low, const double* high, int32_t length, double sigma, double* out) {
    for (int32_t n = 0; n < length; ++n) {
      m_upLow[static_cast<size_t>(2 * n)] = low[n];
      m_upLow[static_cast<size_t>(2 * n + 1)] = 0.0;
      m_upHigh[static_cast<size_t>(2 * n)] = (n % 2 == 0 ? sigma : -sigma) * high[n];
      m_upHigh[static_cast<size_t>(2 * n + 1)] = 0.0;
    }
    m_low.Filter(m_upLow.data(), 2 * length, out);
    m_high.Filter(m_upHigh.data(), 2 * length, m_filtered.data());
    for (int32_t i = 0; i < 2 * length; ++i) out[i] += m_filtered[static_cast<size_t>(i)];
  }

 private:
  PlainBranch m_low, m_high;
  std::vector<double> m_upLow, m_upHigh, m_filtered;
};

class PlainBank {
 public:
  PlainBank(const BankSettings& s, int32_t m) : m_s(s), m_m(m) {
    const int32_t n = s.filterType == 3 ? 64 : 32;
    std::vector<double> low(static_cast<size_t>(n)), high(low);
    BuildSynthesisTaps(s.filterType, n, low.data(), high.data());
    for (int32_t k = 0; k < s.numStages; ++k) {
      const int32_t nodes = s.treeStructure != 0 ? 1 : 1 << k;
      m_nodes.emplace_back();
      for (int32_t j = 0; j < nodes; ++j) m_nodes.back().emplace_back(low, high, Length(k));
      // What the stage's nodes produce, 2·L_k samples each, for the next stage out.
      m_outputs.emplace_back(static_cast<size_t>(nodes),
                             std::vector<double>(static_cast<size_t>(2 * Length(k))));
      const int32_t delay = s.treeStructure != 0 && k < s.numStages - 1
                                ? ((1 << (s.numStages - k - 1)) - 1) * (n - 1)
                                : 0;
      m_lines.emplace_back(static_cast<size_t>(delay + Length(k)), 0.0);
      m_delayed.emplace_back(static_cast<size_t>(Length(k)));
    }
  }

  void Process(const std::vector<std::vector<double>>& subbands, double* out) {
    const int32_t s = m_s.numStages;
    if (m_s.treeStructure != 0) {
      const double* low = subbands[0].data();
      for (int32_t k = s - 1; k >= 0; --k) {
        // Shift register: the oldest L_k samples leave, the block enters at the end.
        std::vector<double>& line = m_lines[static_cast<size_t>(k)];
        const size_t length = static_cast<size_t>(Length(k));
        const auto& high = subbands[static_cast<size_t>(s - k)];
        std::copy(high.begin(), high.end(), line.end() - static_cast<std::ptrdiff_t>(length));
        std::vector<double> delayed(line.begin(),
                                    line.begin() + static_cast<std::ptrdiff_t>(length));
        std::copy(line.begin() + static_cast<std::ptrdiff_t>(length), line.end(), line.begin());
        double* destination = k > 0 ? m_outputs[static_cast<size_t>(k)][0].data() : out;
        m_nodes[static_cast<size_t>(k)][0].Run(low, delayed.data(), Length(k), Sigma(k),
                                               destination);
        low = destination;
      }
      return;
    }
    for (int32_t k = s - 1; k >= 0; --k) {
      for (int32_t j = 0; j < (1 << k); ++j) {
        const double* low =
            k == s - 1 ? subbands[static_cast<size_t>(2 * j)].data()
                       : m_outputs[static_cast<size_t>(k + 1)][static_cast<size_t>(2 * j)].data();
        const double* high =
            k == s - 1
                ? subbands[static_cast<size_t>(2 * j + 1)].data()
                : m_outputs[static_cast<size_t>(k + 1)][static_cast<size_t>(2 * j + 1)].data();
        double* destination =
            k > 0 ? m_outputs[static_cast<size_t>(k)][static_cast<size_t>(j)].data() : out;
        m_nodes[static_cast<size_t>(k)][static_cast<size_t>(j)].Run(low, high, Length(k), Sigma(k),
                                                                    destination);
      }
    }
  }

 private:
  int32_t Length(int32_t k) const { return m_m >> (k + 1); }
  double Sigma(int32_t k) const { return k == m_s.numStages - 1 ? 1.0 : -1.0; }

  BankSettings m_s;
  int32_t m_m;
  std::vector<std::vector<PlainNode>> m_nodes;
  std::vector<std::vector<std::vector<double>>> m_outputs;
  std::vector<std::vector<double>> m_lines;    // D_k + L_k samples, oldest first
  std::vector<std::vector<double>> m_delayed;  // the high branch of stage k, delayed
};

// --- the plug-in, by slot ---

const PluginLibrary& Library() {
  static PluginLibrary library(SubbandMixerLibraryPath());
  return library;
}

// An instance set up like a host sets it up, started, with its pin blocks filled.
class HostedPlugIn {
 public:
  HostedPlugIn(const Case& c, const std::vector<std::vector<double>>& blocks)
      : m_host(Library(), c.blockLength, 48000), m_output(static_cast<size_t>(c.blockLength)) {
    if (!m_host.created() || !ConfigureBank(m_host, c.settings, c.blockLength, &m_why)) {
      if (m_why.empty()) m_why = "no instance: " + Library().error();
      return;
    }
    m_host.Start();
    for (size_t p = 0; p < blocks.size(); ++p) {
      std::copy(blocks[p].begin(), blocks[p].end(), m_host.Input(static_cast<int32_t>(p)));
      m_inputRecords.push_back(PinBuffer{m_host.Input(static_cast<int32_t>(p))});
    }
    for (PinBuffer& r : m_inputRecords) m_inputs.push_back(&r);
    m_outputRecord.samples = m_output.data();
    m_outputs[0] = &m_outputRecord;
    m_ready = true;
  }
  bool ready() const { return m_ready; }
  const std::string& why() const { return m_why; }
  void Process() {
    KVEffect* effect = m_host.effect();
    EffectHandle(effect).Call<slot::Process>(m_inputs.data(), m_outputs, 0);
  }
  const std::vector<double>& output() const { return m_output; }

 private:
  ReferenceHost m_host;
  std::string m_why;
  bool m_ready = false;
  std::vector<PinBuffer> m_inputRecords;
  std::vector<PinBuffer*> m_inputs;
  std::vector<double> m_output;
  PinBuffer m_outputRecord{};
  PinBuffer* m_outputs[1] = {nullptr};
};

std::map<std::string, double> g_heapCalls;
std::map<std::string, double> g_agreement;

void PlugInBlocks(benchmark::State& state, const Case& c) {
  const auto blocks = NoiseBlocks(c.settings, c.blockLength);
  HostedPlugIn plugIn(c, blocks);
  if (!plugIn.ready()) {
    state.SkipWithError(plugIn.why().c_str());
    return;
  }
  std::string why;
  if (heap_counter::Watch(&Library(), &why)) {
    heap_counter::Begin();
    for (int i = 0; i < 8; ++i) plugIn.Process();
    g_heapCalls[c.name] = static_cast<double>(heap_counter::End().total());
  }
  for (auto _ : state) {
    plugIn.Process();
    benchmark::DoNotOptimize(plugIn.output().data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * c.blockLength);
}

void PlainBlocks(benchmark::State& state, const Case& c) {
  const auto blocks = NoiseBlocks(c.settings, c.blockLength);
  PlainBank plain(c.settings, c.blockLength);
  std::vector<double> out(static_cast<size_t>(c.blockLength));

  // The same work: from silence, both give the same blocks.
  HostedPlugIn plugIn(c, blocks);
  if (plugIn.ready()) {
    double worst = 0.0, peak = 0.0;
    for (int b = 0; b < 4; ++b) {
      plugIn.Process();
      plain.Process(blocks, out.data());
      for (size_t i = 0; i < out.size(); ++i) {
        worst = std::max(worst, std::fabs(out[i] - plugIn.output()[i]));
        peak = std::max(peak, std::fabs(out[i]));
      }
    }
    g_agreement[c.name] = worst / peak;
  }
  for (auto _ : state) {
    plain.Process(blocks, out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * c.blockLength);
}

double Find(const std::map<std::string, double>& values, const std::string& key) {
  const auto found = values.find(key);
  return found == values.end() ? std::nan("") : found->second;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  for (const Case& c : kCases) {
    benchmark::RegisterBenchmark((std::string("PlugIn/") + c.name).c_str(), PlugInBlocks, c);
    benchmark::RegisterBenchmark((std::string("Plain/") + c.name).c_str(), PlainBlocks, c);
  }
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf(
      "\nProcess by slot against the straightforward synthesis (output samples per second)\n");
  std::printf("%-22s %14s %14s %8s %12s %14s\n", "bank", "plug-in/s", "plain/s", "ratio",
              "heap calls", "plain vs plug");
  for (const Case& c : kCases) {
    const double plugIn = Find(reporter.rates, std::string("PlugIn/") + c.name);
    const double plain = Find(reporter.rates, std::string("Plain/") + c.name);
    std::printf("%-22s %14.4g %14.4g %8.2f %12.0f %14.2g\n", c.name, plugIn, plain, plugIn / plain,
                Find(g_heapCalls, c.name), Find(g_agreement, c.name));
  }
  std::printf(
      "heap calls: counted over 8 blocks of Process (nan: not countable in this build); "
      "plain vs plug: largest difference relative to the peak over 4 blocks\n");
  benchmark::Shutdown();
  return 0;
}
