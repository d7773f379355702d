// Hosts less tidy than the validator's own: blocks that are not 16-byte aligned, and an
// audio thread with a small stack.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>

#include "validate/Check.h"
#include "validate/Settings.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace {

constexpr int32_t kBlockLength = 1024;
constexpr int kBlocks = 4;
// A host's audio thread may have as little; the validator's own threads have megabytes.
constexpr size_t kSmallStack = 256 * 1024;
// Left unpainted at the stack's far end (its guard), and above the painting frame.
constexpr size_t kStackMargin = 16 * 1024;
constexpr uint8_t kPaint = 0x5c;

// Offsets from 16-byte alignment a host's blocks of doubles may have: 8 wherever doubles
// are 8-byte aligned; in a 32-bit process, where they need only 4, 4 and 12 as well.
#if defined(__i386__) || defined(_M_IX86)
constexpr int32_t kOffsets[] = {4, 8, 12};
#else
constexpr int32_t kOffsets[] = {8};
#endif

// One direction's blocks `offset` bytes past 16-byte alignment, and the records Process takes.
class OffsetPins {
 public:
  OffsetPins(const std::vector<int32_t>& lengths, int32_t offset) {
    for (int32_t length : lengths) {
      m_storage.emplace_back(static_cast<size_t>(length > 0 ? length : 0) * sizeof(double) + 32);
      auto address = reinterpret_cast<uintptr_t>(m_storage.back().data());
      address = ((address + 15) & ~uintptr_t{15}) + static_cast<uintptr_t>(offset);
      m_records.push_back(PinBuffer{reinterpret_cast<double*>(address)});
      m_lengths.push_back(length);
    }
    for (PinBuffer& r : m_records) m_pointers.push_back(&r);
    m_pointers.push_back(nullptr);
  }
  double* samples(size_t pin) { return m_records[pin].samples; }
  int32_t length(size_t pin) const { return m_lengths[pin]; }
  size_t count() const { return m_records.size(); }
  PinBuffer** records() { return m_pointers.data(); }

 private:
  std::vector<std::vector<unsigned char>> m_storage;
  std::vector<PinBuffer> m_records;
  std::vector<PinBuffer*> m_pointers;
  std::vector<int32_t> m_lengths;
};

// Runs `work` on a thread with a stack of `bytes`, and measures the deepest it went: the
// stack below the starting frame is painted first, and the paint left afterwards is what
// it never reached. Returns the bytes used, or 0 when the thread could not be made.
struct StackJob {
  const std::function<void()>* work;
  size_t used = 0;
};

// The thread's side of OnSmallStack. It writes and reads the stack below its own frame,
// which the address sanitizer would take for a stray access.
__attribute__((no_sanitize_address)) void MeasureStack(StackJob& j) {
  uint8_t* low = nullptr;
  uint8_t* high = nullptr;
#if defined(_WIN32)
  // The reservation the stack lies in, and the top of the committed stretch that holds
  // this frame: the stack's top, a stack being committed from there down.
  MEMORY_BASIC_INFORMATION region{};
  volatile uint8_t probe = 0;
  if (VirtualQuery(const_cast<uint8_t*>(&probe), &region, sizeof region) != 0) {
    low = static_cast<uint8_t*>(region.AllocationBase);
    high = static_cast<uint8_t*>(region.BaseAddress) + region.RegionSize;
  }
#else
  pthread_attr_t attributes;
  void* address = nullptr;
  size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
    pthread_attr_getstack(&attributes, &address, &size);
    pthread_attr_destroy(&attributes);
  }
  low = static_cast<uint8_t*>(address);
  high = low + size;
#endif
  volatile uint8_t here = 0;
  uint8_t* top = reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(&here) - kStackMargin);
  uint8_t* bottom = low + kStackMargin;
  if (low == nullptr || top <= bottom || top > high) {
    (*j.work)();
    return;
  }
  // From the top down, as a stack grows, so that a committed-on-touch stack grows with it.
  for (volatile uint8_t* p = top; p >= bottom; --p) *p = kPaint;
  (*j.work)();
  uint8_t* reached = bottom;
  while (reached < top && *reached == kPaint) ++reached;
  j.used = static_cast<size_t>(high - reached);
}

size_t OnSmallStack(size_t bytes, const std::function<void()>& work) {
  StackJob job{&work};
#if defined(_WIN32)
  struct Start {
    static DWORD WINAPI Run(void* argument) {
      MeasureStack(*static_cast<StackJob*>(argument));
      return 0;
    }
  };
  HANDLE thread =
      CreateThread(nullptr, bytes, &Start::Run, &job, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) return 0;
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
#else
  struct Start {
    static void* Run(void* argument) {
      MeasureStack(*static_cast<StackJob*>(argument));
      return nullptr;
    }
  };
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, bytes);
  pthread_t thread;
  const bool made = pthread_create(&thread, &attributes, &Start::Run, &job) == 0;
  pthread_attr_destroy(&attributes);
  if (!made) return 0;
  pthread_join(thread, nullptr);
