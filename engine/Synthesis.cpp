#include "engine/Synthesis.h"

#include <cstdint>
#include <cstring>

#include "dsp/Fir.h"
#include "dsp/Vector.h"
#include "engine/NodeKernels.h"

namespace {

void Copy(double* destination, const double* source, int32_t count) {
  if (count > 0) std::memcpy(destination, source, static_cast<size_t>(count) * sizeof(double));
}

// The first element of `at` onwards on a 32-byte boundary (`at` holds doubles, so at most 3
// elements on).
double* AlignedTo32Bytes(double* at) {
  const uintptr_t address = reinterpret_cast<uintptr_t>(at);
  return at + (32 - address % 32) % 32 / sizeof(double);
}

// Overlapping ranges of one buffer.
void Move(double* destination, const double* source, int32_t count) {
  if (count > 0) std::memmove(destination, source, static_cast<size_t>(count) * sizeof(double));
}

void GatherOctave(const BankShape& shape, const WorkingBuffers& buffers,
                  const BlockInputs& inputs) {
  const int32_t s = shape.numStages;
  for (int32_t k = 0; k < s; ++k) {
    const int32_t length = StageLength(shape.outputLength, k);
    // Subband S-k feeds stage k's high branch; on the single pin it follows the narrower
    // subbands, which take exactly L_k samples before it.
    const double* source = inputs.singlePin ? inputs.pins[0] + length : inputs.pins[s - k];
    Copy(buffers.branch[k][1], source, length);
  }
  Copy(buffers.branch[s - 1][0], inputs.pins[0], StageLength(shape.outputLength, s - 1));
}

void GatherUniform(const BankShape& shape, const WorkingBuffers& buffers,
                   const BlockInputs& inputs) {
  const int32_t s = shape.numStages;
  const int32_t length = StageLength(shape.outputLength, s - 1);
  const int32_t subbands = CountSubbands(shape.treeStructure, s);
  for (int32_t p = 0; p < subbands; ++p) {
    const double* source = inputs.singlePin ? inputs.pins[0] + p * length : inputs.pins[p];
    Copy(buffers.branch[s - 1][p], source, length);
  }
}

// The generic node where the form is generic or the records have no pair taps, else the
// fused node with the scratch buffer as its work area.
void RunNode(const NodeForm& form, StageRecord& record, int32_t j, double sigma, double* low,
             double* high, double* scratch, double* destination) {
  FilterPair& pair = record.filters[j];
  if (form.filter == nullptr || record.pairTaps == nullptr) {
    RunSynthesisNode(pair, record.length, sigma, low, high, destination);
    return;
  }
  RunFusedSynthesisNode(form, record.pairTaps, record.pairCount, pair.history, record.length, sigma,
                        low, high, scratch, destination);
}

}  // namespace

void RunCompensationDelay(double* x, int32_t L, double* delayLine, int32_t D, double* scratch) {
  if (D <= 0 || L <= 0) return;
  if (L >= D) {
    Copy(scratch, x + (L - D), D);
    Move(x + D, x, L - D);
    Copy(x, delayLine, D);
    Copy(delayLine, scratch, D);
  } else {
    Copy(scratch, delayLine, L);
    Move(delayLine, delayLine + L, D - L);
    Copy(delayLine + (D - L), x, L);
    Copy(x, scratch, L);
  }
}

void RunSynthesisNode(FilterPair& pair, int32_t L, double sigma, double* low, double* high,
                      double* destination) {
  if (L <= 0) return;
  // From the last sample down, so that no input sample is overwritten before it is read.
  for (int32_t n = L - 1; n >= 0; --n) {
    low[2 * n] = low[n];
    low[2 * n + 1] = 0.0;
    const double sign = (n % 2 == 0) ? sigma : -sigma;
    high[2 * n] = sign * high[n];
    high[2 * n + 1] = 0.0;
  }
  FirFilterInPlace(low, 2 * L, pair.low);
  FirFilterInPlace(high, 2 * L, pair.high);
  AddVectors(low, high, destination, 2 * L);
}

void RunFusedSynthesisNode(const NodeForm& form, const double* pairTaps, int32_t pairCount,
                           double* history, int32_t L, double sigma, const double* low,
                           const double* high, double* work, double* destination) {
  if (L <= 0) return;
  const int32_t past = 2 * pairCount;
  // Two copies of the merged stream, each behind its history, placed as the pair filter
  // reads them fastest.
  double* merged = AlignedTo32Bytes(work + past);
  double* copy = AlignedTo32Bytes(merged + 2 * L + past) + 2;
  Copy(merged - past, history, past);
  Copy(copy - past, history, past);
  MergeBranches(low, high, L, sigma, merged, copy);
  form.filter(pairTaps, pairCount, merged, copy, 2 * L, destination);
  // The newest 2Q values of the stream, which the first outputs of the next block reach.
  Copy(history, merged + 2 * L - past, past);
}

void SynthesizeBlock(const BankShape& shape, StageRecord* records, const WorkingBuffers& buffers,
                     const BlockInputs& inputs, double* output) {
  SynthesizeBlockInForm(ActiveNodeForm(), shape, records, buffers, inputs, output);
}

void SynthesizeBlockInForm(const NodeForm& form, const BankShape& shape, StageRecord* records,
                           const WorkingBuffers& buffers, const BlockInputs& inputs,
                           double* output) {
  const int32_t s = shape.numStages;
  double*** branch = buffers.branch;
  if (IsOctaveTree(shape.treeStructure)) {
    GatherOctave(shape, buffers, inputs);
    for (int32_t k = s - 1; k >= 0; --k) {
      StageRecord& record = records[k];
      RunCompensationDelay(branch[k][1], record.length, record.delayLine, record.delayLength,
                           buffers.scratch);
      double* destination = k > 0 ? branch[k - 1][0] : output;
      RunNode(form, record, 0, HighBranchSign(s, k), branch[k][0], branch[k][1], buffers.scratch,
              destination);
    }
    return;
  }
  GatherUniform(shape, buffers, inputs);
  for (int32_t k = s - 1; k >= 0; --k) {
    StageRecord& record = records[k];
    const double sigma = HighBranchSign(s, k);
    for (int32_t j = 0; j < NodeCount(shape.treeStructure, k); ++j) {
      double* destination = k > 0 ? branch[k - 1][j] : output;
      RunNode(form, record, j, sigma, branch[k][2 * j], branch[k][2 * j + 1], buffers.scratch,
              destination);
    }
  }
}
