#include "engine/FloatControl.h"

#include <xmmintrin.h>

namespace {

// Every exception masked (bits 7 to 12), rounding to nearest (bits 13 and 14 clear),
// denormals-are-zero (bit 6) and flush-to-zero (bit 15).
constexpr uint32_t kBlockStepSseState = 0x1F80u | 0x0040u | 0x8000u;
// The exception flags (bits 0 to 5): what arithmetic reports, not what it obeys.
constexpr uint32_t kSseFlags = 0x003Fu;

}  // namespace

// Loading the control register waits for the arithmetic before it, which costs more than a
// short block's work: it is loaded only when the block step's state differs from the
// caller's, and back only when the caller's differs from what the block leaves.
BlockFloatControl::BlockFloatControl() : m_callerSse(_mm_getcsr()), m_callerX87(0), m_set(false) {
#if defined(__i386__)
  // The block step computes in SSE2 alone; the x87 word is only kept, so that nothing a
  // 32-bit call does on the way can leave it changed.
  __asm__ volatile("fnstcw %0" : "=m"(m_callerX87));
#endif
  m_set = (m_callerSse & ~kSseFlags) != kBlockStepSseState;
  if (m_set) _mm_setcsr(kBlockStepSseState);
}

BlockFloatControl::~BlockFloatControl() {
#if defined(__i386__)
  uint16_t x87 = 0;
  __asm__ volatile("fnstcw %0" : "=m"(x87));
  if (x87 != m_callerX87) __asm__ volatile("fldcw %0" : : "m"(m_callerX87));
#endif
  // Exact: the caller's controls and flags, the flags the block raised gone with them.
  // Reading the register waits for every operation before it, so where the controls were
  // set it is loaded back unread.
  if (m_set || _mm_getcsr() != m_callerSse) _mm_setcsr(m_callerSse);
}
