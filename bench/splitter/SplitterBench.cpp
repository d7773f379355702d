// The analysis bank's block step at the level of the whole tree: the engine's analysis tree
// (engine/AnalysisTree.h) with its nodes in each form this processor has, and
// SubbandSplitter's Process called by slot on an instance set up through its properties (the
// form the library chose at load), against a straightforward analysis with the same
// streaming: every branch of every node is filtered at its input rate, one output per pass
// over the taps with a history carried between blocks, and then every other output is kept
// (filter, then decimate). Measured in turns in the same run; pin it to one core
// (taskset -c N) for figures worth quoting.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bankhost/Bank.h"
#include "bench/Cases.h"
#include "bench/PlainFilter.h"
#include "bench/Timing.h"
#include "engine/AnalysisTree.h"
#include "engine/NodeForms.h"
#include "engine/Prototype.h"
#include "host/PluginLibrary.h"
#include "host/ReferenceHost.h"
#include "host/Slots.h"
#include "tests/support/HeapCounter.h"
#include "tests/support/Noise.h"

namespace {

std::vector<double> NoiseBlock(int32_t m) {
  return testsupport::Noise(static_cast<size_t>(m), 2025);
}

// --- the straightforward analysis ---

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

// The test build of SubbandSplitter pinned to `form`, beside the real one.
const PluginLibrary& PinnedLibrary(const NodeForm& form) {
  static std::unique_ptr<PluginLibrary> libraries[NODE_FORM_COUNT];
  std::unique_ptr<PluginLibrary>& library = libraries[form.id];
  if (!library)
    library = std::make_unique<PluginLibrary>(
        PluginLibrary::PathBesideProgram(std::string("SubbandSplitter_") + form.name));
  return *library;
}

// An instance set up like a host sets it up, started, with its input block filled.
class HostedSplitter {
 public:
  HostedSplitter(const BenchCase& c, const std::vector<double>& block,
                 const PluginLibrary& library = SubbandSplitterLibrary())
      : m_host(library, c.blockLength, 48000) {
    if (!m_host.created() || !ConfigureSplitter(m_host, c.settings, c.blockLength, &m_why)) {
      if (m_why.empty()) m_why = "no instance: " + library.error();
      return;
    }
    m_host.Start();
    std::copy(block.begin(), block.end(), m_host.Input(0));
    m_ready = true;
  }
  bool ready() const { return m_ready; }
  const std::string& why() const { return m_why; }
  void Process() { m_host.Process(); }
  // Points the pins at the caller's blocks: the input at `input`, subband p at outputs[p].
  // The records are filled only when the blocks change, as a host fills them once for its
  // buffers.
  void Place(const double* input, const PlacedBlocks& outputs) {
    if (m_placedOutputs == &outputs && m_inputRecord.samples == input) return;
    m_placedOutputs = &outputs;
    m_inputRecord.samples = const_cast<double*>(input);
    m_outputRecords.resize(outputs.blocks().size());
    m_outputPointers.resize(outputs.blocks().size());
    for (size_t p = 0; p < outputs.blocks().size(); ++p) {
      m_outputRecords[p].samples = outputs[p];
      m_outputPointers[p] = &m_outputRecords[p];
    }
  }
  // Process by slot on the placed blocks, with none of the host's own checks around it.
  void ProcessPlaced() {
    PinBuffer* inputs[1] = {&m_inputRecord};
    EffectHandle(m_host.effect()).Call<slot::Process>(inputs, m_outputPointers.data(), 0);
  }
  ReferenceHost& host() { return m_host; }

