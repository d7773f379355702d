// Placeholder until the signal primitives land.
#include "dsp/Fir.h"
int32_t FirCreate(FirState**, const double*, int32_t, const double*) { return STATUS_OK; }
int32_t FirSetDelayLine(FirState*, const double*) { return STATUS_OK; }
int32_t FirFilterInPlace(double*, int32_t, FirState*) { return STATUS_OK; }
int32_t FirFree(FirState*) { return STATUS_OK; }
