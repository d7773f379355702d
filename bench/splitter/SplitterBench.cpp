// The block step of the analysis bank: SubbandSplitter's Process, called by slot on an
// instance set up through its properties, against a straightforward analysis with the
// same streaming: every branch of every node is filtered at its input rate, one output per
// pass over the taps with a history carried between blocks, and then every other output is
// kept (filter, then decimate). Both give the same subbands; the table at the end gives
// input samples per second, the ratio and the heap calls counted while the plug-in
// processed blocks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bankhost/Bank.h"
#include "bench/TableReporter.h"
#include "engine/Prototype.h"
#include "host/PluginLibrary.h"
#include "host/ReferenceHost.h"
#include "host/Slots.h"
#include "tests/support/HeapCounter.h"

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

std::vector<double> NoiseBlock(int32_t m) {
  std::mt19937_64 engine(2025);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  std::vector<double> block(static_cast<size_t>(m));
  for (double& v : block) v = uniform(engine);
  return block;
}

// --- the straightforward analysis ---

// One branch filter at its input rate: y[t] = Σ h[i]·x[t-i] for every t of the block.
class PlainFilter {
 public:
  PlainFilter(const std::vector<double>& taps, int32_t count)
      : m_taps(taps), m_work(taps.size() - 1 + static_cast<size_t>(count), 0.0) {}
  void Filter(const double* in, int32_t count, double* out) {
    const size_t past = m_taps.size() - 1;
    std::copy(in, in + count, m_work.begin() + static_cast<std::ptrdiff_t>(past));
    for (int32_t t = 0; t < count; ++t) {
      double sum = 0.0;
      for (size_t i = 0; i < m_taps.size(); ++i) sum += m_taps[i] * m_work[past + t - i];
      out[t] = sum;
    }
    std::copy(m_work.begin() + count, m_work.begin() + count + static_cast<std::ptrdiff_t>(past),
              m_work.begin());
  }

 private:
  std::vector<double> m_taps;
  std::vector<double> m_work;  // N-1 past inputs, then the block
};

// A node: both branches filtered over all 2L inputs, then every other output kept, the
// high one with the alternating sign that brings its band back into order.
class PlainNode {
 public:
  PlainNode(const std::vector<double>& h, const std::vector<double>& h1, int32_t length)
      : m_low(h, 2 * length), m_high(h1, 2 * length), m_full(static_cast<size_t>(2 * length)) {}
  void Run(const double* x, int32_t length, double* low, double* high) {
    m_low.Filter(x, 2 * length, m_full.data());
    for (int32_t m = 0; m < length; ++m) low[m] = m_full[static_cast<size_t>(2 * m)];
    m_high.Filter(x, 2 * length, m_full.data());
    for (int32_t m = 0; m < length; ++m) {
      const double v = m_full[static_cast<size_t>(2 * m)];
      high[m] = m % 2 == 0 ? v : -v;
    }
  }

 private:
  PlainFilter m_low, m_high;
  std::vector<double> m_full;
};

class PlainAnalysis {
 public:
  PlainAnalysis(const BankSettings& s, int32_t m) : m_s(s), m_m(m) {
    const int32_t n = DesignTapCount(s.filterType);
    std::vector<double> h(static_cast<size_t>(n)), h1(h);
    BuildSynthesisTaps(s.filterType, n, h.data(), h1.data());
    for (int32_t i = 0; i < n; ++i) {
      h[static_cast<size_t>(i)] /= 2;
      h1[static_cast<size_t>(i)] =
          i % 2 == 0 ? h[static_cast<size_t>(i)] : -h[static_cast<size_t>(i)];
    }
    for (int32_t k = 0; k < s.numStages; ++k) {
      const int32_t nodes = s.treeStructure != 0 ? 1 : 1 << k;
      m_nodes.emplace_back();
      for (int32_t j = 0; j < nodes; ++j) m_nodes.back().emplace_back(h, h1, Length(k));
      m_outputs.emplace_back(static_cast<size_t>(s.treeStructure != 0 ? 2 : 2 * nodes),
                             std::vector<double>(static_cast<size_t>(Length(k))));
    }
  }

  // The subbands of the last block, lowest first.
  std::vector<std::vector<double>> Process(const double* input) {
    const int32_t s = m_s.numStages;
    std::vector<std::vector<double>> subbands;
    if (m_s.treeStructure != 0) {
      const double* x = input;
      std::vector<std::vector<double>> highs;
      for (int32_t k = 0; k < s; ++k) {
        auto& out = m_outputs[static_cast<size_t>(k)];
        m_nodes[static_cast<size_t>(k)][0].Run(x, Length(k), out[0].data(), out[1].data());
        highs.push_back(out[1]);
        x = out[0].data();
      }
      subbands.push_back(m_outputs[static_cast<size_t>(s - 1)][0]);
      for (auto it = highs.rbegin(); it != highs.rend(); ++it) subbands.push_back(*it);
      return subbands;
    }
    for (int32_t k = 0; k < s; ++k) {
      auto& out = m_outputs[static_cast<size_t>(k)];
      for (int32_t j = 0; j < (1 << k); ++j) {
        const double* x =
            k == 0 ? input : m_outputs[static_cast<size_t>(k - 1)][static_cast<size_t>(j)].data();
        m_nodes[static_cast<size_t>(k)][static_cast<size_t>(j)].Run(
            x, Length(k), out[static_cast<size_t>(2 * j)].data(),
            out[static_cast<size_t>(2 * j + 1)].data());
      }
    }
    return m_outputs[static_cast<size_t>(s - 1)];
  }