 private:
  ReferenceHost m_host;
  std::string m_why;
  bool m_ready = false;
  PinBuffer m_inputRecord{};
  const PlacedBlocks* m_placedOutputs = nullptr;
  std::vector<PinBuffer> m_outputRecords;
  std::vector<PinBuffer*> m_outputPointers;
};

// --- the engine's tree ---

class EngineTree {
 public:
  explicit EngineTree(const BenchCase& c)
      : m_shape{c.settings.treeStructure, c.settings.numStages,
                DesignTapCount(c.settings.filterType), c.blockLength},
        m_tree(BuildAnalysisTree(m_shape, c.settings.filterType, SystemHeap())) {
    AllocateAnalysisBuffers(m_shape, &m_buffers, SystemHeap());
    for (int32_t p = 0; p < CountSubbands(m_shape.treeStructure, m_shape.numStages); ++p)
      m_subbands.emplace_back(static_cast<size_t>(SubbandBlockLength(m_shape, p)));
    for (auto& band : m_subbands) m_pins.push_back(band.data());
  }
  ~EngineTree() {
    ReleaseAnalysisBuffers(&m_buffers, SystemHeap());
    FreeAnalysisTree(m_tree, m_shape, SystemHeap());
  }
  EngineTree(const EngineTree&) = delete;
  EngineTree& operator=(const EngineTree&) = delete;

  bool ready() const { return m_tree != nullptr && m_buffers.branch != nullptr; }
  void Process(const NodeForm& form, const double* input) {
    AnalyzeBlockInForm(form, m_shape, m_tree, m_buffers, input, BlockOutputs{m_pins.data(), false});
  }
  void ProcessPlaced(const NodeForm& form, const double* input, const PlacedBlocks& outputs) {
    AnalyzeBlockInForm(form, m_shape, m_tree, m_buffers, input,
                       BlockOutputs{outputs.blocks().data(), false});
  }
  const std::vector<std::vector<double>>& subbands() const { return m_subbands; }

