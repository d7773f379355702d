// A test-only build of the plug-in with one seeded fault, chosen by the compile definition
// SUBBANDMIXER_SEEDED_FAULT: the real instance, made by the real code, whose table of
// operations is copied with one or two entries replaced by a faulty wrapper (or, for the
// slot fault, laid out one entry off). The real library is never built with any of this.
// kvvalidate must catch every fault; tests/validate/CMakeLists.txt says which check does.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <vector>

#include <emmintrin.h>

#if defined(_WIN32)
// KERNEL32's lock, declared here: windows.h's status macros collide with the plug-in's.
extern "C" __declspec(dllimport) void __stdcall InitializeCriticalSection(void* section);
extern "C" __declspec(dllimport) void __stdcall EnterCriticalSection(void* section);
extern "C" __declspec(dllimport) void __stdcall LeaveCriticalSection(void* section);
extern "C" __declspec(dllimport) void* __stdcall CreateThread(
    void* security, size_t stack, unsigned long(__stdcall* start)(void*), void* argument,
    unsigned long flags, unsigned long* id);
extern "C" __declspec(dllimport) void __stdcall Sleep(unsigned long milliseconds);
#else
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#endif

#include "FaultTable.h"  // beside this file: the builds see only the plug-in's folders
#include "abi/Exports.h"
#include "abi/SubbandMixerIds.h"
#include "dsp/Realtime.h"
#include "host/Slots.h"
#include "plugin/PlugIn.h"
#include "settings/PropertyTable.h"

#define FAULT_WRITE_PAST_BLOCK 1
#define FAULT_ALLOCATE_IN_PROCESS 2
#define FAULT_MODIFY_INPUT 3
#define FAULT_READ_PAST_INPUT 4
#define FAULT_SHIFT_SLOTS 5
#define FAULT_LEAK_PER_INSTANCE 6
#define FAULT_NAN_OUTPUT 7
#define FAULT_UNTERMINATED_TEXT 8
#define FAULT_HANG_IN_PROCESS 9
#define FAULT_CRASH_IN_PROCESS 10
#define FAULT_STALE_STATE_ON_START 11
#define FAULT_LEAK_IN_HELPER 12
#define FAULT_NULL_INSTANCE 13
#define FAULT_EXIT_IN_PROCESS 14
#define FAULT_HANG_ON_LOAD 15
#define FAULT_EXIT_ON_LOAD 16
#define FAULT_GLOBAL_SCRATCH 17
#define FAULT_STALE_LENGTH 18
#define FAULT_SILENCE_OFFSET 19
#define FAULT_SLOW_SUBNORMAL 20
#define FAULT_LONG_TAIL 21
#define FAULT_EXTRA_DELAY 22
#define FAULT_NAN_PAST_16384 23
#define FAULT_SLOW_PROCESS 24
#define FAULT_LOCK_IN_PROCESS 25
#define FAULT_ROUNDING_AFTER_START 26
#define FAULT_ENVIRONMENT_IN_SET_PROPERTY 27
#define FAULT_HELPER_ON_LOAD 28
#define FAULT_FLOOD_OUTPUT 29
#define FAULT_THREAD_PER_START 30
#define FAULT_LEAK_PER_START 31
#define FAULT_SUBNORMAL_AFTER_3000 32
#define FAULT_ALIGNED_STORE 33
#define FAULT_DEEP_RECURSION 34
#define FAULT_RATES_HIGHEST_FIRST 35
#define FAULT_INVERTED_UNIFORM_TWO_STAGES 36
#define FAULT_SLOW_UNLOAD 37
#define FAULT_CRASH_IN_DELETE 38
#define FAULT_THREAD_AT_LOAD 39

#if !defined(SUBBANDMIXER_SEEDED_FAULT)
#error "a seeded-fault build names its fault"
#endif

