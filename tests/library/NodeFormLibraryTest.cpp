// The real library by slot in each node form: the test build pinned to a form (loaded by
// path beside the real one) gives exactly the bits of that form run through the engine's
// own functions here, and the library users get gives those of the form the engine picks
// for this processor. So the pinned builds measure what they say, and the library users
// get runs its fastest form.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/NodeForms.h"
#include "engine/Prototype.h"
#include "engine/Synthesis.h"
#include "engine/Tree.h"
#include "tests/library/HostedBank.h"
#include "tests/library/PinnedForms.h"
#include "tests/support/NodeFormCases.h"

namespace {

using banktest::Stream;
using banktest::Streams;

// The output stream of `blocks` blocks from silence, every subband on its own pin, every
// node in `form`, by the engine's functions alone.
Stream EngineOutput(const NodeForm& form, const BankSettings& s, int32_t m, const Streams& subbands,
                    int64_t blocks) {
  const BankShape shape{s.treeStructure, s.numStages, PrototypeTapCount(s.filterType), m};
  Stream low(static_cast<size_t>(shape.numTaps)), high(low);
  BuildSynthesisTaps(s.filterType, shape.numTaps, low.data(), high.data());
  StageRecord* records = BuildStageRecords(shape, low.data(), high.data(), SystemHeap());
  WorkingBuffers buffers{};
  Stream out(static_cast<size_t>(blocks * m));
  if (records != nullptr && AllocateWorkingBuffers(shape, &buffers, SystemHeap())) {
    ClearBankMemory(records, shape);
    std::vector<const double*> pins(subbands.size());
    for (int64_t b = 0; b < blocks; ++b) {
      for (size_t p = 0; p < subbands.size(); ++p)
        pins[p] = subbands[p].data() + b * SubbandBlockLength(shape, static_cast<int32_t>(p));
      SynthesizeBlockInForm(form, shape, records, buffers, BlockInputs{pins.data(), false},
                            out.data() + b * int64_t{m});
    }
  }
  ReleaseWorkingBuffers(&buffers, SystemHeap());
  FreeStageRecords(records, shape, SystemHeap());
  return out;
}

// The random subband streams both sides are fed.
Streams Subbands(const BankSettings& s) {
  Streams subbands;
  for (int32_t p = 0; p < SubbandCount(s); ++p)
    subbands.push_back(
        banktest::Noise(static_cast<size_t>(banktest::kFormBlocks *
                                            SubbandBlockLength(s, banktest::kFormBlockLength, p)),
                        31 + static_cast<uint64_t>(p)));
  return subbands;
}

::testing::AssertionResult LibraryRunsForm(const std::string& baseName, const NodeForm& form) {
  const auto hosted = [](const PluginLibrary& library, const BankSettings& s, std::string* why) {
    banktest::HostedBank bank(s, banktest::kFormBlockLength, library);
    if (!bank.Ready(why)) return Stream();
    return bank.Run(Subbands(s), banktest::kFormBlocks);
  };
  const auto engine = [](const NodeForm& f, const BankSettings& s) {
    return EngineOutput(f, s, banktest::kFormBlockLength, Subbands(s), banktest::kFormBlocks);
  };
  return banktest::LibraryRunsForm(baseName, form, hosted, engine);
}

// The build makes one library per name of its list of forms; the list and the engine's
// table must name the same forms in the same order, since a form's id is its place in both.
TEST(NodeFormLibraries, TheBuildsListIsTheEnginesTable) {
  std::string table;
  for (int32_t id = 0; id < NODE_FORM_COUNT; ++id)
    table += std::string(id == 0 ? "" : ",") + GetNodeForm(id).name;
  EXPECT_EQ(table, SUBBANDMIXER_NODE_FORM_NAMES)
      << "SUBBANDMIXER_NODE_FORMS (cmake/PluginVariants.cmake) against engine/NodeForms.cpp";
}

class NodeFormLibrary : public testsupport::EveryNodeForm {};

TEST_P(NodeFormLibrary, PinnedBuildRunsItsForm) {
  EXPECT_TRUE(LibraryRunsForm(std::string("SubbandMixer_") + form().name, form()));
}

INSTANTIATE_TEST_SUITE_P(EveryForm, NodeFormLibrary, testsupport::NodeFormIds(),
                         testsupport::NodeFormCaseName);

TEST(NodeFormLibraries, TheLibraryUsersGetRunsTheFormChosenForThisProcessor) {
  EXPECT_TRUE(LibraryRunsForm("SubbandMixer", ActiveNodeForm()));
}

}  // namespace
