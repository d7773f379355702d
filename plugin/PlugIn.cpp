// Construction, destruction and the small operations of the instance.
#include "plugin/PlugIn.h"

#include <cstring>

#include "plugin/PlugInName.h"

namespace {
// The plug-in's name as the host shows it: exactly 12 characters, never NUL-terminated.
constexpr char kPlugInName[EFFECT_NAME_BYTES] = {'S', 'u', 'b', 'b', 'a', 'n',
                                                 'd', 'M', 'i', 'x', 'e', 'r'};
}  // namespace

void WritePlugInName(char* name) { std::memcpy(name, kPlugInName, sizeof kPlugInName); }

// The field assignments are interleaved with three host messages, so their order is what
// the host can observe: keep it.
PlugIn::PlugIn(HostCallback callback, uintptr_t hostData, uintptr_t hostContext)
    : m_numSubbands(0) {
  InitializeBase(callback, hostData, hostContext);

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

// A host may destroy a started instance; its working buffers go with it.
PlugIn::~PlugIn() {
  FreeStages();
  ReleaseTaps();
  ReleaseWorkingBuffers();
}

void PlugIn::GetName(char* name) { WritePlugInName(name); }