namespace {

#if SUBBANDMIXER_SEEDED_FAULT == FAULT_LOCK_IN_PROCESS
// A lock taken every 100th block, as a plug-in guarding a parameter queue would: never
// held by anyone else, so it costs nothing here and everything on a host's audio thread.
#if defined(_WIN32)
alignas(8) unsigned char g_lock[64];  // room for a CRITICAL_SECTION
const bool g_lockMade = (InitializeCriticalSection(g_lock), true);
#else
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
#endif
int g_blocks = 0;
#endif

#if SUBBANDMIXER_SEEDED_FAULT == FAULT_THREAD_PER_START || \
    SUBBANDMIXER_SEEDED_FAULT == FAULT_THREAD_AT_LOAD
// A worker started by every Start that Stop never ends: idle, so that only a count of the
// process's threads shows it. It waits in the system for good and never wakes, so that it
// does not return into this library's code after the validator has unloaded it: a worker
// that woke would crash the validator there, at a moment of the scheduler's choosing.
#if defined(_WIN32)
// The worker's code is KERNEL32's Sleep itself, given INFINITE: a thread made while the
// library loads first runs once the loader lets go, which may be after the validator has
// unloaded the library, so no instruction of the worker may lie in it.
void StartWorker() {
  using Start = unsigned long(__stdcall*)(void*);
  CreateThread(nullptr, 0, reinterpret_cast<Start>(reinterpret_cast<void (*)()>(&Sleep)),
               reinterpret_cast<void*>(static_cast<uintptr_t>(0xFFFFFFFFu)), 0, nullptr);
}
#else
void* Idle(void*) {
  // With every signal blocked, none is delivered to this thread, so pause never returns.
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  for (;;) pause();
}
void StartWorker() {
  pthread_t worker;
  if (pthread_create(&worker, nullptr, &Idle, nullptr) == 0) pthread_detach(worker);
}
#endif
#endif

#if SUBBANDMIXER_SEEDED_FAULT == FAULT_LEAK_PER_START
void* volatile g_keptByStart = nullptr;
#endif
#if SUBBANDMIXER_SEEDED_FAULT == FAULT_SUBNORMAL_AFTER_3000
// A feedback path that decays into subnormal numbers after some minutes of sound, as an
// unflushed filter's state does.
int g_blocksSinceStart = 0;
#endif

#if SUBBANDMIXER_SEEDED_FAULT == FAULT_DEEP_RECURSION
// A tree walked by recursion, some 400 KiB deep: fine on the validator's own 8 MiB stacks.
__attribute__((noinline)) double Descend(int depth, double x) {
  volatile double frame[10];
  for (volatile double& f : frame) f = x;
  return depth == 0 ? frame[0] : Descend(depth - 1, x) + frame[depth % 10] * 0.0;
}
#endif

#if SUBBANDMIXER_SEEDED_FAULT == FAULT_GLOBAL_SCRATCH
// Writable state shared by every instance: harmless while one instance runs at a time.
constexpr int32_t kScratchSamples = 1 << 16;
// Volatile, so that the compiler keeps the round trip through it, as a real one would be.
volatile double g_scratch[kScratchSamples];
#endif
#if SUBBANDMIXER_SEEDED_FAULT == FAULT_STALE_LENGTH
// The output length at the last Start, as if the blocks could not change while started.
int32_t g_startLength = 0;
#endif

#if SUBBANDMIXER_SEEDED_FAULT == FAULT_EXTRA_DELAY
double g_carried = 0;  // the sample one block leaves to the next
#endif
#if SUBBANDMIXER_SEEDED_FAULT == FAULT_LONG_TAIL
// An echo 4096 samples late at half the level: the tail outlasts the bank's filters.
constexpr int32_t kEchoSamples = 4096;
double g_echo[kEchoSamples];
int32_t g_echoAt = 0;
#endif

#if SUBBANDMIXER_SEEDED_FAULT == FAULT_STALE_STATE_ON_START
// Every Start after an instance's first fills the output stage's filter memory with a
// pre-roll value instead of silence. A fresh instance's first Start is clean; every restart
// starts from the same stale memory, so two restarts on the same blocks agree and only a
// comparison with a fresh instance shows it. The instances started before, in place:
// nothing here may allocate.
constexpr int kRecords = 64;
const void* g_started[kRecords];

// Whether `instance` was started before; it is from now on.
bool StartedBefore(const void* instance) {
  for (const void*& s : g_started)
    if (s == instance) return true;
  for (const void*& s : g_started)
    if (s == nullptr) {
      s = instance;
      break;
    }
  return false;
}

void FillMemory(PlugIn& p, double value) {
  if (p.m_stages == nullptr) return;
  const FilterPair& pair = p.m_stages[0].filters[0];
  std::fill_n(pair.low->delayLine, pair.low->tapCount, value);
  std::fill_n(pair.high->delayLine, pair.high->tapCount, value);
  if (pair.history != nullptr) std::fill_n(pair.history, 2 * p.m_stages[0].pairCount, value);
}
#endif

// Whether the real Process processes this block (it skips every other one).
bool Processes(const PlugIn& p) {
  return p.m_running && !p.m_badLength && p.m_stages != nullptr && p.m_branchBuffers != nullptr;
}

[[maybe_unused]] int32_t FirstPinLength(const PlugIn& p) {
  return p.m_inputStructure != 0 ? p.m_outputLength : SubbandBlockLength(p.Shape(), 0);
}

// The plug-in's Process in this build: held to the same real-time rule.
[[maybe_unused]] int32_t KV_THISCALL FaultyProcess(KVEffect* self, PinBuffer** inputs,
                                                   PinBuffer** outputs,
                                                   int32_t reserved) SUBBANDMIXER_NONBLOCKING {
  auto& p = *static_cast<PlugIn*>(self);
  const bool processes = Processes(p);
#if SUBBANDMIXER_SEEDED_FAULT == FAULT_READ_PAST_INPUT
  const double past = processes ? inputs[0]->samples[FirstPinLength(p)] : 0.0;
#endif
#if SUBBANDMIXER_SEEDED_FAULT == FAULT_SLOW_SUBNORMAL
  // Arithmetic that crawls on subnormal input, as it does without flush-to-zero.
  if (processes && std::fpclassify(inputs[0]->samples[0]) == FP_SUBNORMAL) {
    volatile double sink = 0;
    for (int32_t i = 0; i < 400 * p.m_outputLength; ++i) sink = sink + 1.0;
  }
#endif
  const int32_t result = Original<slot::Process>()(self, inputs, outputs, reserved);
  if (!processes) return result;
#if SUBBANDMIXER_SEEDED_FAULT == FAULT_WRITE_PAST_BLOCK
  outputs[0]->samples[p.m_outputLength] = 0.0;
#elif SUBBANDMIXER_SEEDED_FAULT == FAULT_ALLOCATE_IN_PROCESS
  void* volatile scratch = std::malloc(64);
  std::free(scratch);
#elif SUBBANDMIXER_SEEDED_FAULT == FAULT_MODIFY_INPUT
  inputs[0]->samples[0] = 0.0;
#elif SUBBANDMIXER_SEEDED_FAULT == FAULT_READ_PAST_INPUT
  outputs[0]->samples[0] += past;
#elif SUBBANDMIXER_SEEDED_FAULT == FAULT_NAN_OUTPUT
  outputs[0]->samples[p.m_outputLength / 2] = std::nan("");
#elif SUBBANDMIXER_SEEDED_FAULT == FAULT_HANG_IN_PROCESS
  for (volatile bool spin = true; spin;) {
  }
#elif SUBBANDMIXER_SEEDED_FAULT == FAULT_CRASH_IN_PROCESS
  *static_cast<volatile double*>(nullptr) = 0.0;
#elif SUBBANDMIXER_SEEDED_FAULT == FAULT_GLOBAL_SCRATCH
  const int32_t n = p.m_outputLength < kScratchSamples ? p.m_outputLength : kScratchSamples;
  for (int32_t i = 0; i < n; ++i) g_scratch[i] = outputs[0]->samples[i];
  volatile double sink = 0;  // long enough for another instance to take the scratch
  for (int i = 0; i < 20000; ++i) sink = sink + 1.0;
  for (int32_t i = 0; i < n; ++i) outputs[0]->samples[i] = g_scratch[i];
#elif SUBBANDMIXER_SEEDED_FAULT == FAULT_STALE_LENGTH
  // Zeroes the old block's tail; the first of those samples is past the new block.
  if (p.m_outputLength < g_startLength) outputs[0]->samples[p.m_outputLength] = 0.0;
#elif SUBBANDMIXER_SEEDED_FAULT == FAULT_SILENCE_OFFSET
  outputs[0]->samples[0] += 1e-20;  // a trace of offset: finite, in bounds, never silent
#elif SUBBANDMIXER_SEEDED_FAULT == FAULT_LONG_TAIL
  for (int32_t i = 0; i < p.m_outputLength; ++i) {
    const double dry = outputs[0]->samples[i];
    outputs[0]->samples[i] += 0.5 * g_echo[g_echoAt];
    g_echo[g_echoAt] = dry;
    g_echoAt = (g_echoAt + 1) % kEchoSamples;
  }
#elif SUBBANDMIXER_SEEDED_FAULT == FAULT_EXTRA_DELAY
  // One sample later than the delay the text reports.
  const double last = outputs[0]->samples[p.m_outputLength - 1];
  std::memmove(outputs[0]->samples + 1, outputs[0]->samples,
               static_cast<size_t>(p.m_outputLength - 1) * sizeof(double));
  outputs[0]->samples[0] = g_carried;
  g_carried = last;
#elif SUBBANDMIXER_SEEDED_FAULT == FAULT_NAN_PAST_16384
  // As from a working buffer of 16384 samples that a longer block reads past.
  if (p.m_outputLength > 16384) outputs[0]->samples[16384] = std::nan("");
#elif SUBBANDMIXER_SEEDED_FAULT == FAULT_SLOW_PROCESS
  {
    volatile double sink = 0;  // about a thousand times the real work
    for (int32_t i = 0; i < 2000 * p.m_outputLength; ++i) sink = sink + 1.0;
  }
#elif SUBBANDMIXER_SEEDED_FAULT == FAULT_EXIT_IN_PROCESS
  std::_Exit(0);  // the host's process ends, as if all were well
#elif SUBBANDMIXER_SEEDED_FAULT == FAULT_ALIGNED_STORE
  // The first pair written back with a streaming store, which needs 16-byte alignment (a
  // compiler may turn a plain aligned store into an unaligned one, never this): every host
  // of the validator gives aligned blocks, a host with 8-byte aligned ones faults.
  _mm_stream_pd(outputs[0]->samples,
                _mm_add_pd(_mm_loadu_pd(outputs[0]->samples), _mm_setzero_pd()));
#elif SUBBANDMIXER_SEEDED_FAULT == FAULT_DEEP_RECURSION
  outputs[0]->samples[0] += Descend(4000, 0.0);
#elif SUBBANDMIXER_SEEDED_FAULT == FAULT_SUBNORMAL_AFTER_3000
  if (++g_blocksSinceStart > 3000) outputs[0]->samples[0] = 1e-310;
#elif SUBBANDMIXER_SEEDED_FAULT == FAULT_LOCK_IN_PROCESS
  if (++g_blocks % 100 == 0) {
#if defined(_WIN32)
    EnterCriticalSection(g_lock);
    LeaveCriticalSection(g_lock);
#else
    pthread_mutex_lock(&g_lock);
    pthread_mutex_unlock(&g_lock);
#endif
  }
#elif SUBBANDMIXER_SEEDED_FAULT == FAULT_INVERTED_UNIFORM_TWO_STAGES
  // A sign lost in one tree's two-stage form: the peak where it belongs, upside down.
  if (p.m_treeStructure == 0 && p.m_numStages == 2)
    for (int32_t i = 0; i < p.m_outputLength; ++i) outputs[0]->samples[i] = -outputs[0]->samples[i];
#endif
  return result;
}

[[maybe_unused]] void KV_THISCALL FaultySetProperty(KVEffect* self, int32_t id, void* value,
                                                    int32_t reserved) {
  Original<slot::SetProperty>()(self, id, value, reserved);
#if SUBBANDMIXER_SEEDED_FAULT == FAULT_ENVIRONMENT_IN_SET_PROPERTY
  // A setting kept in the environment, for a helper the plug-in never starts.
#if defined(_WIN32)
  _putenv("SUBBANDMIXER_LAST_PROPERTY=1");
#else
  setenv("SUBBANDMIXER_LAST_PROPERTY", "1", 1);
#endif
#endif
}

[[maybe_unused]] int32_t KV_THISCALL FaultyGetProperty(KVEffect* self, int32_t id,
                                                       void* destination) {
  const int32_t result = Original<slot::GetProperty>()(self, id, destination);
#if SUBBANDMIXER_SEEDED_FAULT == FAULT_UNTERMINATED_TEXT
  // The text fills its whole destination and loses its terminator.
  if (id == PROP_INFO) {
    char* text = static_cast<char*>(destination);
    const size_t capacity = TextCapacity(PROP_INFO);
    for (size_t i = strnlen(text, capacity); i < capacity; ++i) text[i] = '.';
  }
#endif
#if SUBBANDMIXER_SEEDED_FAULT == FAULT_RATES_HIGHEST_FIRST
  // The octave tree's subband rates listed from the highest band down.
  const auto& p = *static_cast<PlugIn*>(self);
  if (id == PROP_SUBBAND_SAMPLE_RATE && p.m_treeStructure == 1) {
    char* text = static_cast<char*>(destination);
    const size_t capacity = TextCapacity(PROP_SUBBAND_SAMPLE_RATE);
    size_t used = 0;
    for (int32_t k = p.m_numStages; k >= 0 && used < capacity; --k) {
      const int32_t shift = k == 0 ? p.m_numStages : p.m_numStages - k + 1;
      const int n =
          std::snprintf(text + used, capacity - used, k == 0 ? "  %5.1f  [Hz]" : "  %5.1f  |",
                        p.m_sampleRate / static_cast<double>(1 << shift));
      if (n > 0) used += static_cast<size_t>(n);
    }
  }
#endif
  return result;
}

[[maybe_unused]] void* KV_THISCALL FaultyDeleteSelf(KVEffect*, uint32_t) {
  *static_cast<volatile int*>(nullptr) = 0;  // a destructor that follows a freed pointer
  return nullptr;
}

[[maybe_unused]] void KV_THISCALL FaultyStart(KVEffect* self) {
  [[maybe_unused]] auto& p = *static_cast<PlugIn*>(self);
#if SUBBANDMIXER_SEEDED_FAULT == FAULT_STALE_LENGTH
  g_startLength = p.m_outputLength;
#endif
  Original<slot::Start>()(self);
#if SUBBANDMIXER_SEEDED_FAULT == FAULT_STALE_STATE_ON_START
  if (StartedBefore(self)) FillMemory(p, 1e-3);
#endif
#if SUBBANDMIXER_SEEDED_FAULT == FAULT_THREAD_PER_START
  StartWorker();
#endif
#if SUBBANDMIXER_SEEDED_FAULT == FAULT_LEAK_PER_START
  g_keptByStart = std::malloc(64);  // the last one's address kept, the others lost
#endif
#if SUBBANDMIXER_SEEDED_FAULT == FAULT_SUBNORMAL_AFTER_3000
  g_blocksSinceStart = 0;
#endif
#if SUBBANDMIXER_SEEDED_FAULT == FAULT_ROUNDING_AFTER_START
  // Rounding upward left in the host's thread, as after arithmetic that set it for itself.
  unsigned mxcsr = 0;
  __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
  mxcsr = (mxcsr & ~0x6000u) | 0x4000u;
  __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
#endif
}

void InstallTable(KVEffect* effect) {
#if SUBBANDMIXER_SEEDED_FAULT == FAULT_SHIFT_SLOTS
  // Two entries for slot 0, as a compiler that gives the destructor two would lay it out:
  // every later operation one slot further down.
  CopyTable(effect, 1);
#else
  CopyTable(effect);
  g_table[slot::Process::index] = reinterpret_cast<void*>(&FaultyProcess);
  g_table[slot::GetProperty::index] = reinterpret_cast<void*>(&FaultyGetProperty);
#if SUBBANDMIXER_SEEDED_FAULT == FAULT_STALE_STATE_ON_START || \
    SUBBANDMIXER_SEEDED_FAULT == FAULT_STALE_LENGTH ||         \
    SUBBANDMIXER_SEEDED_FAULT == FAULT_ROUNDING_AFTER_START || \
    SUBBANDMIXER_SEEDED_FAULT == FAULT_THREAD_PER_START ||     \
    SUBBANDMIXER_SEEDED_FAULT == FAULT_LEAK_PER_START ||       \
    SUBBANDMIXER_SEEDED_FAULT == FAULT_SUBNORMAL_AFTER_3000
  g_table[slot::Start::index] = reinterpret_cast<void*>(&FaultyStart);
#endif
#if SUBBANDMIXER_SEEDED_FAULT == FAULT_CRASH_IN_DELETE
  g_table[slot::DeleteSelf::index] = reinterpret_cast<void*>(&FaultyDeleteSelf);
#endif
#if SUBBANDMIXER_SEEDED_FAULT == FAULT_ENVIRONMENT_IN_SET_PROPERTY
  g_table[slot::SetProperty::index] = reinterpret_cast<void*>(&FaultySetProperty);
#endif
#endif
  UseTable(effect);
}

#if SUBBANDMIXER_SEEDED_FAULT == FAULT_LEAK_PER_INSTANCE
void* volatile g_leaked = nullptr;
#endif

#if SUBBANDMIXER_SEEDED_FAULT == FAULT_LEAK_IN_HELPER
// In a helper library of its own (FaultHelper.cpp): a block the plug-in's imports never see.
extern "C" void* FaultHelperKeep(size_t bytes);
void* volatile g_kept = nullptr;
#endif

}  // namespace

