// Placeholder bodies until the pin protocol lands.
#include "plugin/PlugIn.h"

bool PlugIn::GetPinName(int32_t, int32_t, char*) { return true; }
int32_t PlugIn::GetPinFormat(int32_t, int32_t direction, PinFormat*) {
  return direction == PIN_INPUT ? 0 : direction == PIN_OUTPUT ? 1 : -1;
}
int32_t PlugIn::OnPinFormatChange(int32_t, int32_t, PinFormat*) { return 0; }
void PlugIn::OnSampleRateChanged(int32_t, int32_t) {}
void PlugIn::OnFrameLengthChanged(int32_t, int32_t) {}
void PlugIn::AnnounceInputPins() {}
void PlugIn::AcceptOutputFormat(PinFormat*) {}
