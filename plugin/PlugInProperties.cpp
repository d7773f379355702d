// Placeholder bodies until the property protocol lands.
#include "plugin/PlugIn.h"

void PlugIn::RegisterProperties() {}
void PlugIn::SetProperty(int32_t, const void*, int32_t) {}
int32_t PlugIn::GetProperty(int32_t, void*) { return 0; }
