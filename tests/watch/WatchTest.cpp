// The watches on their own: each forbidden or heap call is made by the probe library, whose
// imports the watches patch, on the watched thread, inside the host's pause (the probe
// calling back into the test, which holds a WatchPause as a host's callback does), and on
// another thread. Nothing is asserted inside a watched span: the test framework's own calls
// go through patched libraries too.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/PluginLibrary.h"
#include "tests/support/NamedCases.h"
#include "watch/HeapWatch.h"
#include "watch/ProcessState.h"
#include "watch/RealtimeWatch.h"
#include "watch/WatchedThread.h"

#if defined(_WIN32)
#include <direct.h>
#include <io.h>
#include <windows.h>
#else
#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using Call = void (*)();

const PluginLibrary& Probe() { return PluginLibrary::Shared(WATCH_PROBE); }

template <typename Fn>
Fn Symbol(const char* name) {
#if defined(_WIN32)
  using Generic = void (*)();
  auto symbol =
      reinterpret_cast<Generic>(GetProcAddress(static_cast<HMODULE>(Probe().nativeHandle()), name));
#else
  void* symbol = dlsym(Probe().nativeHandle(), name);
#endif
  if (symbol == nullptr) ADD_FAILURE() << WATCH_PROBE << " has no " << name;
  return reinterpret_cast<Fn>(symbol);
}

// Runs `call` the way a host's callback runs its own work: from inside the probe, under a
// pause. The probe's entry is looked up before any span: the lookup's own heap calls go
// through the C++ runtime's patched entries.
Call g_paused = nullptr;
void (*g_callBack)(Call) = nullptr;
void PausedCallback() {
  const WatchPause pause;
  g_paused();
}
void ThroughHostCallback(Call call) {
  g_paused = call;
  g_callBack(&PausedCallback);
}

// A thread started before the watch begins that makes `call` once told to, so that the
// watched span sees nothing of the thread's start or end.
class OtherThread {
 public:
  explicit OtherThread(Call call)
      : m_thread([this, call] {
          while (!m_go.load()) std::this_thread::yield();
          call();
          m_done.store(true);
        }) {}
  ~OtherThread() { m_thread.join(); }
  void RunAndWait() {
    m_go.store(true);
    while (!m_done.load()) {
    }
  }

 private:
  std::atomic<bool> m_go{false};
  std::atomic<bool> m_done{false};
  std::thread m_thread;
};

// ---- RealtimeWatch -------------------------------------------------------------------------

struct RealtimeCase {
  const char* name;
  const char* probe;  // the probe's function that makes the call
  const char* call;   // the name the watch gives it first
};
const RealtimeCase kRealtimeCases[] = {
#if defined(_WIN32)
    {"sleep", "ProbeSleep", "Sleep"},
    {"file_open", "ProbeOpenFile", "CreateFileA"},
    {"mutex_lock", "ProbeLock", "EnterCriticalSection"},
    {"write", "ProbeWrite", "WriteFile"},
#else
    {"sleep", "ProbeSleep", "usleep"},
    {"file_open", "ProbeOpenFile", "fopen"},
    {"mutex_lock", "ProbeLock", "pthread_mutex_lock"},
    {"write", "ProbeWrite", "write"},
#endif
};

class RealtimeWatchTest : public ::testing::TestWithParam<RealtimeCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(watch.available()) << watch.why();
    call = Symbol<Call>(GetParam().probe);
    g_callBack = Symbol<void (*)(Call)>("ProbeCallBack");
    ASSERT_NE(call, nullptr);
    ASSERT_NE(g_callBack, nullptr);
  }
  RealtimeWatch watch{Probe()};
  Call call = nullptr;
};

TEST_P(RealtimeWatchTest, NamesTheCallMadeOnTheWatchedThread) {
  watch.Begin();
  call();
  const std::vector<std::string> seen = watch.End();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), GetParam().call);
}

// The host's own calls inside its callback are not the plug-in's; once the callback returns
// the watch is on again.
TEST_P(RealtimeWatchTest, IsOffInsideTheHostCallback) {
  watch.Begin();
  ThroughHostCallback(call);
  const std::vector<std::string> paused = watch.End();
  EXPECT_TRUE(paused.empty()) << paused.front();

  watch.Begin();
  ThroughHostCallback(call);
  call();
  const std::vector<std::string> after = watch.End();
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after.front(), GetParam().call);
}

TEST_P(RealtimeWatchTest, IgnoresAnotherThread) {
  OtherThread other(call);
  watch.Begin();
  other.RunAndWait();
  const std::vector<std::string> seen = watch.End();
  EXPECT_TRUE(seen.empty()) << seen.front();
}

INSTANTIATE_TEST_SUITE_P(Calls, RealtimeWatchTest, ::testing::ValuesIn(kRealtimeCases),
                         testsupport::CaseName());

