// The block step of the synthesis bank: the plug-in's Process as the host side's
// SynthesisBank runs it (by slot, on an instance set up through its properties, its
// subbands on the host's pin blocks), in the library as users get it (its node form chosen
// for this processor) and in the test builds pinned to each node form, against a
// straightforward synthesis with the same streaming (every node upsamples into a buffer of
// its own by zero insertion, each branch is filtered one output per pass over its taps
// with a history carried between blocks, the octave tree's high branches are delayed
// through a plain shift register), measured in the same run.
//
// Per bank and form, with the host's blocks at several placements: output samples per second
// in the slowest placement and the ratio to the straightforward synthesis in the slowest and
// the fastest, the ratio for a block of subnormal subbands, the largest difference from the
// generic form's output over a random stream, the heap calls made by Process, and the share
// of the butterfly's roofline (the multiply-adds a fused node needs, at the core's fused
// multiply-add peak measured in the same turns) reached. Self-timed, so that the same program runs
// for the 32-bit library under Wine; pin it to one core (taskset -c N) for figures worth quoting.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bankhost/Bank.h"
#include "bankhost/SynthesisBank.h"
#include "bench/Cases.h"
#include "bench/PlainFilter.h"
#include "bench/Timing.h"
#include "engine/NodeForms.h"
#include "engine/Prototype.h"
#include "host/PluginLibrary.h"
#include "tests/support/HeapCounter.h"
#include "tests/support/Noise.h"

namespace {

std::vector<std::vector<double>> NoiseBlocks(const BankSettings& s, int32_t m) {
  std::vector<std::vector<double>> blocks;
  for (int32_t p = 0; p < SubbandCount(s); ++p)
    blocks.push_back(testsupport::Noise(static_cast<size_t>(SubbandBlockLength(s, m, p)),
                                        2024 + static_cast<uint64_t>(p)));
  return blocks;
}

// --- the straightforward synthesis ---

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
  PlainFilter m_low, m_high;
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

using Blocks = std::vector<std::vector<double>>;

// Blocks of one value (a subnormal one) with alternating signs, shaped as NoiseBlocks.
Blocks ConstantBlocks(const BankSettings& s, int32_t m, double value) {
  Blocks blocks = NoiseBlocks(s, m);
  for (auto& block : blocks)
    for (size_t i = 0; i < block.size(); ++i) block[i] = i % 2 == 0 ? value : -value;
  return blocks;
}

// An instance set up like a host sets it up and started, as the host side's synthesis bank
// runs it, its subbands written straight onto the pins.
class HostedPlugIn {
 public:
  HostedPlugIn(const PluginLibrary& library, const BenchCase& c)
      : m_bank(library, c.settings, c.blockLength) {}
  HostedPlugIn(const HostedPlugIn&) = delete;  // m_outputs points into it
  HostedPlugIn& operator=(const HostedPlugIn&) = delete;
  bool ready() const { return m_bank.ready(); }
  const std::string& why() const { return m_bank.error(); }
  void Load(const Blocks& blocks) {
    for (size_t p = 0; p < blocks.size(); ++p)
      std::copy(blocks[p].begin(), blocks[p].end(), m_bank.Subband(static_cast<int32_t>(p)));
  }
  // Process by slot straight on blocks of the caller's (as many inputs as subbands, M
  // outputs), with none of the host's checks around the call: how placements are timed.
  // The pin records are filled only when the blocks change, as a host fills them once
  // for its buffers.
  void ProcessPlaced(const PlacedBlocks& inputs, double* output) {
    if (m_placed != &inputs || m_outputRecord.samples != output) {
      m_inputRecords.resize(inputs.blocks().size());
      m_inputs.resize(inputs.blocks().size());
      for (size_t p = 0; p < m_inputRecords.size(); ++p) {
        m_inputRecords[p].samples = inputs[p];
        m_inputs[p] = &m_inputRecords[p];
      }
      m_outputRecord.samples = output;
      m_placed = &inputs;
    }
    EffectHandle(m_bank.host().effect()).Call<slot::Process>(m_inputs.data(), m_outputs, 0);
  }
  void Process() { m_bank.Process(); }
  // Back to silence, as a host's Stop and Start do.
  void Restart() { m_bank.Reset(); }
  // blockLength samples.
  const double* output() const { return m_bank.Output(); }

