// Failed allocations and lengths no heap can meet: the engine builds all or nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/Heap.h"
#include "engine/Prototype.h"
#include "engine/Tree.h"
#include "tests/support/BankNames.h"

namespace {

// A heap that refuses its call number `failAt` (counted from 0; -1 never) and keeps the
// blocks it has handed out, so that a test sees what was not given back.
class FailingHeap {
 public:
  explicit FailingHeap(int64_t failAt) : m_failAt(failAt) {}
  ~FailingHeap() {
    for (void* block : m_live) SystemHeap().release(nullptr, block);
  }
  BufferHeap heap() { return BufferHeap{&Allocate, &Release, this}; }
  int64_t calls() const { return m_calls; }
  size_t live() const { return m_live.size(); }
  bool refused() const { return m_refused; }

 private:
  static void* Allocate(void* context, int64_t bytes) {
    auto* self = static_cast<FailingHeap*>(context);
    if (self->m_calls++ == self->m_failAt) {
      self->m_refused = true;
      return nullptr;
    }
    void* block = SystemHeap().allocateZeroed(nullptr, bytes);
    if (block != nullptr) self->m_live.insert(block);
    return block;
  }
  static void Release(void* context, void* block) {
    auto* self = static_cast<FailingHeap*>(context);
    EXPECT_EQ(self->m_live.erase(block), 1u) << "released a block it did not hand out";
    SystemHeap().release(nullptr, block);
  }

  int64_t m_failAt;
  int64_t m_calls = 0;
  bool m_refused = false;
  std::set<void*> m_live;
};

struct Taps {
  explicit Taps(int32_t filter) : low(DesignTapCount(filter)), high(low.size()) {
    BuildSynthesisTaps(filter, static_cast<int32_t>(low.size()), low.data(), high.data());
  }
  std::vector<double> low, high;
};

const BankShape kShapes[] = {
    {1, 4, 32, 1024},
    {0, 3, 64, 512},
    {0, 1, 32, 64},
};

std::string Name(const BankShape& s) {
  return std::string(testsupport::TreeName(s.treeStructure)) + " S " + std::to_string(s.numStages);
}

// Whichever allocation fails, the builder gives null and every block it had is released.
TEST(EngineFaults, StageRecordsAreBuiltAllOrNothing) {
  for (const BankShape& shape : kShapes) {
    const Taps taps(shape.numTaps == 64 ? 3 : 0);
    FailingHeap counting(-1);
    StageRecord* whole =
        BuildStageRecords(shape, taps.low.data(), taps.high.data(), counting.heap());
    ASSERT_NE(whole, nullptr) << Name(shape);
    const int64_t calls = counting.calls();
    FreeStageRecords(whole, shape, counting.heap());
    EXPECT_EQ(counting.live(), 0u) << Name(shape) << ": freeing left blocks behind";

    for (int64_t failAt = 0; failAt < calls; ++failAt) {
      FailingHeap failing(failAt);
      StageRecord* records =
          BuildStageRecords(shape, taps.low.data(), taps.high.data(), failing.heap());
      EXPECT_TRUE(failing.refused());
      EXPECT_EQ(records, nullptr) << Name(shape) << ", allocation " << failAt << " refused";
      EXPECT_EQ(failing.live(), 0u) << Name(shape) << ", allocation " << failAt << " refused";
      if (records != nullptr) FreeStageRecords(records, shape, failing.heap());
    }
  }
}

TEST(EngineFaults, WorkingBuffersAreMadeAllOrNothing) {
  for (const BankShape& shape : kShapes) {
    FailingHeap counting(-1);
    WorkingBuffers whole{};
    ASSERT_TRUE(AllocateWorkingBuffers(shape, &whole, counting.heap())) << Name(shape);
    const int64_t calls = counting.calls();
    ReleaseWorkingBuffers(&whole, counting.heap());
    EXPECT_EQ(whole.branch, nullptr);
    EXPECT_EQ(whole.scratch, nullptr);
    EXPECT_EQ(counting.live(), 0u) << Name(shape) << ": releasing left blocks behind";

    for (int64_t failAt = 0; failAt < calls; ++failAt) {
      FailingHeap failing(failAt);
      WorkingBuffers buffers{};
      EXPECT_FALSE(AllocateWorkingBuffers(shape, &buffers, failing.heap()));
      EXPECT_EQ(buffers.branch, nullptr) << Name(shape) << ", allocation " << failAt;
      EXPECT_EQ(buffers.scratch, nullptr) << Name(shape) << ", allocation " << failAt;
      EXPECT_EQ(failing.live(), 0u) << Name(shape) << ", allocation " << failAt << " refused";
    }
  }
}

// Sizes are judged before the heap is asked: a negative count, or one whose byte size
// leaves a 32-bit signed size, never reaches it (on a 32-bit heap it would wrap around
// into a small block).
TEST(EngineFaults, SizesBeyondAnInt32ByteCountNeverReachTheHeap) {
  struct Case {
    int64_t count;
    int64_t elementSize;
  };
  for (Case c : {Case{-1, 8}, Case{INT32_MIN, 8}, Case{(int64_t{1} << 28), 8},
                 Case{(int64_t{1} << 29) + 1, 8}, Case{INT32_MAX, 2}, Case{10, 0}}) {
    FailingHeap heap(-1);
    EXPECT_EQ(AllocateZeroed(heap.heap(), c.count, c.elementSize), nullptr)
        << c.count << " × " << c.elementSize;
    EXPECT_EQ(heap.calls(), 0) << c.count << " × " << c.elementSize;
  }
  // The largest size still asked for, and an empty buffer, which is one element.
  FailingHeap heap(0);
  EXPECT_EQ(AllocateZeroed(heap.heap(), MAX_BUFFER_BYTES / 8, 8), nullptr);
  EXPECT_EQ(heap.calls(), 1);
  FailingHeap empty(-1);
  void* block = AllocateZeroed(empty.heap(), 0, 8);
  EXPECT_NE(block, nullptr);
  empty.heap().release(&empty, block);

  // Output lengths whose buffers cannot exist: nothing is made.
  for (int32_t m : {-16, INT32_MIN, 1 << 30, INT32_MAX & ~255}) {
    FailingHeap buffersHeap(-1);
    WorkingBuffers buffers{};
    EXPECT_FALSE(AllocateWorkingBuffers(BankShape{1, 8, 64, m}, &buffers, buffersHeap.heap()))
        << "M " << m;
    EXPECT_EQ(buffers.branch, nullptr) << "M " << m;
    EXPECT_EQ(buffersHeap.live(), 0u) << "M " << m;
  }
}

TEST(EngineFaults, UnusableShapesBuildNothing) {
  const Taps taps(0);
  for (BankShape shape : {BankShape{1, 0, 32, 1024}, BankShape{0, 9, 32, 1024},
                          BankShape{1, -3, 32, 1024}, BankShape{1, 4, 0, 1024}}) {
    FailingHeap heap(-1);
    EXPECT_EQ(BuildStageRecords(shape, taps.low.data(), taps.high.data(), heap.heap()), nullptr)
        << Name(shape) << " N " << shape.numTaps;
    EXPECT_EQ(heap.live(), 0u);
  }
  FailingHeap heap(-1);
  EXPECT_EQ(BuildStageRecords(kShapes[0], nullptr, taps.high.data(), heap.heap()), nullptr);
  EXPECT_EQ(heap.calls(), 0);
}

}  // namespace
