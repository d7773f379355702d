// Pin blocks as a host hands them to Process, framed by guard samples: each guard holds a
// quiet NaN with a payload of its own, so that a stray write is seen bit for bit and a
// stray read turns an output into NaN. GuardedPins holds the blocks of one direction's pins
// as a PinPicture gives them, with the PinBuffer records and the array of their addresses
// that Process takes.
#pragma once

#include <cstdint>
#include <vector>

#include "abi/KVEffect.h"
#include "host/PinPicture.h"

class GuardedBlock {
 public:
  // The guard samples on each side: enough that a stray write lands in them.
  static constexpr int32_t kGuardSamples = 16;
  // The bits every guard sample holds.
  static constexpr uint64_t kGuardBits = 0x7ff8dead0badf00dull;
  // What BrokenGuard gives when both guards are intact.
  static constexpr int32_t kIntact = INT32_MIN;

  // `length` samples (none for a negative length), each holding `fillBits`, between guards.
  explicit GuardedBlock(int32_t length = 0, uint64_t fillBits = 0);
  // The same anew: any stray write of the past is forgotten.
  void Reset(int32_t length, uint64_t fillBits = 0);
  // Every sample of the block set to `fillBits`, the guards left as they are.
  void Fill(uint64_t fillBits);

  int32_t length() const { return m_length; }
  double* samples() { return m_storage.data() + kGuardSamples; }
  const double* samples() const { return m_storage.data() + kGuardSamples; }

  // The offset, from the block's first sample, of a guard that lost its value: the nearest
  // to the block after it (length() and up) first, then before it (-1 and down); kIntact
  // when both guards hold.
  int32_t BrokenGuard() const;
  bool intact() const { return BrokenGuard() == kIntact; }

 private:
  int32_t m_length = 0;
  std::vector<double> m_storage;  // guards, length samples, guards
};

class GuardedPins {
 public:
  // Shapes the blocks after `picture`'s pins of `direction`, at least `minimum` of them
  // (pins past the picture's count have no samples); a block whose length did not change
  // keeps its samples. Returns whether any block or the array changed.
  bool Follow(const PinPicture& picture, int32_t direction, int32_t minimum = 0);

  int32_t count() const { return static_cast<int32_t>(m_blocks.size()); }
  GuardedBlock& block(int32_t pin) { return m_blocks[static_cast<size_t>(pin)]; }
  const GuardedBlock& block(int32_t pin) const { return m_blocks[static_cast<size_t>(pin)]; }
  // The array Process takes: one record address per pin, then a null one, so that it is
  // never empty. Valid until the next Follow that changes something.
  PinBuffer** records() { return m_pointers.data(); }
  // Whether every block's guards hold.
  bool intact() const;

 private:
  std::vector<GuardedBlock> m_blocks;
  std::vector<PinBuffer> m_records;
  std::vector<PinBuffer*> m_pointers{nullptr};
};
