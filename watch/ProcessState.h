// What a plug-in shares with the host's process and must leave as it found it: the
// floating-point control state (MXCSR; the x87 control word, which 32-bit hosts compute
// with), the signal dispositions, the locale, the working directory, the environment, the
// file-creation mask and the resource limits. A host's own arithmetic, its system() and
// its relative paths change when a plug-in changes one of them. Beside them, the threads
// and the child processes, which a plug-in must not leave running once its instances are
// gone.
//
// Two snapshots taken around a call are compared by Changes. The floating-point state is
// cheap (two instructions) and is taken around every call; the rest costs some hundred
// system calls and is taken where a check asks for it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FloatControl {
  uint32_t mxcsr = 0;
  uint16_t x87 = 0;
  bool operator==(const FloatControl&) const = default;
};

// This thread's floating-point control state now.
FloatControl ReadFloatControl();
// What changed from `before` to `after`, one phrase each ("MXCSR 0x1f80 became 0xffc0:
// flush-to-zero, denormals-are-zero, rounding toward zero"); empty when nothing did.
std::vector<std::string> FloatChanges(const FloatControl& before, const FloatControl& after);

struct ProcessState {
  FloatControl floats;
  std::vector<intptr_t> signals;  // per signal number from 1, its handler (SIG_DFL, SIG_IGN, …)
  std::string locale;             // setlocale(LC_ALL, nullptr)
  std::string folder;             // the working directory
  std::vector<std::string> environment;  // sorted NAME=VALUE
  int32_t umask = -1;                    // -1 where there is none
  std::vector<int64_t> limits;           // soft and hard limit per resource
  int32_t threads = 0;                   // of this process, the caller's included
  int32_t children = 0;                  // processes this one started that still run
};

// The whole state now. Not for the audio thread: it allocates and makes system calls.
ProcessState ReadProcessState();
// What changed, one phrase each, naming the signal, variable or limit.
std::vector<std::string> StateChanges(const ProcessState& before, const ProcessState& after);