 private:
  SynthesisBank m_bank;
  std::vector<PinBuffer> m_inputRecords;
  std::vector<PinBuffer*> m_inputs;
  PinBuffer m_outputRecord{};
  PinBuffer* m_outputs[1] = {&m_outputRecord};
  const PlacedBlocks* m_placed = nullptr;
};

// The library users get, libraries given on the command line (another build of it, such as
// the one a preset ships), and the test builds pinned to each form this processor has.
struct FormLibrary {
  std::string label;
  std::string path;
};

std::vector<FormLibrary> FormLibraries(const std::vector<std::string>& also) {
  const std::string dispatched = std::string("(") + ActiveNodeForm().name + ")";
  std::vector<FormLibrary> libraries = {
      {"dispatched " + dispatched, PluginLibrary::PathBesideProgram("SubbandMixer")}};
  for (size_t i = 0; i < also.size(); ++i)
    libraries.push_back({"given " + std::to_string(i + 1), also[i]});
  for (int32_t id = 0; id < NODE_FORM_COUNT; ++id) {
    if (IsNodeFormAvailable(id))
      libraries.push_back(
          {GetNodeForm(id).name,
           PluginLibrary::PathBesideProgram(std::string("SubbandMixer_") + GetNodeForm(id).name)});
  }
  return libraries;
}

constexpr int kStreamBlocks = 12;

// The output of kStreamBlocks random blocks from Start.
std::vector<double> Stream(HostedPlugIn& plugIn, const BenchCase& c) {
  std::vector<double> out;
  for (int b = 0; b < kStreamBlocks; ++b) {
    Blocks blocks;
    for (int32_t p = 0; p < SubbandCount(c.settings); ++p)
      blocks.push_back(
          testsupport::Noise(static_cast<size_t>(SubbandBlockLength(c.settings, c.blockLength, p)),
                             77 + 1000 * static_cast<uint64_t>(b) + static_cast<uint64_t>(p)));
    plugIn.Load(blocks);
    plugIn.Process();
    out.insert(out.end(), plugIn.output(), plugIn.output() + c.blockLength);
  }
  plugIn.Restart();
  return out;
}

// max |a - b| / max(1, peak of b).
double Deviation(const std::vector<double>& a, const std::vector<double>& b) {
  double worst = 0.0, peak = 0.0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    worst = std::max(worst, std::fabs(a[i] - b[i]));
    peak = std::max(peak, std::fabs(b[i]));
  }
  return a.size() == b.size() ? worst / std::max(1.0, peak) : std::nan("");
}

// The multiply-adds a fused node cannot do without, per output block: N/2 per node output.
double NecessaryMultiplyAdds(const BenchCase& c) {
  const int32_t half = (c.settings.filterType == 3 ? 64 : 32) / 2;
  double outputs = 0.0;
  for (int32_t k = 0; k < c.settings.numStages; ++k)
    outputs += c.settings.treeStructure != 0 ? c.blockLength >> k : c.blockLength;
  return outputs * half;
}

// One library's instance for the timing, one fed subnormal blocks, and what is found
// before timing: the deviation from the generic form and the heap calls.
struct Contender {
  std::string label;
  std::unique_ptr<PluginLibrary> library;
  std::unique_ptr<HostedPlugIn> normal, subnormal;
  double deviation = std::nan("");
  double heapCalls = std::nan("");
};

Contender Prepare(const FormLibrary& form, const BenchCase& c, const std::vector<double>& generic) {
  Contender contender;
  contender.label = form.label;
  contender.library = std::make_unique<PluginLibrary>(form.path);
  contender.normal = std::make_unique<HostedPlugIn>(*contender.library, c);
  contender.subnormal = std::make_unique<HostedPlugIn>(*contender.library, c);
  HostedPlugIn& plugIn = *contender.normal;
  if (!plugIn.ready() || !contender.subnormal->ready()) return contender;
  if (!generic.empty()) contender.deviation = Deviation(Stream(plugIn, c), generic);
  plugIn.Load(NoiseBlocks(c.settings, c.blockLength));
  std::string why;
  if (heap_counter::Watch(contender.library.get(), &why)) {
    heap_counter::Begin();
    for (int i = 0; i < 8; ++i) plugIn.Process();
    contender.heapCalls = static_cast<double>(heap_counter::End().total());
  }
  contender.subnormal->Load(ConstantBlocks(c.settings, c.blockLength, 3e-310));
  return contender;
}

// The host's blocks at every placement, each holding the same subband blocks.
struct Placements {
  Placements(const BankSettings& s, int32_t m, const Blocks& blocks) {
    std::vector<int32_t> lengths;
    for (int32_t p = 0; p < SubbandCount(s); ++p) lengths.push_back(SubbandBlockLength(s, m, p));
    for (int32_t offset : PLACEMENT_OFFSETS) {
      inputs.emplace_back(lengths, offset);
      outputs.emplace_back(std::vector<int32_t>{m}, offset);
      for (size_t p = 0; p < blocks.size(); ++p)
        std::copy(blocks[p].begin(), blocks[p].end(), inputs.back()[p]);
    }
  }
  std::vector<PlacedBlocks> inputs, outputs;
};

