// Placeholder until the signal primitives land.
#include "dsp/Vector.h"
int32_t ScaleInPlace(double, double*, int32_t) { return STATUS_OK; }
int32_t AddVectors(const double*, const double*, double*, int32_t) { return STATUS_OK; }
