// SubbandMixer's construction.
#include "plugin/PlugIn.h"

// The members of this half hold their initial values (null arrays) before construction sends
// its first message.
PlugIn::PlugIn(HostCallback callback, uintptr_t hostData, uintptr_t hostContext) {
  Construct(callback, hostData, hostContext);
}
