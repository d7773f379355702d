// SubbandSplitter by slot in each node form: the test build pinned to a form (loaded by
// path beside the real one) gives exactly the bits of the engine's analysis tree in that
// form, and the library users get gives those of the form the engine picks for this
// processor.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bankhost/Bank.h"
#include "engine/AnalysisTree.h"
#include "engine/NodeForms.h"
#include "engine/Prototype.h"
#include "host/PluginLibrary.h"
#include "host/ReferenceHost.h"
#include "tests/library/PinnedForms.h"
#include "tests/support/NodeFormCases.h"
#include "tests/support/Noise.h"

namespace {

using Stream = std::vector<double>;

constexpr int32_t kBlockLength = banktest::kFormBlockLength;
constexpr int kBlocks = banktest::kFormBlocks;

Stream Input() { return testsupport::Noise(static_cast<size_t>(kBlocks * kBlockLength), 61); }

// Every subband of every block, one after another, by the engine's functions in `form`.
Stream EngineSubbands(const NodeForm& form, const BankSettings& s) {
  const BankShape shape{s.treeStructure, s.numStages, DesignTapCount(s.filterType), kBlockLength};
  AnalysisTree* tree = BuildAnalysisTree(shape, s.filterType, SystemHeap());
  AnalysisBuffers buffers{};
  Stream out;
  if (tree != nullptr && AllocateAnalysisBuffers(shape, &buffers, SystemHeap())) {
    const Stream input = Input();
    std::vector<Stream> subbands;
    std::vector<double*> pins;
    for (int32_t p = 0; p < CountSubbands(shape.treeStructure, shape.numStages); ++p)
      subbands.emplace_back(static_cast<size_t>(SubbandBlockLength(shape, p)));
    for (Stream& band : subbands) pins.push_back(band.data());
    for (int b = 0; b < kBlocks; ++b) {
      AnalyzeBlockInForm(form, shape, tree, buffers, input.data() + b * kBlockLength,
                         BlockOutputs{pins.data(), false});
      for (const Stream& band : subbands) out.insert(out.end(), band.begin(), band.end());
    }
  }
  ReleaseAnalysisBuffers(&buffers, SystemHeap());
  FreeAnalysisTree(tree, shape, SystemHeap());
  return out;
}

// Every subband of every block, one after another, as the library writes them.
Stream HostedSubbands(const PluginLibrary& library, const BankSettings& s, std::string* why) {
  ReferenceHost host(library, kBlockLength, 48000);
  if (!ConfigureSplitter(host, s, kBlockLength, why)) return {};
  const Stream input = Input();
  Stream output;
  host.Start();
  for (int b = 0; b < kBlocks; ++b) {
    std::memcpy(host.Input(0), input.data() + b * kBlockLength, kBlockLength * sizeof(double));
    host.Process();
    for (int32_t p = 0; p < host.OutputPinCount(); ++p)
      output.insert(output.end(), host.Output(p), host.Output(p) + host.OutputBlockLength(p));
  }
  host.Stop();
  return output;
}

::testing::AssertionResult LibraryRunsForm(const std::string& baseName, const NodeForm& form) {
  return banktest::LibraryRunsForm(baseName, form, HostedSubbands, EngineSubbands);
}

class SplitterNodeFormLibrary : public testsupport::EveryNodeForm {};

TEST_P(SplitterNodeFormLibrary, PinnedBuildRunsItsForm) {
  EXPECT_TRUE(LibraryRunsForm(std::string("SubbandSplitter_") + form().name, form()));
}

INSTANTIATE_TEST_SUITE_P(EveryForm, SplitterNodeFormLibrary, testsupport::NodeFormIds(),
                         testsupport::NodeFormCaseName);

TEST(SplitterNodeForms, TheLibraryUsersGetRunsTheFormChosenForThisProcessor) {
  EXPECT_TRUE(LibraryRunsForm("SubbandSplitter", ActiveNodeForm()));
}

}  // namespace
