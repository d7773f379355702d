// An instance linked into the test, created as LoadEffect creates it, for white-box checks
// of its fields, and pin blocks to process with it. Processing still goes through the
// table by slot.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/Prototype.h"
#include "engine/Tree.h"
#include "host/RecordingHost.h"
#include "host/Slots.h"
#include "plugin/PlugIn.h"
#include "tests/support/Noise.h"

namespace plugintest {

using Stream = std::vector<double>;

// The bank either half is built with before any setting changes: octave tree, 4 stages, the
// first 32-tap design (465 samples of delay), stopped; `outputLength` and `badLength` as the
// host's frame length makes them.
template <class Half>
void ExpectDefaultBank(const Half& half, int32_t outputLength, bool badLength) {
  EXPECT_EQ(half.m_outputLength, outputLength);
  EXPECT_EQ(half.m_treeStructure, 1);
  EXPECT_EQ(half.m_numStages, 4);
  EXPECT_EQ(half.m_filterType, 0);
  EXPECT_EQ(half.m_numTaps, 32);
  EXPECT_EQ(half.m_bankDelay, 465);
  EXPECT_EQ(half.m_badLength, badLength);
  EXPECT_FALSE(half.m_running);
}

class LinkedInstance {
 public:
  explicit LinkedInstance(int32_t frameLength = 1024) : host(frameLength, 48000) {
    plugIn = new PlugIn(&RecordingHost::Callback, host.hostData(), 0);
  }
  ~LinkedInstance() { Destroy(); }
  LinkedInstance(const LinkedInstance&) = delete;
  LinkedInstance& operator=(const LinkedInstance&) = delete;

  void Destroy() {
    if (plugIn != nullptr) EffectHandle(effect()).Call<slot::DeleteSelf>(DELETE_RELEASE_MEMORY);
    plugIn = nullptr;
  }
  KVEffect* effect() { return plugIn; }

  // Rebuilds the bank for new settings, the way a change of them does: stages freed under
  // the old shape, taps and stages built for the new one.
  void Rebuild(int32_t tree, int32_t stages, int32_t filter, int32_t outputLength) {
    plugIn->FreeStages();
    plugIn->m_treeStructure = tree;
    plugIn->m_numStages = stages;
    plugIn->m_filterType = filter;
    plugIn->m_numTaps = DesignTapCount(filter);
    plugIn->m_outputLength = outputLength;
    plugIn->AllocateTaps();
    plugIn->BuildFilterTaps();
    plugIn->BuildStages();
    plugIn->m_bankDelay = plugIn->ComputeBankDelay();
    plugIn->m_badLength = plugIn->IsBadOutputLength(outputLength);
  }

  void Start() { EffectHandle(effect()).Call<slot::Start>(); }
  void Stop() { EffectHandle(effect()).Call<slot::Stop>(); }
  int32_t Process(PinBuffer** inputs, PinBuffer** outputs) {
    return EffectHandle(effect()).Call<slot::Process>(inputs, outputs, 0);
  }

  RecordingHost host;
  PlugIn* plugIn = nullptr;
};

// Pin blocks for a linked instance: one pin per subband with the block lengths of `shape`,
// and an output block of its output length.
class PinBlocks {
 public:
  explicit PinBlocks(const BankShape& shape) {
    for (int32_t p = 0; p < CountSubbands(shape.treeStructure, shape.numStages); ++p)
      m_inputs.emplace_back(static_cast<size_t>(SubbandBlockLength(shape, p)), 0.0);
    m_output.assign(static_cast<size_t>(shape.outputLength), 0.0);
    for (Stream& in : m_inputs) m_inputRecords.push_back(PinBuffer{in.data()});
    for (PinBuffer& r : m_inputRecords) m_inputPointers.push_back(&r);
    m_outputRecord.samples = m_output.data();
    m_outputPointer = &m_outputRecord;
  }
  PinBlocks(const PinBlocks&) = delete;
  PinBlocks& operator=(const PinBlocks&) = delete;

  Stream& input(size_t p) { return m_inputs[p]; }
  size_t inputCount() const { return m_inputs.size(); }
  // The output block; its storage stays where the output record points.
  const Stream& output() const { return m_output; }
  void FillOutput(double value) { std::fill(m_output.begin(), m_output.end(), value); }
  PinBuffer** inputs() { return m_inputPointers.data(); }
  PinBuffer** outputs() { return &m_outputPointer; }
  // Every input block filled with fresh noise.
  void FillInputs(uint64_t seed) {
    for (size_t p = 0; p < m_inputs.size(); ++p)
      m_inputs[p] = testsupport::Noise(m_inputs[p].size(), seed + p);
    for (size_t p = 0; p < m_inputs.size(); ++p) m_inputRecords[p].samples = m_inputs[p].data();
  }

 private:
  std::vector<Stream> m_inputs;
  Stream m_output;
  std::vector<PinBuffer> m_inputRecords;
  std::vector<PinBuffer*> m_inputPointers;
  PinBuffer m_outputRecord{};
  PinBuffer* m_outputPointer = nullptr;
};

}  // namespace plugintest