#if SUBBANDMIXER_SEEDED_FAULT == FAULT_THREAD_AT_LOAD
// A worker of the library's own, started when it loads and never told to end.
const bool g_workerStarted = (StartWorker(), true);
#endif

#if SUBBANDMIXER_SEEDED_FAULT == FAULT_SLOW_UNLOAD
// A library whose unloading waits for a worker of its own: 200 ms of a host's closing.
struct OnUnload {
  ~OnUnload() {
#if defined(_WIN32)
    Sleep(200);
#else
    usleep(200000);
#endif
  }
} g_onUnload;
#endif

#if SUBBANDMIXER_SEEDED_FAULT == FAULT_HANG_ON_LOAD || \
    SUBBANDMIXER_SEEDED_FAULT == FAULT_EXIT_ON_LOAD || \
    SUBBANDMIXER_SEEDED_FAULT == FAULT_HELPER_ON_LOAD
// Runs while the library loads, before any export can be called.
struct OnLoad {
  OnLoad() {
#if SUBBANDMIXER_SEEDED_FAULT == FAULT_HANG_ON_LOAD
    for (volatile bool spin = true; spin;) {
    }
#elif SUBBANDMIXER_SEEDED_FAULT == FAULT_HELPER_ON_LOAD && !defined(_WIN32)
    // A helper that outlives the host's use of the library, holding the host's standard
    // output and error open: a host that reads them to their end waits for ten minutes.
    if (fork() == 0) {
      sleep(600);
      std::_Exit(0);
    }
#elif SUBBANDMIXER_SEEDED_FAULT == FAULT_EXIT_ON_LOAD
    std::_Exit(0);
#endif
  }
} g_onLoad;
#endif

