// SubbandSplitter's construction, engine operations and block step: thin bindings of
// the instance's fields to the engine's analysis tree (engine/AnalysisTree.h).
#include "plugin/Splitter.h"

#include "engine/Prototype.h"

// The same construction as SubbandMixer's, so that a host sees the two halves start alike.
Splitter::Splitter(HostCallback callback, uintptr_t hostData, uintptr_t hostContext) {
  Construct(callback, hostData, hostContext);
}

void Splitter::BuildStages() { m_tree = BuildAnalysisTree(Shape(), m_filterType, SystemHeap()); }

void Splitter::FreeStages() {
  FreeAnalysisTree(m_tree, Shape(), SystemHeap());
  m_tree = nullptr;
}

// Without a tree nothing is allocated: there would be no nodes to run.
void Splitter::AllocateWorkingBuffers() {
  ReleaseWorkingBuffers();
  if (m_tree == nullptr) return;
  const BankShape shape = Shape();
  ::AllocateAnalysisBuffers(shape, &m_buffers, SystemHeap());
  ClearAnalysisMemory(m_tree, shape);
}

void Splitter::ReleaseWorkingBuffers() { ::ReleaseAnalysisBuffers(&m_buffers, SystemHeap()); }

void Splitter::ProcessBlock(PinBuffer** inputs, PinBuffer** outputs) {
  const int32_t pinCount = IsSinglePinLayout() ? 1 : m_numSubbands;
  if (pinCount < 1 || pinCount > MAX_PINS) return;
  double* pins[MAX_PINS];
  for (int32_t p = 0; p < pinCount; ++p) pins[p] = outputs[p]->samples;
  AnalyzeBlock(Shape(), m_tree, m_buffers, inputs[0]->samples,
               BlockOutputs{pins, IsSinglePinLayout()});
}
