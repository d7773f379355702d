/*
 * Frames sample blocks with a known bit pattern and later finds where it was overwritten. Follow
 * resizes the blocks first, then rebuilds the records and pointers that lead to their samples.
 * Guard damage stays visible until a block is Reset.
 */
#include "host/GuardedBlock.h"

#include <cstring>

namespace {

double FromBits(uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Compares bits, since a NaN is unequal even to itself under ==.
bool Holds(double value, uint64_t bits) {
  uint64_t held;
  std::memcpy(&held, &value, sizeof held);
  return held == bits;
}

}  // namespace

GuardedBlock::GuardedBlock(int32_t length, uint64_t fillBits) { Reset(length, fillBits); }

void GuardedBlock::Reset(int32_t length, uint64_t fillBits) {
  m_length = length > 0 ? length : 0;
  // The pattern covers the whole storage, then Fill overwrites the middle: length 4 takes 36
  // samples.
  m_storage.assign(static_cast<size_t>(m_length + 2 * kGuardSamples), FromBits(kGuardBits));
  Fill(fillBits);
}

void GuardedBlock::Fill(uint64_t fillBits) {
  const double value = FromBits(fillBits);
  for (int32_t i = 0; i < m_length; ++i) samples()[i] = value;
}

int32_t GuardedBlock::BrokenGuard() const {
  const double* block = samples();
  // With length 4 this checks offsets 4 to 19, the next loop -1 to -16.
  for (int32_t i = 0; i < kGuardSamples; ++i)
    if (!Holds(block[m_length + i], kGuardBits)) return m_length + i;
  for (int32_t i = 1; i <= kGuardSamples; ++i)
    if (!Holds(block[-i], kGuardBits)) return -i;
  return kIntact;
}

bool GuardedPins::Follow(const PinPicture& picture, int32_t direction, int32_t minimum) {
  const int32_t pins = picture.Count(direction) > minimum ? picture.Count(direction) : minimum;
  // Must precede the resize, which makes the counts equal.
  bool changed = count() != pins;
  m_blocks.resize(static_cast<size_t>(pins));
  for (int32_t p = 0; p < pins; ++p) {
    const int32_t length = picture.BlockLength(direction, p);
    // Clamped as in Reset, or a negative length would count as a change on every call.
    if (block(p).length() != (length > 0 ? length : 0)) {
      block(p).Reset(length);
      changed = true;
    }
  }
  if (!changed) return false;
  m_records.assign(static_cast<size_t>(pins), PinBuffer{});
  m_pointers.assign(static_cast<size_t>(pins) + 1, nullptr);
  for (int32_t p = 0; p < pins; ++p) {
    m_records[static_cast<size_t>(p)].samples = block(p).samples();
    m_pointers[static_cast<size_t>(p)] = &m_records[static_cast<size_t>(p)];
  }
  return true;
}

bool GuardedPins::intact() const {
  for (const GuardedBlock& b : m_blocks)
    if (!b.intact()) return false;
  return true;
}
