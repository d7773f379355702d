// Placeholder until the signal primitives land.
#include "dsp/Aligned.h"
void* AllocateAligned(int32_t) { return nullptr; }
void ReleaseAligned(void*) {}
