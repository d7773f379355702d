// The plug-in's engine operations: thin bindings of the instance's fields to the engine's
// free functions (engine/), which hold the real work.
#include "engine/FloatControl.h"
#include "engine/Prototype.h"
#include "engine/Synthesis.h"
#include "engine/Tree.h"
#include "plugin/PlugIn.h"

BankShape PlugIn::Shape() const {
  return BankShape{m_treeStructure, m_numStages, m_numTaps, m_outputLength};
}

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

int32_t PlugIn::CountSubbands() const { return ::CountSubbands(m_treeStructure, m_numStages); }

int32_t PlugIn::ComputeBankDelay() const { return ::ComputeBankDelay(m_numTaps, m_numStages); }

bool PlugIn::IsBadOutputLength(int32_t length) const {
  return ::IsBadOutputLength(length, m_numStages);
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

// A bank whose buffers could not be made is started all the same (the host sees no
// failure); its blocks are skipped.
void PlugIn::Start() {
  m_numSubbands = CountSubbands();
  AllocateWorkingBuffers();
  m_running = true;
}

void PlugIn::Stop() {
  ReleaseWorkingBuffers();
  m_running = false;
}

int32_t PlugIn::Process(PinBuffer** inputs, PinBuffer** outputs, int32_t) {
  // Outside Start … Stop, with a length the tree cannot split, or without the memory to
  // run the tree, the block is skipped: nothing is read or written.
  if (!m_running || m_badLength || m_stages == nullptr || m_branchBuffers == nullptr ||
      m_scratch == nullptr) {
    return 1;
  }
  const int32_t subbands = IsSinglePinLayout() ? 1 : CountSubbands();
  if (subbands < 1 || subbands > MAX_SUBBANDS) return 1;
  const double* pins[MAX_SUBBANDS];
  for (int32_t p = 0; p < subbands; ++p) pins[p] = inputs[p]->samples;
  const BlockInputs blockInputs{pins, IsSinglePinLayout()};
  const WorkingBuffers buffers{m_branchBuffers, m_scratch};
  // Flush-to-zero for the block, the host's own state back before returning.
  const BlockFloatControl floatControl;
  SynthesizeBlock(Shape(), m_stages, buffers, blockInputs, outputs[0]->samples);
  return 1;
}