// ---- HeapWatch -----------------------------------------------------------------------------

struct HeapCase {
  const char* name;
  const char* allocate;  // the probe's function that returns a block
  const char* release;   // and the one that gives it back
};
// operator new reaches malloc through a second patched entry (natively the C++ runtime's; in
// the Windows build the probe's own, whose C++ runtime is linked in): still one call.
const HeapCase kHeapCases[] = {
    {"malloc_free", "ProbeMalloc", "ProbeFree"},
    {"new_delete", "ProbeNew", "ProbeDelete"},
};

using Allocate = void* (*)();
using Release = void (*)(void*);
Allocate g_allocate = nullptr;
Release g_release = nullptr;
void AllocateAndRelease() { g_release(g_allocate()); }

class HeapWatchTest : public ::testing::TestWithParam<HeapCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(watch.available()) << watch.why();
    g_allocate = Symbol<Allocate>(GetParam().allocate);
    g_release = Symbol<Release>(GetParam().release);
    g_callBack = Symbol<void (*)(Call)>("ProbeCallBack");
    ASSERT_NE(g_allocate, nullptr);
    ASSERT_NE(g_callBack, nullptr);
    ASSERT_NE(g_release, nullptr);
  }
  HeapWatch watch{Probe()};
};

// A block from before the span is released inside it, one made inside is released after:
// the span counts its own calls, each once.
TEST_P(HeapWatchTest, CountsTheSpansOwnCallsOnce) {
  void* before = g_allocate();
  watch.Begin();
  void* inside = g_allocate();
  g_release(before);
  const HeapCalls calls = watch.End();
  g_release(inside);
  EXPECT_EQ(calls.allocations, 1);
  EXPECT_EQ(calls.releases, 1);
  EXPECT_EQ(calls.reallocations, 0);
}

TEST_P(HeapWatchTest, IsOffInsideTheHostCallback) {
  watch.Begin();
  ThroughHostCallback(&AllocateAndRelease);
  const HeapCalls paused = watch.End();
  EXPECT_EQ(paused.total(), 0);

  watch.Begin();
  ThroughHostCallback(&AllocateAndRelease);
  AllocateAndRelease();
  const HeapCalls after = watch.End();
  EXPECT_EQ(after.allocations, 1);
  EXPECT_EQ(after.releases, 1);
}

TEST_P(HeapWatchTest, IgnoresAnotherThread) {
  OtherThread other(&AllocateAndRelease);
  watch.Begin();
  other.RunAndWait();
  const HeapCalls calls = watch.End();
  EXPECT_EQ(calls.total(), 0);
}

INSTANTIATE_TEST_SUITE_P(Calls, HeapWatchTest, ::testing::ValuesIn(kHeapCases),
                         testsupport::CaseName());

// ---- ProcessState --------------------------------------------------------------------------

// Each case changes one kind of state and hands back what puts it back.
struct StateCase {
  const char* name;
  std::function<std::function<void()>()> change;
  const char* reported;  // the start of the one phrase StateChanges gives
};

uint32_t Mxcsr() {
  uint32_t value = 0;
  __asm__ volatile("stmxcsr %0" : "=m"(value));
  return value;
}
void SetMxcsr(uint32_t value) { __asm__ volatile("ldmxcsr %0" : : "m"(value)); }

constexpr char kVariable[] = "WATCH_TEST_VARIABLE";

std::function<void()> RoundTowardZero() {
  const uint32_t old = Mxcsr();
  SetMxcsr(old | 0x6000u);
  return [old] { SetMxcsr(old); };
}
std::function<void()> StartThread() {
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto thread = std::make_shared<std::thread>([stop] {
    while (!stop->load()) std::this_thread::yield();
  });
  return [stop, thread] {
    stop->store(true);
    thread->join();
  };
}
std::function<void()> IgnoreSignal(int number) {
  auto old = std::signal(number, SIG_IGN);
  return [number, old] { std::signal(number, old); };
}

#if defined(_WIN32)

