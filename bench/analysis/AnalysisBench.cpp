// The engine's analysis node in each form, run as the nodes of a whole analysis tree (the
// octave tree splits the low band again at every stage, the uniform tree every band),
// against a straightforward split with the same streaming: each node filters its input at
// the full rate with h and with h1 = (-1)^i·h, one output per pass over the taps, with a
// history carried between blocks, then keeps every second output. Measured in turns in the
// same run; pin it to one core (taskset -c N) for figures worth quoting.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench/Timing.h"
#include "engine/Analysis.h"
#include "engine/NodeForms.h"
#include "engine/Prototype.h"
#include "tests/support/HeapCounter.h"
#include "tests/support/Noise.h"

namespace {

struct Case {
  const char* name;
  bool octave;
  int32_t stages;
  int32_t design;
  int32_t blockLength;
};

const Case kCases[] = {
    {"octave_S4_N32_M1024", true, 4, 0, 1024},
    {"uniform_S4_N32_M1024", false, 4, 0, 1024},
    {"octave_S8_N64_M4096", true, 8, 3, 4096},
    {"uniform_S8_N64_M4096", false, 8, 3, 4096},
};

int32_t TapCount(const Case& c) { return c.design == 3 ? 64 : 32; }

std::vector<double> Prototype(const Case& c) {
  std::vector<double> low(static_cast<size_t>(TapCount(c))), high(low);
  BuildSynthesisTaps(c.design, TapCount(c), low.data(), high.data());
  for (double& v : low) v /= 2;
  return low;
}

// The nodes of the tree stage by stage: stage k has 1 (octave) or 2^k (uniform) nodes, each
// taking M/2^k samples per block. Every node writes its two bands into buffers of its own;
// the next stage reads the low band (octave) or both (uniform).
template <typename Node>
class Tree {
 public:
  template <typename Make>
  Tree(const Case& c, Make make) : m_case(c) {
    for (int32_t k = 0; k < c.stages; ++k) {
      const int32_t nodes = c.octave ? 1 : 1 << k;
      const size_t half = static_cast<size_t>(c.blockLength >> (k + 1));
      m_nodes.emplace_back();
      m_bands.emplace_back();
      for (int32_t j = 0; j < nodes; ++j) {
        m_nodes.back().push_back(make(c.blockLength >> k));
        m_bands.back().emplace_back(half);
        m_bands.back().emplace_back(half);
      }
    }
  }
  // Splits one block; `split(node, input, length, low, high)` runs one node.
  template <typename Split>
  void Process(const double* input, Split split) {
    for (int32_t k = 0; k < m_case.stages; ++k) {
      const int32_t length = m_case.blockLength >> k;
      for (size_t j = 0; j < m_nodes[static_cast<size_t>(k)].size(); ++j) {
        const double* source =
            k == 0 ? input : m_bands[static_cast<size_t>(k - 1)][m_case.octave ? 0 : j].data();
        auto& bands = m_bands[static_cast<size_t>(k)];
        split(m_nodes[static_cast<size_t>(k)][j], source, length, bands[2 * j].data(),
              bands[2 * j + 1].data());
      }
    }
  }
  // Every band the tree puts out, one after another: the high band of each octave stage
  // and the deepest low band, or every band of the deepest uniform stage.
  std::vector<double> Outputs() const {
    std::vector<double> out;
    for (size_t k = 0; k < m_bands.size(); ++k) {
      const bool deepest = k + 1 == m_bands.size();
      for (size_t b = 0; b < m_bands[k].size(); ++b)
        if (deepest || (m_case.octave && b == 1))
          out.insert(out.end(), m_bands[k][b].begin(), m_bands[k][b].end());
    }
    return out;
  }
  std::vector<std::vector<Node>>& nodes() { return m_nodes; }

 private:
  Case m_case;
  std::vector<std::vector<Node>> m_nodes;
  std::vector<std::vector<std::vector<double>>> m_bands;
};

// --- the straightforward split ---

class PlainSplit {
 public:
  PlainSplit(const std::vector<double>& h, int32_t length)
      : m_h(h),
        m_h1(h),
        m_work(h.size() - 1 + static_cast<size_t>(length), 0.0),
        m_fullLow(static_cast<size_t>(length)),
        m_fullHigh(m_fullLow.size()) {
    for (size_t i = 1; i < m_h1.size(); i += 2) m_h1[i] = -m_h1[i];
  }
  void Split(const double* x, int32_t length, double* low, double* high) {
    const size_t past = m_h.size() - 1;
    std::copy(x, x + length, m_work.begin() + static_cast<std::ptrdiff_t>(past));
    Filter(m_h, length, m_fullLow.data());
    Filter(m_h1, length, m_fullHigh.data());
    for (int32_t m = 0; 2 * m < length; ++m) {
      low[m] = m_fullLow[static_cast<size_t>(2 * m)];
      const double sum = m_fullHigh[static_cast<size_t>(2 * m)];
      high[m] = m % 2 == 0 ? sum : -sum;
    }
    std::copy(m_work.begin() + length, m_work.begin() + length + static_cast<std::ptrdiff_t>(past),
              m_work.begin());
  }

