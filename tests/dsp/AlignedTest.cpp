// AllocateAligned / ReleaseAligned: alignment, zero fill, the whole size usable.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "dsp/Aligned.h"

namespace {

TEST(Aligned, BlocksAre64ByteAlignedZeroFilledAndWhollyUsable) {
  // Many live blocks of assorted sizes, so that the heap hands out raw addresses at
  // several offsets from a 64-byte boundary.
  std::vector<void*> blocks;
  std::vector<int32_t> sizes;
  for (int32_t size = 1; size <= 600; size += 37) {
    for (int repeat = 0; repeat < 3; ++repeat) {
      void* block = AllocateAligned(size);
      ASSERT_NE(block, nullptr) << "size " << size;
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 64, 0u) << "size " << size;
      const auto* bytes = static_cast<const unsigned char*>(block);
      for (int32_t i = 0; i < size; ++i) {
        ASSERT_EQ(bytes[i], 0) << "size " << size << " byte " << i;
      }
      blocks.push_back(block);
      sizes.push_back(size);
    }
  }
  // Writing every byte: under AddressSanitizer a block shorter than asked for shows here.
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    std::memset(blocks[i], 0xC3, static_cast<std::size_t>(sizes[i]));
  }
  for (void* block : blocks) {
    ReleaseAligned(block);
  }
}

TEST(Aligned, SizesBelowOneGiveNull) {
  EXPECT_EQ(AllocateAligned(0), nullptr);
  EXPECT_EQ(AllocateAligned(-1), nullptr);
  EXPECT_EQ(AllocateAligned(INT32_MIN), nullptr);
  ReleaseAligned(nullptr);  // does nothing, and must not touch the word below address 0
}

}  // namespace