std::function<void()> SetVariable() {
  SetEnvironmentVariableA(kVariable, "1");
  return [] { SetEnvironmentVariableA(kVariable, nullptr); };
}
std::function<void()> NarrowUmask() {
  const int old = _umask(_S_IWRITE);
  return [old] { _umask(old); };
}
std::function<void()> ChangeFolder() {
  char old[MAX_PATH] = {};
  GetCurrentDirectoryA(sizeof old, old);
  if (!SetCurrentDirectoryA("C:\\")) ADD_FAILURE() << "cannot change the working directory";
  const std::string back = old;
  return [back] { SetCurrentDirectoryA(back.c_str()); };
}
std::function<void()> IgnoreSigint() { return IgnoreSignal(SIGINT); }
std::function<void()> RaiseStreamLimit() {
  const int old = _getmaxstdio();
  if (_setmaxstdio(old == 1024 ? 2048 : 1024) < 0) ADD_FAILURE() << "cannot change the limit";
  return [old] { _setmaxstdio(old); };
}
// 32-bit code computes with the x87 unit: its precision is the host's too.
std::function<void()> NarrowX87Precision() {
  uint16_t old = 0;
  __asm__ volatile("fnstcw %0" : "=m"(old));
  const uint16_t narrow = static_cast<uint16_t>(old & ~0x0300u);
  __asm__ volatile("fldcw %0" : : "m"(narrow));
  return [old] { __asm__ volatile("fldcw %0" : : "m"(old)); };
}

const StateCase kStateCases[] = {
    {"environment", &SetVariable, "the environment variable WATCH_TEST_VARIABLE was set"},
    {"umask", &NarrowUmask, "the umask "},
    {"working_directory", &ChangeFolder, "the working directory "},
    {"signal", &IgnoreSigint, "the disposition of SIGINT became ignored"},
    {"mxcsr_rounding", &RoundTowardZero, "MXCSR 0x1f80 became 0x7f80: rounding toward zero"},
    {"x87_precision", &NarrowX87Precision, "the x87 control word "},
    {"resource_limit", &RaiseStreamLimit, "open streams (_getmaxstdio) "},
    {"thread", &StartThread, "1 thread(s) more"},
};

#else

std::function<void()> SetVariable() {
  setenv(kVariable, "1", 1);
  return [] { unsetenv(kVariable); };
}
std::function<void()> NarrowUmask() {
  const mode_t old = umask(077);
  return [old] { umask(old); };
}
std::function<void()> ChangeFolder() {
  char old[PATH_MAX];
  if (getcwd(old, sizeof old) == nullptr || chdir("/") != 0) ADD_FAILURE() << "cannot chdir";
  const std::string back = old;
  return [back] {
    if (chdir(back.c_str()) != 0) ADD_FAILURE() << "cannot go back to " << back;
  };
}
std::function<void()> IgnoreSigusr1() { return IgnoreSignal(SIGUSR1); }
std::function<void()> LowerCoreLimit() {
  rlimit old = {};
  getrlimit(RLIMIT_CORE, &old);
  rlimit lower = old;
  lower.rlim_cur = old.rlim_cur == 4096 ? 8192 : 4096;
  if (lower.rlim_cur > old.rlim_max) lower.rlim_cur = 0;
  if (old.rlim_cur == lower.rlim_cur || setrlimit(RLIMIT_CORE, &lower) != 0)
    ADD_FAILURE() << "cannot change the core file size limit";
  return [old] { setrlimit(RLIMIT_CORE, &old); };
}

const StateCase kStateCases[] = {
    {"environment", &SetVariable, "the environment variable WATCH_TEST_VARIABLE was set"},
    {"umask", &NarrowUmask, "the umask "},
    {"working_directory", &ChangeFolder, "the working directory "},
    {"signal", &IgnoreSigusr1, "the disposition of SIGUSR1 became ignored"},
    {"mxcsr_rounding", &RoundTowardZero, "MXCSR 0x1f80 became 0x7f80: rounding toward zero"},
    {"resource_limit", &LowerCoreLimit, "the soft limit of core file size "},
    {"thread", &StartThread, "1 thread(s) more"},
};

#endif

class ProcessStateTest : public ::testing::TestWithParam<StateCase> {};

// The one change is reported, by its kind, and once it is put back nothing is.
TEST_P(ProcessStateTest, ReportsTheOneChangeAndNothingOnceItIsPutBack) {
  const ProcessState before = ReadProcessState();
  const std::function<void()> restore = GetParam().change();
  const ProcessState changed = ReadProcessState();
  restore();
  const ProcessState restored = ReadProcessState();

  const std::vector<std::string> changes = StateChanges(before, changed);
  ASSERT_EQ(changes.size(), 1u) << (changes.empty() ? "no change" : changes.back());
  EXPECT_EQ(changes[0].rfind(GetParam().reported, 0), 0u) << changes[0];
  const std::vector<std::string> left = StateChanges(before, restored);
  EXPECT_TRUE(left.empty()) << left.front();
}

INSTANTIATE_TEST_SUITE_P(Kinds, ProcessStateTest, ::testing::ValuesIn(kStateCases),
                         testsupport::CaseName());

TEST(ProcessStateTest, ReportsNothingWhenNothingChanged) {
  const ProcessState before = ReadProcessState();
  const std::vector<std::string> changes = StateChanges(before, ReadProcessState());
  EXPECT_TRUE(changes.empty()) << changes.front();
}

}  // namespace
