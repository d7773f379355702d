// SubbandSplitter's construction, destruction and block step: thin bindings of the
// instance's fields to the engine's analysis tree (engine/Analysis.h).
#include "plugin/Splitter.h"

#include <cstring>

#include "engine/FloatControl.h"
#include "engine/Prototype.h"
#include "plugin/PlugInName.h"

namespace {
// Exactly 12 characters, never NUL-terminated, like SubbandMixer's.
constexpr char kSplitterName[EFFECT_NAME_BYTES] = {'S', 'u', 'b', 'b', 'a', 'n',
                                                   'd', 'S', 'p', 'l', 'i', 't'};
}  // namespace

void WriteSplitterName(char* name) { std::memcpy(name, kSplitterName, sizeof kSplitterName); }

// The same order of fields and messages as SubbandMixer's construction, so that a host sees
// the two halves start alike.
Splitter::Splitter(HostCallback callback, uintptr_t hostData, uintptr_t hostContext)
    : m_numSubbands(0) {
  InitializeBase(callback, hostData, hostContext);

  m_frameLength = SendToHost(HOST_GET_SETTING, SETTING_FRAME_LENGTH, 1);
  m_sampleRate = SendToHost(HOST_GET_SETTING, SETTING_SAMPLE_RATE, 1);

  m_blockLength = m_frameLength;
  m_treeStructure = 1;
  m_numStages = 4;
  m_running = false;
  m_numTaps = 32;
  m_badLength = IsBadOutputLength(m_blockLength);

  SendToHost(HOST_REFRESH_PROPERTY, PROP_INFO, 0);

  m_filterType = 0;
  m_outputStructure = 0;
  m_bankDelay = ComputeBankDelay();
  m_tree = nullptr;
  m_buffers = AnalysisBuffers{nullptr};
  BuildStages();
}

// A host may destroy a started instance; its working buffers go with it.
Splitter::~Splitter() {
  FreeStages();
  ReleaseWorkingBuffers();
}

void Splitter::GetName(char* name) { WriteSplitterName(name); }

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

// A bank whose buffers could not be made is started all the same (the host sees no
// failure); its blocks are skipped.
void Splitter::Start() {
  m_numSubbands = CountSubbands();
  AllocateWorkingBuffers();
  m_running = true;
}

void Splitter::Stop() {
  ReleaseWorkingBuffers();
  m_running = false;
}

int32_t Splitter::Process(PinBuffer** inputs, PinBuffer** outputs, int32_t) {
  // Outside Start … Stop, with a length the tree cannot split, or without the memory to
  // run the tree, the block is skipped: nothing is read or written.
  if (!m_running || m_badLength || m_tree == nullptr || m_buffers.branch == nullptr) return 1;
  const int32_t pinCount = IsSinglePinLayout() ? 1 : CountSubbands();
  if (pinCount < 1 || pinCount > MAX_SUBBANDS) return 1;
  double* pins[MAX_SUBBANDS];
  for (int32_t p = 0; p < pinCount; ++p) pins[p] = outputs[p]->samples;
  const BlockOutputs blockOutputs{pins, IsSinglePinLayout()};
  // Flush-to-zero for the block, the host's own state back before returning.
  const BlockFloatControl floatControl;
  AnalyzeBlock(Shape(), m_tree, m_buffers, inputs[0]->samples, blockOutputs);
  return 1;
}
