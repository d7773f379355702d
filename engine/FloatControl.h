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
// audio thread: no heap work, no locks.
class BlockFloatControl {
 public:
  BlockFloatControl();   // audio thread
  ~BlockFloatControl();  // audio thread
  BlockFloatControl(const BlockFloatControl&) = delete;
  BlockFloatControl& operator=(const BlockFloatControl&) = delete;

 private:
  uint32_t m_callerSse;
  [[maybe_unused]] uint16_t m_callerX87;  // 32-bit builds only: the x87 control word
  bool m_set;                             // whether the block step's state was loaded
};
