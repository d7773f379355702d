// Placeholder bodies until the filter-bank engine lands.
#include "plugin/PlugIn.h"

void PlugIn::BuildFilterTaps() {}
void PlugIn::AllocateTaps() {}
void PlugIn::ReleaseTaps() {}
void PlugIn::BuildStages() {}
void PlugIn::FreeStages() {}
int32_t PlugIn::CountSubbands() const {
  return m_treeStructure != 0 ? m_numStages + 1 : (1 << m_numStages);
}
int32_t PlugIn::ComputeBankDelay() const { return (m_numTaps - 1) * ((1 << m_numStages) - 1); }
bool PlugIn::IsBadOutputLength(int32_t length) const { return length % (1 << m_numStages) != 0; }
void PlugIn::AllocateWorkingBuffers() {}
void PlugIn::ReleaseWorkingBuffers() {}
void PlugIn::Start() { m_running = true; }
void PlugIn::Stop() { m_running = false; }
int32_t PlugIn::Process(PinBuffer**, PinBuffer**, int32_t) { return 1; }
void PlugIn::SynthesizeNode(int32_t, int32_t, double*, double*, double*) {}