#endif
  return job.used;
}

// The same blocks through an instance given aligned blocks and one given blocks `offset`
// bytes off: the outputs must agree bit for bit.
void CompareOffset(CheckContext& c, const std::vector<Setting>& settings,
                   const Combination& combination, int32_t offset) {
  const std::string state = Describe(settings, combination) + ", blocks " + std::to_string(offset) +
                            " bytes past 16-byte alignment";
  c.Step(state);
  const std::unique_ptr<Session> tidyMade = NewSession(c, kBlockLength, 48000);
  const std::unique_ptr<Session> offMade = NewSession(c, kBlockLength, 48000);
  if (!tidyMade || !offMade) return;
  Session& tidy = *tidyMade;
  Session& off = *offMade;
  for (Session* s : {&tidy, &off}) {
    Apply(*s, settings, combination);
    SetBlockLength(*s, kBlockLength);
    s->Start();
  }
  for (int b = 0; b < kBlocks; ++b) {
    std::vector<std::vector<double>> inputs;
    const std::vector<int32_t> lengths = off.inputLengths();
    for (size_t p = 0; p < lengths.size(); ++p)
      inputs.push_back(
          Noise(c.seed + static_cast<uint64_t>(b), static_cast<int32_t>(p), lengths[p]));
    const ProcessOutcome expected = tidy.Process(inputs);
    if (!expected.called) return;
    OffsetPins in(lengths, offset), out(off.outputLengths(), offset);
    for (size_t p = 0; p < in.count(); ++p)
      std::copy(inputs[p].begin(), inputs[p].end(), in.samples(p));
    for (size_t p = 0; p < out.count(); ++p) std::fill_n(out.samples(p), out.length(p), 0.0);
    off.effect().Call<slot::Process>(in.records(), out.records(), 0);
    for (size_t p = 0; p < out.count() && p < expected.outputs.size(); ++p) {
      const std::vector<double>& want = expected.outputs[p];
      for (size_t i = 0; i < want.size(); ++i)
        if (std::memcmp(&want[i], out.samples(p) + i, sizeof(double)) != 0) {
          c.Fail(state + ", block " + std::to_string(b + 1) + ": output pin " + std::to_string(p) +
                 " differs from the aligned blocks' from sample " + std::to_string(i));
          return;
        }
    }
  }
}

}  // namespace

void CheckLessTidyHosts(CheckContext& c) {
  const std::vector<Setting> settings = LearnSettings(c.library);
  const std::vector<Combination> each = Combinations(settings, false, 64, c.seed);
  for (int32_t offset : kOffsets)
    for (const Combination& combination : each) {
      CompareOffset(c, settings, combination, offset);
      if (c.enough()) return;
    }
  // Every setting at the last of its values (the deepest tree, for this bank), the longest
  // block the check gives, on a small stack: made, started, processed, stopped, destroyed.
  Combination deepest;
  for (const Setting& s : settings) deepest.push_back(s.values.back());
  const std::string state = Describe(settings, deepest) + ", on a thread of " +
                            std::to_string(kSmallStack / 1024) + " KiB of stack";
  c.Step(state);
  const size_t used = OnSmallStack(kSmallStack, [&] {
    const std::unique_ptr<Session> made = NewSession(c, 4 * kBlockLength, 48000);
    if (!made) return;
    Apply(*made, settings, deepest);
    SetBlockLength(*made, 4 * kBlockLength);
    made->Start();
    for (int b = 0; b < kBlocks; ++b) made->Process(c.seed + static_cast<uint64_t>(b));
    made->Stop();
  });
  if (used == 0) {
    c.Note("the stack's use could not be measured on this system");
    return;
  }
  // A system may round the thread's stack up (Wine does): what was used is judged whatever
  // the thread was given.
  if (used > kSmallStack)
    c.Fail(state + ": " + std::to_string((used + 1023) / 1024) + " KiB of stack used, more " +
           "than the " + std::to_string(kSmallStack / 1024) +
           " KiB a host's audio thread may have");
  char text[160];
  std::snprintf(text, sizeof text,
                "at most %zu KiB of a %zu KiB stack used by an instance and the host's frames "
                "above it (",
                (used + 1023) / 1024, kSmallStack / 1024);
  c.Note(text + Describe(settings, deepest) + ", " + std::to_string(4 * kBlockLength) +
         "-sample blocks)");
}