 private:
  BankShape m_shape;
  AnalysisTree* m_tree;
  AnalysisBuffers m_buffers{};
  std::vector<std::vector<double>> m_subbands;
  std::vector<double*> m_pins;
};

constexpr int kStreamBlocks = 8;

// Largest difference between two runs of subbands over kStreamBlocks random blocks from
// silence, relative to max(1, peak).
double Deviation(const std::function<std::vector<std::vector<double>>(const double*)>& first,
                 const std::function<std::vector<std::vector<double>>(const double*)>& second,
                 int32_t m) {
  double worst = 0.0, peak = 1.0;
  for (int b = 0; b < kStreamBlocks; ++b) {
    const std::vector<double> x = testsupport::Noise(static_cast<size_t>(m), 700 + b);
    const auto a = first(x.data());
    const auto c = second(x.data());
    for (size_t p = 0; p < a.size() && p < c.size(); ++p)
      for (size_t i = 0; i < a[p].size() && i < c[p].size(); ++i) {
        worst = std::max(worst, std::fabs(a[p][i] - c[p][i]));
        peak = std::max(peak, std::fabs(c[p][i]));
      }
  }
  return worst / peak;
}

std::vector<std::vector<double>> Outputs(ReferenceHost& host) {
  std::vector<std::vector<double>> out;
  for (int32_t p = 0; p < host.OutputPinCount(); ++p)
    out.emplace_back(host.Output(p), host.Output(p) + host.OutputBlockLength(p));
  return out;
}

// The input block and the subband blocks at every placement.
struct Placements {
  Placements(const BenchCase& c, const std::vector<double>& x) {
    const BankShape shape{c.settings.treeStructure, c.settings.numStages,
                          DesignTapCount(c.settings.filterType), c.blockLength};
    std::vector<int32_t> lengths;
    for (int32_t p = 0; p < CountSubbands(shape.treeStructure, shape.numStages); ++p)
      lengths.push_back(SubbandBlockLength(shape, p));
    for (int32_t offset : PLACEMENT_OFFSETS) {
      inputs.emplace_back(std::vector<int32_t>{c.blockLength}, offset);
      std::copy(x.begin(), x.end(), inputs.back()[0]);
      outputs.emplace_back(lengths, offset);
    }
  }
  std::vector<PlacedBlocks> inputs, outputs;
};

// The multiply-adds a fused node cannot do without, per input block: N/2 per node input.
double NecessaryMultiplyAdds(const BenchCase& c) {
  double inputs = 0.0;
  for (int32_t k = 0; k < c.settings.numStages; ++k)
    inputs += c.settings.treeStructure != 0 ? c.blockLength >> k : c.blockLength;
  return inputs * DesignTapCount(c.settings.filterType) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  // With a case name, only that case (for a profiler).
  const std::string only = argc > 1 ? argv[1] : "";
  std::printf(
      "The analysis tree and SubbandSplitter's Process against filtering then decimating,\n");
  std::printf("input samples per second (%s is the form SubbandSplitter runs here)\n",
              ActiveNodeForm().name);
  std::vector<std::pair<std::string, std::string>> printed = {
      {"SubbandSplitter by slot", SubbandSplitterLibraryPath()}};
  for (int32_t id = 0; id < NODE_FORM_COUNT; ++id)
    if (IsNodeFormAvailable(id))
      printed.emplace_back(
          GetNodeForm(id).name,
          PluginLibrary::PathBesideProgram(std::string("SubbandSplitter_") + GetNodeForm(id).name));
  PrintPeakAndPlacements("the blocks", printed);
  std::printf("%-21s %-24s %10s %7s %7s %9s %5s %6s %6s %6s\n", "bank", "contender", "samples/s",
              "min", "max", "deviation", "heap", "roof", "%min", "%max");
  std::vector<int32_t> forms;
  for (int32_t id = 0; id < NODE_FORM_COUNT; ++id)
    if (IsNodeFormAvailable(id)) forms.push_back(id);
      // Natively the counter sees every call of the process. In the Windows build it would patch
      // this program's own import table for the tree linked into it, so only the library's heap
      // calls are counted there.
#if defined(_WIN32)
  const bool treeHeapCountable = false;
#else
  std::string treeWhy;
  const bool treeHeapCountable = heap_counter::Watch(nullptr, &treeWhy);
#endif

  for (const BenchCase& c : BENCH_CASES) {
    if (!only.empty() && only != c.name) continue;
    const std::vector<double> x = NoiseBlock(c.blockLength);
    const Placements placed(c, x);
    PlainAnalysis plain(c.settings, c.blockLength);
    // The baseline and the multiply-add peak are one call each; every contender after them
    // one call per placement.
    std::vector<std::function<void()>> calls = {[&] { plain.Run(x.data()); },
                                                [] { timing::FmaChains(); }};
    std::vector<std::string> names = {"filter, decimate", "multiply-add peak"};
    std::vector<double> deviations = {std::nan(""), std::nan("")}, heap = deviations;

    // Each tree form against the generic tree, from silence on the same blocks.
    std::vector<std::unique_ptr<EngineTree>> trees;
    for (int32_t id : forms) {
      const NodeForm& form = GetNodeForm(id);
      EngineTree fresh(c);
      EngineTree again(c);
      deviations.push_back(Deviation(
          [&](const double* in) {
            fresh.Process(form, in);
            return fresh.subbands();
          },
          [&](const double* in) {
            again.Process(GetNodeForm(NODE_FORM_GENERIC), in);
            return again.subbands();
          },
          c.blockLength));
      trees.push_back(std::make_unique<EngineTree>(c));
      EngineTree* tree = trees.back().get();
      for (size_t i = 0; i < PLACEMENT_COUNT; ++i)
        calls.push_back([tree, &form, &placed, i] {
          tree->ProcessPlaced(form, placed.inputs[i][0], placed.outputs[i]);
        });
      names.push_back(std::string("tree, ") + form.name);
      heap.push_back(std::nan(""));
      if (treeHeapCountable) {
        heap_counter::Begin();
        for (int i = 0; i < 8; ++i) tree->Process(form, x.data());
        heap.back() = static_cast<double>(heap_counter::End().total());
      }
    }

    // The library users get, then the test builds pinned to each form, all by slot.
    std::vector<std::unique_ptr<HostedSplitter>> splitters;
    auto addLibrary = [&](const PluginLibrary& library, const NodeForm& form,
                          const std::string& name) {
      if (!library.loaded()) {
        std::printf("%-21s %s: %s\n", c.name, name.c_str(), library.error().c_str());
        return;
      }
      splitters.push_back(std::make_unique<HostedSplitter>(c, x, library));
      HostedSplitter& splitter = *splitters.back();
      if (!splitter.ready()) {
        std::printf("%-21s %s: %s\n", c.name, name.c_str(), splitter.why().c_str());
        splitters.pop_back();
        return;
      }
      HostedSplitter fresh(c, x, library);
      EngineTree again(c);
      deviations.push_back(Deviation(
          [&](const double* in) {
            std::copy(in, in + c.blockLength, fresh.host().Input(0));
            fresh.Process();
            return Outputs(fresh.host());
          },
          [&](const double* in) {
            again.Process(form, in);
            return again.subbands();
          },
          c.blockLength));
      std::string why;
      heap.push_back(std::nan(""));
      if (heap_counter::Watch(&library, &why)) {
        heap_counter::Begin();
        for (int i = 0; i < 8; ++i) splitter.Process();
        heap.back() = static_cast<double>(heap_counter::End().total());
      }
      HostedSplitter* timed = &splitter;
      for (size_t i = 0; i < PLACEMENT_COUNT; ++i)
        calls.push_back([timed, &placed, i] {
          timed->Place(placed.inputs[i][0], placed.outputs[i]);
          timed->ProcessPlaced();
        });
      names.push_back(name);
    };
    addLibrary(SubbandSplitterLibrary(), ActiveNodeForm(), "SubbandSplitter by slot");
    for (int32_t id : forms) {
      const NodeForm& form = GetNodeForm(id);
      addLibrary(PinnedLibrary(form), form, std::string("  pinned ") + form.name);
    }

    std::vector<double> rates = timing::CallsPerSecondInTurns(calls);
    const double baseline = rates[0] * c.blockLength;
    const double peak = timing::HasFma() ? rates[1] * timing::PeakMultiplyAddsPerCall() : 0.0;
    const double roofline =
        peak > 0 ? peak / NecessaryMultiplyAdds(c) * c.blockLength / baseline : std::nan("");
    std::printf("%-21s %-24s %10.4g %7s %7s %9s %5s %6.1f\n", c.name, names[0].c_str(), baseline,
                "1", "1", "", "", roofline);
    for (size_t n = 2; n < names.size(); ++n) {
      const size_t first = 2 + (n - 2) * PLACEMENT_COUNT;
      const auto [low, high] =
          std::minmax_element(rates.begin() + static_cast<std::ptrdiff_t>(first),
                              rates.begin() + static_cast<std::ptrdiff_t>(first + PLACEMENT_COUNT));
      const double slowest = *low * c.blockLength, fastest = *high * c.blockLength;
      std::printf("%-21s %-24s %10.4g %7.2f %7.2f %9.2g %5.0f %6s %6.1f %6.1f\n", "",
                  names[n].c_str(), slowest, slowest / baseline, fastest / baseline, deviations[n],
                  heap[n], "", 100.0 * slowest / baseline / roofline,
                  100.0 * fastest / baseline / roofline);
    }
  }
  std::printf(
      "\nsamples/s: in the slowest placement; min, max: ratio to filtering then decimating in this "
      "run, over the placements;\ndeviation: max |contender - the generic tree| / max(1, peak) "
      "over every subband of %d random blocks (for the libraries: against the tree in the form "
      "they run);\nheap: calls during 8 blocks of Process (nan: not counted); pinned: the test "
      "builds of SubbandSplitter with their form pinned;\nroof: the butterfly's roofline as a "
      "ratio, the N/2 multiply-adds per node input that a fused node needs at the multiply-add "
      "peak (measured in the same turns); "
      "%%min, %%max: the share of it reached\n",
      kStreamBlocks);
  return 0;
}
