#include "dsp/Aligned.h"

#include <cstddef>
#include <cstdlib>

namespace {

constexpr std::uintptr_t kAlignment = 64;
// Room for the raw heap address just below the aligned one: a full pointer, so that the
// same code holds 8-byte addresses natively and 4-byte ones in the 32-bit module.
constexpr std::uintptr_t kAddressWord = sizeof(void*);

}  // namespace

void* AllocateAligned(int32_t size) {
  if (size <= 0) {
    return nullptr;
  }
  // Computed in size_t: size + 64 + 8 cannot wrap even for the largest int32 size.
  const std::size_t request =
      static_cast<std::size_t>(size) + static_cast<std::size_t>(kAlignment + kAddressWord);
  // Zero-filled, like every buffer of the module: a fresh state never holds stale bits.
  void* raw = std::calloc(request, 1);
  if (raw == nullptr) {
    return nullptr;
  }
  const std::uintptr_t lowest = reinterpret_cast<std::uintptr_t>(raw) + kAddressWord;
  const std::uintptr_t aligned = (lowest + kAlignment - 1) & ~(kAlignment - 1);
  void* result = reinterpret_cast<void*>(aligned);
  static_cast<void**>(result)[-1] = raw;
  return result;
}

void ReleaseAligned(void* address) {
  if (address == nullptr) {
    return;
  }
  std::free(static_cast<void**>(address)[-1]);
}
