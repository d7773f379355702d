// The floating-point control state of the block step.
//
// Samples that decay towards silence become subnormal numbers, which many processors
// compute far more slowly; audio code flushes them to zero. The block step therefore runs
// with flush-to-zero and denormals-are-zero set, rounding to nearest and every exception
// masked, whatever state its caller keeps, and gives the caller's own state back before it
// returns: a host's control state never changes across a call into the library.
#pragma once

#include <cstdint>

// Sets the block step's state for its lifetime; the destructor restores the state found at
// construction exactly (the SSE control and status register, flags included, and in 32-bit
// builds the x87 control word as well). Each register is written only where it differs.
// Inline, so that the plug-in's Process holds the switch itself: two calls into the engine
// a block for a few instructions were a short block's cost.
// audio thread: no heap work, no locks.
class BlockFloatControl {
 public:
  BlockFloatControl();   // audio thread
  ~BlockFloatControl();  // audio thread
  BlockFloatControl(const BlockFloatControl&) = delete;
  BlockFloatControl& operator=(const BlockFloatControl&) = delete;

 private:
  // Every exception masked (bits 7 to 12), rounding to nearest (bits 13 and 14 clear),
  // denormals-are-zero (bit 6) and flush-to-zero (bit 15).
  static constexpr uint32_t kBlockStepSseState = 0x1F80u | 0x0040u | 0x8000u;
  // The exception flags (bits 0 to 5): what arithmetic reports, not what it obeys.
  static constexpr uint32_t kSseFlags = 0x003Fu;

  uint32_t m_callerSse;
  [[maybe_unused]] uint16_t m_callerX87;  // 32-bit builds only: the x87 control word
  bool m_set;                             // whether the block step's state was loaded
};

// Loading the control register waits for the arithmetic before it, which costs more than a
// short block's work: it is loaded only when the block step's state differs from the
// caller's, and back only when the caller's differs from what the block leaves.
inline BlockFloatControl::BlockFloatControl()
    : m_callerSse(__builtin_ia32_stmxcsr()), m_callerX87(0), m_set(false) {
#if defined(__i386__)
  // The block step computes in SSE2 alone; the x87 word is only kept, so that nothing a
  // 32-bit call does on the way can leave it changed.
  __asm__ volatile("fnstcw %0" : "=m"(m_callerX87));
#endif
  m_set = (m_callerSse & ~kSseFlags) != kBlockStepSseState;
  if (m_set) __builtin_ia32_ldmxcsr(kBlockStepSseState);
}

inline BlockFloatControl::~BlockFloatControl() {
#if defined(__i386__)
  uint16_t x87 = 0;
  __asm__ volatile("fnstcw %0" : "=m"(x87));
  if (x87 != m_callerX87) __asm__ volatile("fldcw %0" : : "m"(m_callerX87));
#endif
  // Exact: the caller's controls and flags, the flags the block raised gone with them.
  // Reading the register waits for every operation before it, so where the controls were
  // set it is loaded back unread.
  if (m_set || __builtin_ia32_stmxcsr() != m_callerSse) __builtin_ia32_ldmxcsr(m_callerSse);
}