 private:
  void Filter(const std::vector<double>& taps, int32_t length, double* out) const {
    const size_t past = taps.size() - 1;
    for (int32_t t = 0; t < length; ++t) {
      double sum = 0.0;
      for (size_t i = 0; i < taps.size(); ++i) sum += taps[i] * m_work[past + t - i];
      out[t] = sum;
    }
  }
  std::vector<double> m_h, m_h1, m_work, m_fullLow, m_fullHigh;
};

// --- the engine's node ---

struct EngineNode {
  AnalysisNode* node;
};

Tree<EngineNode> EngineTree(const Case& c, const std::vector<double>& h) {
  return Tree<EngineNode>(c, [&](int32_t length) {
    return EngineNode{CreateAnalysisNode(h.data(), TapCount(c), length, SystemHeap())};
  });
}

void FreeTree(Tree<EngineNode>& tree) {
  for (auto& stage : tree.nodes())
    for (EngineNode& n : stage) FreeAnalysisNode(n.node, SystemHeap());
}

constexpr int kStreamBlocks = 12;

// Every band of kStreamBlocks random blocks, from silence, in `form`.
std::vector<double> Stream(const Case& c, const std::vector<double>& h, const NodeForm& form) {
  Tree<EngineNode> tree = EngineTree(c, h);
  std::vector<double> out;
  for (int b = 0; b < kStreamBlocks; ++b) {
    const std::vector<double> x = testsupport::Noise(static_cast<size_t>(c.blockLength), 500 + b);
    tree.Process(x.data(),
                 [&](EngineNode& n, const double* in, int32_t length, double* low, double* high) {
                   RunAnalysisNodeInForm(form, n.node, in, length, low, high);
                 });
    const std::vector<double> bands = tree.Outputs();
    out.insert(out.end(), bands.begin(), bands.end());
  }
  FreeTree(tree);
  return out;
}

double Deviation(const std::vector<double>& a, const std::vector<double>& b) {
  double worst = 0.0, peak = 0.0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    worst = std::max(worst, std::fabs(a[i] - b[i]));
    peak = std::max(peak, std::fabs(b[i]));
  }
  return a.size() == b.size() ? worst / std::max(1.0, peak) : std::nan("");
}

// N/2 multiply-adds per node input sample: the two half-length sums of every kept output.
double NecessaryMultiplyAdds(const Case& c) {
  double inputs = 0.0;
  for (int32_t k = 0; k < c.stages; ++k) inputs += c.octave ? c.blockLength >> k : c.blockLength;
  return inputs * (TapCount(c) / 2);
}

}  // namespace

int main() {
  const double peak = timing::FmaPeakPerSecond();
  std::printf("The analysis node as the nodes of a tree, against filtering then decimating,\n");
  std::printf("input samples per second; fused multiply-add peak of this core: %.4g per second\n\n",
              peak);
  std::printf("%-21s %-20s %11s %8s %9s %5s %7s\n", "bank", "form", "samples/s", "ratio",
              "deviation", "heap", "%peak");
  std::vector<int32_t> forms;
  for (int32_t id = 0; id < NODE_FORM_COUNT; ++id)
    if (IsNodeFormAvailable(id)) forms.push_back(id);
      // Natively the counter sees every call of the process. In the Windows build it would patch
      // this program's own import table, which hangs here, so the heap stays uncounted there.
#if defined(_WIN32)
  const bool countable = false;
#else
  std::string why;
  const bool countable = heap_counter::Watch(nullptr, &why);
#endif

  for (const Case& c : kCases) {
    const std::vector<double> h = Prototype(c);
    const std::vector<double> x = testsupport::Noise(static_cast<size_t>(c.blockLength), 9);
    Tree<PlainSplit> plain(c, [&](int32_t length) { return PlainSplit(h, length); });
    std::vector<std::function<void()>> calls = {[&] {
      plain.Process(x.data(), [](PlainSplit& n, const double* in, int32_t length, double* low,
                                 double* high) { n.Split(in, length, low, high); });
    }};
    const std::vector<double> generic = Stream(c, h, GetNodeForm(NODE_FORM_GENERIC));
    std::vector<Tree<EngineNode>> trees;
    trees.reserve(forms.size());  // the calls below hold on to its elements
    std::vector<double> deviations, heapCalls;
    for (int32_t id : forms) {
      const NodeForm& form = GetNodeForm(id);
      deviations.push_back(Deviation(Stream(c, h, form), generic));
      trees.push_back(EngineTree(c, h));
      Tree<EngineNode>& tree = trees.back();
      auto run = [&tree, &form, &x] {
        tree.Process(x.data(), [&form](EngineNode& n, const double* in, int32_t length, double* low,
                                       double* high) {
          RunAnalysisNodeInForm(form, n.node, in, length, low, high);
        });
      };
      heapCalls.push_back(std::nan(""));
      if (countable) {
        heap_counter::Begin();
        for (int i = 0; i < 8; ++i) run();
        heapCalls.back() = static_cast<double>(heap_counter::End().total());
      }
      calls.push_back(run);
    }
    std::vector<double> rates = timing::CallsPerSecondInTurns(calls);
    for (double& rate : rates) rate *= c.blockLength;
    std::printf("%-21s %-20s %11.4g %8s\n", c.name, "filter, decimate", rates[0], "1");
    for (size_t f = 0; f < forms.size(); ++f) {
      const double rate = rates[f + 1];
      const double share =
          peak > 0 ? 100.0 * rate / c.blockLength * NecessaryMultiplyAdds(c) / peak : std::nan("");
      std::printf("%-21s %-20s %11.4g %8.2f %9.2g %5.0f %7.1f\n", "", GetNodeForm(forms[f]).name,
                  rate, rate / rates[0], deviations[f], heapCalls[f], share);
    }
    for (Tree<EngineNode>& tree : trees) FreeTree(tree);
  }
  std::printf(
      "\nratio: against filtering then decimating in this run; deviation: max |form - generic| "
      "/ max(1, peak) over every band of %d random blocks;\nheap: calls during 8 blocks (nan: "
      "not countable here); %%peak: the N/2 multiply-adds per node input sample that a fused node "
      "needs\n",
      kStreamBlocks);
  return 0;
}
