// Construction, destruction and the small operations of the instance.
#include "plugin/PlugIn.h"

#include <cstdlib>
#include <cstring>

#include "plugin/PlugInName.h"

namespace {
// The plug-in's name as the host shows it: exactly 12 characters, never NUL-terminated.
constexpr char kPlugInName[12] = {'S', 'u', 'b', 'b', 'a', 'n', 'd', 'M', 'i', 'x', 'e', 'r'};
}  // namespace

void WritePlugInName(char* name) { std::memcpy(name, kPlugInName, sizeof kPlugInName); }

// The field assignments are interleaved with three host messages, so their order is what
// the host can observe: keep it.
PlugIn::PlugIn(HostCallback callback, uintptr_t hostData, uintptr_t hostContext)
    : m_numSubbands(0) {
  m_hostData = hostData;
  m_baseFlag = 0;
  m_hostCallback = callback;
  m_baseReserved1 = 0;
  m_baseKind = 2;
  m_baseReserved2 = 0;
  m_hostContext = hostContext;

  for (int32_t i = 0; i < 6; ++i) m_choiceValues[i] = i;

  m_frameLength = SendToHost(HOST_GET_SETTING, SETTING_FRAME_LENGTH, 1);
  m_sampleRate = SendToHost(HOST_GET_SETTING, SETTING_SAMPLE_RATE, 1);

  m_outputLength = m_frameLength;
  m_treeStructure = 1;
  m_numStages = 4;
  m_running = false;
  m_numTaps = 32;
  m_badLength = IsBadOutputLength(m_outputLength);

  // The host may read the info text at once; the filter and the stages are not set yet.
  SendToHost(HOST_REFRESH_PROPERTY, PROP_INFO, 0);

  m_filterType = 0;
  m_inputStructure = 0;
  m_bankDelay = ComputeBankDelay();
  m_stages = nullptr;
  m_scratch = nullptr;
  m_branchBuffers = nullptr;
  m_lowTaps = nullptr;
  m_highTaps = nullptr;
  AllocateTaps();
  BuildFilterTaps();
  BuildStages();
}

void* PlugIn::operator new(size_t size) noexcept { return std::malloc(size); }
void PlugIn::operator delete(void* memory) noexcept { std::free(memory); }

// A host may destroy a started instance; its working buffers go with it.
PlugIn::~PlugIn() {
  FreeStages();
  ReleaseTaps();
  ReleaseWorkingBuffers();
}

void* PlugIn::DeleteSelf(uint32_t flags) {
  if (flags & DELETE_RELEASE_MEMORY) {
    delete this;
  } else {
    this->~PlugIn();
  }
  return this;
}

void PlugIn::GetName(char* name) { WritePlugInName(name); }

// The plug-in decides its own pins: a host's request for another count is answered by
// asking the host to keep the pins, through the instance's own slots.
int32_t PlugIn::OnInputPinCountRequest(int32_t, int32_t) { return KeepInputPins(); }
int32_t PlugIn::OnOutputPinCountRequest(int32_t, int32_t) { return KeepOutputPins(); }