struct Spread {
  double low, high;
};

Spread SpreadOf(const std::vector<double>& rates, size_t first, size_t count) {
  Spread spread{rates[first], rates[first]};
  for (size_t i = first; i < first + count; ++i) {
    spread.low = std::min(spread.low, rates[i]);
    spread.high = std::max(spread.high, rates[i]);
  }
  return spread;
}

// The fixed cost of a call and of each node: the library as users get it at the shortest
// block each tree takes (M = 2^S, one sample per branch at the deepest stage) for S = 1 … 8,
// in turns with the multiply-add peak. Beyond the work is the time less the multiply-adds a
// fused node needs at that peak; each row's cost per node is what its added nodes cost
// beyond the work. Up to S = 5 every node is short (at most 16 samples per branch), so
// those rows give the fixed cost per node; the first row less one node the cost of a call.
// The deeper rows add longer blocks, whose data movement grows with their length.
void PrintFixedCost() {
  const PluginLibrary library(PluginLibrary::PathBesideProgram("SubbandMixer"));
  std::printf("\nfixed cost, %s, 32C, M = 2^S, the host's blocks on a 4096-byte boundary\n",
              ActiveNodeForm().name);
  std::printf("%-8s %2s %5s %5s %10s %10s %10s %10s\n", "tree", "S", "nodes", "M", "ns/block",
              "ns work", "ns beyond", "per node");
  constexpr int32_t kShortStages = 5;
  for (int32_t tree : {1, 0}) {
    std::vector<BenchCase> cases;
    for (int32_t s = 1; s <= MAX_STAGES; ++s)
      cases.push_back({tree != 0 ? "octave" : "uniform", {tree, s, 0, 0}, int32_t{1} << s});
    std::vector<std::unique_ptr<HostedPlugIn>> plugIns;
    std::vector<std::unique_ptr<Placements>> placed;
    std::vector<std::function<void()>> calls = {[] { timing::FmaChains(); }};
    for (const BenchCase& c : cases) {
      plugIns.push_back(std::make_unique<HostedPlugIn>(library, c));
      if (!plugIns.back()->ready()) {
        std::printf("not run: %s\n", plugIns.back()->why().c_str());
        return;
      }
      placed.push_back(std::make_unique<Placements>(c.settings, c.blockLength,
                                                    NoiseBlocks(c.settings, c.blockLength)));
      HostedPlugIn* plugIn = plugIns.back().get();
      const Placements* blocks = placed.back().get();
      calls.push_back(
          [plugIn, blocks] { plugIn->ProcessPlaced(blocks->inputs[0], blocks->outputs[0][0]); });
    }
    const std::vector<double> rates = timing::CallsPerSecondInTurns(calls);
    const double peak = timing::HasFma() ? rates[0] * timing::PeakMultiplyAddsPerCall() : 0.0;
    double before = 0.0, nodesBefore = 0.0, low = INFINITY, high = 0.0, perCall = 0.0;
    for (size_t i = 0; i < cases.size(); ++i) {
      const BenchCase& c = cases[i];
      const double nodes = tree != 0 ? c.settings.numStages : (1 << c.settings.numStages) - 1;
      const double block = 1e9 / rates[i + 1];
      const double work = peak > 0 ? 1e9 * NecessaryMultiplyAdds(c) / peak : 0.0;
      const double beyond = block - work;
      const double perNode = (beyond - before) / (nodes - nodesBefore);
      std::printf("%-8s %2d %5.0f %5d %10.1f %10.1f %10.1f %10.1f\n", c.name, c.settings.numStages,
                  nodes, c.blockLength, block, work, beyond, perNode);
      if (i > 0 && c.settings.numStages <= kShortStages) {
        low = std::min(low, perNode);
        high = std::max(high, perNode);
      }
      if (i == 1) perCall = before - perNode;
      before = beyond;
      nodesBefore = nodes;
    }
    std::printf(
        "%-8s beyond the work: about %.0f ns a call, %.1f to %.1f ns a node (S = 2 to %d)\n",
        cases[0].name, perCall, low, high, kShortStages);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // With a case name, only that case (for a profiler); "fixed", only the fixed cost;
  // --also=PATH (any number) times the library at PATH beside the others, in every case.
  std::string only;
  std::vector<std::string> also;
  const std::string alsoOption = "--also=";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind(alsoOption, 0) == 0)
      also.push_back(arg.substr(alsoOption.size()));
    else
      only = arg;
  }
  const std::vector<FormLibrary> forms = FormLibraries(also);
  std::printf("Process by slot against the straightforward synthesis, output samples per second\n");
  std::vector<std::pair<std::string, std::string>> printed;
  for (const FormLibrary& form : forms) printed.emplace_back(form.label, form.path);
  PrintPeakAndPlacements("the host's blocks", printed);
  std::printf("%-21s %-20s %10s %7s %7s %9s %9s %5s %6s %6s %6s\n", "bank", "form", "samples/s",
              "min", "max", "subnormal", "deviation", "heap", "roof", "%min", "%max");
  for (const BenchCase& c : BENCH_CASES) {
    if (!only.empty() && only != c.name) continue;
    PlainBank plain(c.settings, c.blockLength);
    const Blocks blocks = NoiseBlocks(c.settings, c.blockLength);
    const Placements placed(c.settings, c.blockLength, blocks);
    std::vector<double> out(static_cast<size_t>(c.blockLength));

    std::vector<double> generic;
    {
      const PluginLibrary library(PluginLibrary::PathBesideProgram("SubbandMixer_generic"));
      HostedPlugIn reference(library, c);
      if (reference.ready()) generic = Stream(reference, c);
    }
    std::vector<Contender> contenders;
    contenders.reserve(forms.size());  // the calls below hold on to its elements
    // The baseline, the multiply-add peak, then the contenders.
    std::vector<std::function<void()>> calls = {[&] { plain.Process(blocks, out.data()); },
                                                [] { timing::FmaChains(); }};
    for (const FormLibrary& form : forms) {
      contenders.push_back(Prepare(form, c, generic));
      Contender& contender = contenders.back();
      if (!contender.normal->ready()) continue;
      for (size_t i = 0; i < PLACEMENT_COUNT; ++i) {
        calls.push_back([&contender, &placed, i] {
          contender.normal->ProcessPlaced(placed.inputs[i], placed.outputs[i][0]);
        });
      }
      calls.push_back([&contender] { contender.subnormal->Process(); });
    }
    std::vector<double> rates = timing::CallsPerSecondInTurns(calls);
    const double peak = timing::HasFma() ? rates[1] * timing::PeakMultiplyAddsPerCall() : 0.0;
    for (double& rate : rates) rate *= c.blockLength;
    const double baseline = rates[0];
    // The butterfly's roofline: the multiply-adds a fused node needs at the peak above.
    const double roofline =
        peak > 0 ? peak / NecessaryMultiplyAdds(c) * c.blockLength / baseline : std::nan("");
    std::printf("%-21s %-20s %10.4g %7s %7s %9s %9s %5s %6.1f\n", c.name, "straightforward",
                baseline, "1", "1", "", "", "", roofline);
    size_t next = 2;
    for (const Contender& contender : contenders) {
      if (!contender.normal->ready()) {
        std::printf("%-21s %-20s not run: %s\n", "", contender.label.c_str(),
                    contender.normal->why().c_str());
        continue;
      }
      const Spread spread = SpreadOf(rates, next, PLACEMENT_COUNT);
      next += PLACEMENT_COUNT;
      const double subnormal = rates[next++];
      std::printf("%-21s %-20s %10.4g %7.2f %7.2f %9.2f %9.2g %5.0f %6s %6.1f %6.1f\n", "",
                  contender.label.c_str(), spread.low, spread.low / baseline,
                  spread.high / baseline, subnormal / baseline, contender.deviation,
                  contender.heapCalls, "", 100.0 * spread.low / baseline / roofline,
                  100.0 * spread.high / baseline / roofline);
    }
  }
  if (only.empty() || only == "fixed") PrintFixedCost();
  std::printf(
      "\nsamples/s: in the slowest placement; min, max: ratio to the straightforward synthesis of "
      "the same bank in this run, over the placements;\nsubnormal: the ratio with every subband "
      "sample +-3e-310 (the host's own blocks); deviation: max |form - generic| / max(1, peak) "
      "over %d random blocks;\nheap: calls during 8 blocks of Process (nan: not countable here); "
      "roof: the butterfly's roofline as a ratio, the N/2 multiply-adds per node output\nthat a "
      "fused node needs at the multiply-add peak, measured in the same turns; %%min, %%max: the "
      "share of it reached\n",
      kStreamBlocks);
  return 0;
}
