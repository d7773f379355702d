// SubbandMixer's engine operations and block step: thin bindings of the instance's fields
// to the engine's free functions (engine/), which hold the real work.
#include "engine/Prototype.h"
#include "engine/Synthesis.h"
#include "engine/Tree.h"
#include "plugin/PlugIn.h"

void PlugIn::BuildFilterTaps() {
  ::BuildSynthesisTaps(m_filterType, m_numTaps, m_lowTaps, m_highTaps);
}

// Both arrays or neither: a half-made pair would give the stages a null tap array.
void PlugIn::AllocateTaps() {
  ReleaseTaps();
  if (m_numTaps <= 0) return;
  m_lowTaps = AllocateArray<double>(SystemHeap(), m_numTaps);
  m_highTaps = AllocateArray<double>(SystemHeap(), m_numTaps);
  if (m_lowTaps == nullptr || m_highTaps == nullptr) ReleaseTaps();
}

void PlugIn::ReleaseTaps() {
  ReleaseArray(SystemHeap(), m_lowTaps);
  ReleaseArray(SystemHeap(), m_highTaps);
}

// On a failed allocation m_stages stays null; Process then skips its blocks.
void PlugIn::BuildStages() {
  m_stages = BuildStageRecords(Shape(), m_lowTaps, m_highTaps, SystemHeap());
}

void PlugIn::FreeStages() {
  FreeStageRecords(m_stages, Shape(), SystemHeap());
  m_stages = nullptr;
}

// Sized from the current settings, which the stage records follow. Without stage records
// nothing is allocated: there would be no filters to run.
void PlugIn::AllocateWorkingBuffers() {
  ReleaseWorkingBuffers();
  if (m_stages == nullptr) return;
  const BankShape shape = Shape();
  WorkingBuffers buffers{};
  if (::AllocateWorkingBuffers(shape, &buffers, SystemHeap())) {
    m_branchBuffers = buffers.branch;
    m_scratch = buffers.scratch;
  }
  ClearBankMemory(m_stages, shape);
}

void PlugIn::ReleaseWorkingBuffers() {
  WorkingBuffers buffers{m_branchBuffers, m_scratch};
  ::ReleaseWorkingBuffers(&buffers, SystemHeap());
  m_branchBuffers = nullptr;
  m_scratch = nullptr;
}

void PlugIn::ProcessBlock(PinBuffer** inputs, PinBuffer** outputs) {
  const int32_t subbands = IsSinglePinLayout() ? 1 : m_numSubbands;
  if (subbands < 1 || subbands > MAX_PINS) return;
  const double* pins[MAX_PINS];
  for (int32_t p = 0; p < subbands; ++p) pins[p] = inputs[p]->samples;
  SynthesizeBlock(Shape(), m_stages, WorkingBuffers{m_branchBuffers, m_scratch},
                  BlockInputs{pins, IsSinglePinLayout()}, outputs[0]->samples);
}
