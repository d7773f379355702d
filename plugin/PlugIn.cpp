// SubbandMixer's name and construction.
#include "plugin/PlugIn.h"

#include <cstring>

namespace {
// The plug-in's name as the host shows it: exactly 12 characters, never NUL-terminated.
constexpr char kPlugInName[EFFECT_NAME_BYTES] = {'S', 'u', 'b', 'b', 'a', 'n',
                                                 'd', 'M', 'i', 'x', 'e', 'r'};
}  // namespace

void PlugIn::WriteName(char* name) { std::memcpy(name, kPlugInName, sizeof kPlugInName); }

// The members of this half hold their initial values (null arrays) before construction sends
// its first message.
PlugIn::PlugIn(HostCallback callback, uintptr_t hostData, uintptr_t hostContext) {
  Construct(callback, hostData, hostContext);
}