  // Only the filtering, for the timed loop.
  void Run(const double* input) {
    const int32_t s = m_s.numStages;
    if (m_s.treeStructure != 0) {
      const double* x = input;
      for (int32_t k = 0; k < s; ++k) {
        auto& out = m_outputs[static_cast<size_t>(k)];
        m_nodes[static_cast<size_t>(k)][0].Run(x, Length(k), out[0].data(), out[1].data());
        x = out[0].data();
      }
      return;
    }
    Process(input);
  }

 private:
  int32_t Length(int32_t k) const { return m_m >> (k + 1); }

  BankSettings m_s;
  int32_t m_m;
  std::vector<std::vector<PlainNode>> m_nodes;
  // Octave: stage k's low and high output; uniform: 2j low and 2j+1 high of node j.
  std::vector<std::vector<std::vector<double>>> m_outputs;
};

// --- the plug-in, by slot ---

const PluginLibrary& Library() {
  static PluginLibrary library(SubbandSplitterLibraryPath());
  return library;
}

// An instance set up like a host sets it up, started, with its input block filled.
class HostedSplitter {
 public:
  HostedSplitter(const Case& c, const std::vector<double>& block)
      : m_host(Library(), c.blockLength, 48000) {
    if (!m_host.created() || !ConfigureSplitter(m_host, c.settings, c.blockLength, &m_why)) {
      if (m_why.empty()) m_why = "no instance: " + Library().error();
      return;
    }
    m_host.Start();
    std::copy(block.begin(), block.end(), m_host.Input(0));
    m_ready = true;
  }
  bool ready() const { return m_ready; }
  const std::string& why() const { return m_why; }
  void Process() { m_host.Process(); }
  ReferenceHost& host() { return m_host; }

 private:
  ReferenceHost m_host;
  std::string m_why;
  bool m_ready = false;
};

std::map<std::string, double> g_heapCalls;
std::map<std::string, double> g_agreement;

void SplitterBlocks(benchmark::State& state, const Case& c) {
  const auto block = NoiseBlock(c.blockLength);
  HostedSplitter splitter(c, block);
  if (!splitter.ready()) {
    state.SkipWithError(splitter.why().c_str());
    return;
  }
  std::string why;
  if (heap_counter::Watch(&Library(), &why)) {
    heap_counter::Begin();
    for (int i = 0; i < 8; ++i) splitter.Process();
    g_heapCalls[c.name] = static_cast<double>(heap_counter::End().total());
  }
  for (auto _ : state) {
    splitter.Process();
    benchmark::DoNotOptimize(splitter.host().Output(0));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * c.blockLength);
}

void PlainBlocks(benchmark::State& state, const Case& c) {
  const auto block = NoiseBlock(c.blockLength);
  PlainAnalysis plain(c.settings, c.blockLength);

  // The same work: from silence, both give the same subbands.
  HostedSplitter splitter(c, block);
  if (splitter.ready()) {
    double worst = 0.0, peak = 0.0;
    for (int b = 0; b < 4; ++b) {
      splitter.Process();
      const auto subbands = plain.Process(block.data());
      for (size_t p = 0; p < subbands.size(); ++p) {
        const double* got = splitter.host().Output(static_cast<int32_t>(p));
        for (size_t i = 0; i < subbands[p].size(); ++i) {
          worst = std::max(worst, std::fabs(subbands[p][i] - got[i]));
          peak = std::max(peak, std::fabs(subbands[p][i]));
        }
      }
    }
    g_agreement[c.name] = worst / peak;
  }
  for (auto _ : state) {
    plain.Run(block.data());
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
    benchmark::RegisterBenchmark((std::string("Splitter/") + c.name).c_str(), SplitterBlocks, c);
    benchmark::RegisterBenchmark((std::string("Plain/") + c.name).c_str(), PlainBlocks, c);
  }
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf(
      "\nSubbandSplitter's Process by slot against the straightforward filter-then-decimate "
      "analysis (input samples per second)\n");
  std::printf("%-22s %14s %14s %8s %12s %14s\n", "bank", "splitter/s", "plain/s", "ratio",
              "heap calls", "plain vs split");
  for (const Case& c : kCases) {
    const double splitter = Find(reporter.rates, std::string("Splitter/") + c.name);
    const double plain = Find(reporter.rates, std::string("Plain/") + c.name);
    std::printf("%-22s %14.4g %14.4g %8.2f %12.0f %14.2g\n", c.name, splitter, plain,
                splitter / plain, Find(g_heapCalls, c.name), Find(g_agreement, c.name));
  }
  std::printf(
      "heap calls: counted over 8 blocks of Process (nan: not countable in this build); "
      "plain vs split: largest difference relative to the peak over 4 blocks\n");
  benchmark::Shutdown();
  return 0;
}