extern "C" KV_EXPORT KVEffect* KV_CDECL LoadEffect(HostCallback callback, uintptr_t hostData,
                                                   uintptr_t hostContext) {
  KVEffect* effect = RealLoadEffect(callback, hostData, hostContext);
  if (effect == nullptr) return nullptr;
#if SUBBANDMIXER_SEEDED_FAULT == FAULT_STALE_STATE_ON_START
  // A new instance at the address of a destroyed one has never been started.
  for (const void*& s : g_started)
    if (s == effect) s = nullptr;
#endif
#if SUBBANDMIXER_SEEDED_FAULT == FAULT_NULL_INSTANCE
  EffectHandle(effect).Call<slot::DeleteSelf>(DELETE_RELEASE_MEMORY);
  return nullptr;
#endif
  InstallTable(effect);
#if SUBBANDMIXER_SEEDED_FAULT == FAULT_FLOOD_OUTPUT
  // Fake summaries, as if the plug-in's output were the host's report.
  for (int i = 0; i < 100; ++i) std::printf("21 passed, 0 failed\n");
  std::fflush(stdout);
#endif
#if SUBBANDMIXER_SEEDED_FAULT == FAULT_LEAK_PER_INSTANCE
  g_leaked = std::malloc(256);
#elif SUBBANDMIXER_SEEDED_FAULT == FAULT_LEAK_IN_HELPER
  g_kept = FaultHelperKeep(256);
#endif
  return effect;
}
