#include "engine/FloatControl.h"

#include <xmmintrin.h>

namespace {

// Every exception masked (bits 7 to 12), rounding to nearest (bits 13 and 14 clear),
// denormals-are-zero (bit 6) and flush-to-zero (bit 15).
constexpr uint32_t kBlockStepSseState = 0x1F80u | 0x0040u | 0x8000u;

}  // namespace

BlockFloatControl::BlockFloatControl() : m_callerSse(_mm_getcsr()), m_callerX87(0) {
#if defined(__i386__)
  // The block step computes in SSE2 alone; the x87 word is only kept, so that nothing a
  // 32-bit call does on the way can leave it changed.
  __asm__ volatile("fnstcw %0" : "=m"(m_callerX87));
#endif
  _mm_setcsr(kBlockStepSseState);
}

BlockFloatControl::~BlockFloatControl() {
#if defined(__i386__)
  __asm__ volatile("fldcw %0" : : "m"(m_callerX87));
#endif
  _mm_setcsr(m_callerSse);
}
