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

// A branch's block as it reaches a node: up to three stretches of memory, in stream order
// (the oldest samples of a delay ring, the rest of the ring, the block itself).
struct Stretches {
  const double* at[3];
  int32_t count[3];
  int32_t size;

  void Add(const double* samples, int32_t count) {
    if (count <= 0) return;
    this->at[size] = samples;
    this->count[size++] = count;
  }
};

// Where a fused node's merged stream lies: the stream boundary a little more than a
// quarter of the aliasing period past the node's output. The pair filter writes its outputs
// while it reads the stream a few hundred bytes ahead and its history behind, so the stream
// then shares the low 12 address bits with no output still in flight.
constexpr uintptr_t kMergedLeadBytes = 1344;

// Where the node's block goes: in its own stream behind the block before (PlaceInOwnRoom),
// or in the work area behind a copy of its history, placed clear of the node's output. The
// first sample of the block's place.
[[gnu::always_inline]] inline double* PlaceStream(const NodeForm& form, const FormMoves& moves,
                                                  FilterPair& pair, int32_t pairCount, int32_t L,
                                                  double* work, const double* destination) {
  const int32_t past = 2 * pairCount;
  if (pair.stream != nullptr) {
    double* const room = AlignedToStreamBoundary(pair.stream + past) - past;
    const int32_t at =
        PlaceInOwnRoom(moves, room, pair.streamAt, 2 * L, past, form.streamAlignment / 8);
    pair.streamAt = at;
    return room + at + past;
  }
  double* const merged =
      PlacedPast(AlignedToStreamBoundary(work + past), destination, kMergedLeadBytes);
  moves.copy(merged - past, pair.history, past);
  return merged;
}

// The shortest blocks are merged in the node loop: for them the call cost more than the
// values. The values are every form's merge's (each is one exact sign change, one
// subtraction or one addition; the four- and eight-double forms, too, take them one at a
// time). From 4 on the form takes them.
constexpr int32_t kMergedByCallFrom = 4;

// Merges the node's block behind its history (see RunFusedSynthesisNode), its high branch
// in one stretch: every uniform node and every octave stage of short blocks or without a
// delay, so the short blocks pay for no list of stretches. Inlined into every node loop: a
// uniform stage's nodes are independent, and with less code between their filters the
// processor overlaps one node's multiply-add chains with the next one's.
[[gnu::always_inline]] inline double* Merge(const NodeForm& form, const FormMoves& moves,
                                            FilterPair& pair, int32_t pairCount, int32_t L,
                                            double sigma, const double* low, const double* high,
                                            double* work, const double* destination) {
  double* const stream = PlaceStream(form, moves, pair, pairCount, L, work, destination);
  if (L >= kMergedByCallFrom) {
    moves.merge(low, high, L, sigma, stream);
    return stream;
  }
  for (int32_t n = 0; n < L; ++n) {
    const double s = (n % 2 == 0 ? sigma : -sigma) * high[n];
    stream[2 * n] = low[n] - s;
    stream[2 * n + 1] = low[n] + s;
  }
  return stream;
}

// The same with the high branch in stretches (an octave stage's delay ring).
double* MergeStretches(const NodeForm& form, const FormMoves& moves, FilterPair& pair,
                       int32_t pairCount, int32_t L, double sigma, const double* low,
                       const Stretches& high, double* work, const double* destination) {
  double* const stream = PlaceStream(form, moves, pair, pairCount, L, work, destination);
  int32_t n = 0;
  for (int32_t i = 0; i < high.size; ++i) {
    // The sign pattern continues from the stretch before: (-1)^n counts from the block's start.
    moves.merge(low + n, high.at[i], high.count[i], n % 2 == 0 ? sigma : -sigma, stream + 2 * n);
    n += high.count[i];
  }
  return stream;
}

// The pair filter over a merged stream, and the stream's newest 2Q values kept for the next
// block, whose first outputs reach them: in the node's own stream they stay where they are.
void Filter(const NodeForm& form, const FormMoves& moves, const double* pairTaps, int32_t pairCount,
            FilterPair& pair, int32_t L, const double* stream, double* destination) {
  form.filter(pairTaps, pairCount, stream, 2 * L, destination);
  if (pair.stream != nullptr) {
    pair.streamAt += 2 * L;
    return;
  }
  const int32_t past = 2 * pairCount;
  moves.copy(pair.history, stream + 2 * L - past, past);
}

// The high branch of an octave stage held back by D > 0 samples in its ring, added to
// `stretches`: the ring's oldest samples (in up to two stretches), then the block without its
// newest D.
void Delayed(const double* x, int32_t L, const StageRecord& record, Stretches& stretches) {
  const int32_t d = record.delayLength;
  const int32_t fromRing = L < d ? L : d;
  const int32_t first = fromRing < d - record.delayHead ? fromRing : d - record.delayHead;
  stretches.Add(record.delayLine + record.delayHead, first);
  stretches.Add(record.delayLine, fromRing - first);
  stretches.Add(x, L - d);
}

// The ring of D > 0 samples after a block of L > 0: the block's newest min(L, D) samples
// replace the oldest ones, which Delayed has handed on.
void AdvanceDelay(const FormMoves& moves, const double* x, int32_t L, StageRecord& record) {
  const int32_t d = record.delayLength;
  if (L >= d) {
    moves.copy(record.delayLine, x + (L - d), d);
    record.delayHead = 0;
    return;
  }
  const int32_t first = L < d - record.delayHead ? L : d - record.delayHead;
  moves.copy(record.delayLine + record.delayHead, x, first);
  moves.copy(record.delayLine, x + first, L - first);
  // L < D, so one step around the ring at most.
  record.delayHead += L;
  if (record.delayHead >= d) record.delayHead -= d;
}

// The high branch of an octave stage of short blocks, held back in a line with room (see
// HasDelayInLine): the block goes in behind the line's D newest samples, and what leaves the
// delay is then the one stretch D samples before it. The D newest samples move back to the
// front only when the next block would not fit.
const double* DelayInLine(const FormMoves& moves, const double* x, int32_t L, StageRecord& record) {
  const int32_t d = record.delayLength;
  if (record.delayHead + L > DelayLineRoom(d)) {
    moves.copy(record.delayLine, record.delayLine + record.delayHead, d);
    record.delayHead = 0;
  }
  double* const at = record.delayLine + record.delayHead;
  moves.copy(at + d, x, L);
  record.delayHead += L;
  return at;
}

// An octave node whose high branch leaves the delay from its ring (blocks too long for a
// line): out of the stage loop, which the short blocks run, so that its registers stay theirs.
[[gnu::noinline]] double* MergeFromRing(const NodeForm& form, const FormMoves& moves,
                                        StageRecord& record, int32_t L, double sigma,
                                        const double* low, const double* high, double* work,
                                        const double* destination) {
  // Filled where the merge reads it: a copy of the stretches, stored in parts and loaded
  // whole, would wait for every part.
  Stretches delayed{};
  Delayed(high, L, record, delayed);
  double* const stream = MergeStretches(form, moves, record.filters[0], record.pairCount, L, sigma,
                                        low, delayed, work, destination);
  // Before the filter writes: the output may be an input block.
  AdvanceDelay(moves, high, L, record);
  return stream;
}

bool RunsFused(const NodeForm& form, const StageRecord* records) {
  return form.filter != nullptr && records[0].pairTaps != nullptr;
}

void SynthesizeOctaveFused(const NodeForm& form, const BankShape& shape, StageRecord* records,
                           const WorkingBuffers& buffers, const BlockInputs& inputs,
                           double* output) {
  const FormMoves& moves = MovesOf(form);
  const int32_t s = shape.numStages;
  const double* low = inputs.pins[0];
  for (int32_t k = s - 1; k >= 0; --k) {
    StageRecord& record = records[k];
    const int32_t length = record.length;
    if (length <= 0) return;
    // Subband S-k; on the single pin it follows the narrower subbands, L_k samples in all.
    const double* high = inputs.singlePin ? inputs.pins[0] + length : inputs.pins[s - k];
    double* destination = k > 0 ? buffers.branch[k - 1][0] : output;
    FilterPair& pair = record.filters[0];
    const double sigma = HighBranchSign(s, k);
    const int32_t d = record.delayLength;
    const double* stream = nullptr;
    if (d <= 0 || HasDelayInLine(length, d)) {
      // The block goes in first: from a line, what leaves the delay is then one stretch.
      const double* const delayed = d > 0 ? DelayInLine(moves, high, length, record) : high;
      stream = Merge(form, moves, pair, record.pairCount, length, sigma, low, delayed,
                     buffers.scratch, destination);
    } else {
      stream = MergeFromRing(form, moves, record, length, sigma, low, high, buffers.scratch,
                             destination);
    }
    Filter(form, moves, record.pairTaps, record.pairCount, pair, length, stream, destination);
    low = destination;
  }
}

void SynthesizeUniformFused(const NodeForm& form, const BankShape& shape, StageRecord* records,
                            const WorkingBuffers& buffers, const BlockInputs& inputs,
                            double* output) {
  const FormMoves& moves = MovesOf(form);
  const int32_t s = shape.numStages;
  for (int32_t k = s - 1; k >= 0; --k) {
    StageRecord& record = records[k];
    const int32_t length = record.length;
    if (length <= 0) return;
    const double sigma = HighBranchSign(s, k);
    const int32_t nodes = NodeCount(shape.treeStructure, k);
    // Where each node's branches lie: the deepest stage reads the subbands where the host
    // keeps them (on the single pin, each L_k samples after the one before).
    const double* const* in = buffers.branch[k];
    if (k == s - 1) in = inputs.pins;
    const bool fromOnePin = k == s - 1 && inputs.singlePin;
    double* const* out = k > 0 ? buffers.branch[k - 1] : &output;
    FilterPair* pair = record.filters;
    for (int32_t j = 0; j < nodes; ++j, ++pair) {
      const double* low = fromOnePin ? in[0] + 2 * j * length : in[2 * j];
      const double* high = fromOnePin ? low + length : in[2 * j + 1];
      double* const destination = out[j];
      const double* const stream = Merge(form, moves, *pair, record.pairCount, length, sigma, low,
                                         high, buffers.scratch, destination);
      Filter(form, moves, record.pairTaps, record.pairCount, *pair, length, stream, destination);
    }
  }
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
  // A node on the shared work area alone.
  FilterPair pair{};
  pair.history = history;
  const FormMoves& moves = MovesOf(form);
  const double* const stream =
      Merge(form, moves, pair, pairCount, L, sigma, low, high, work, destination);
  Filter(form, moves, pairTaps, pairCount, pair, L, stream, destination);
}

void SynthesizeBlock(const BankShape& shape, StageRecord* records, const WorkingBuffers& buffers,
                     const BlockInputs& inputs, double* output) {
  SynthesizeBlockInForm(ActiveNodeForm(), shape, records, buffers, inputs, output);
}

void SynthesizeBlockInForm(const NodeForm& form, const BankShape& shape, StageRecord* records,
                           const WorkingBuffers& buffers, const BlockInputs& inputs,
                           double* output) {
  if (RunsFused(form, records)) {
    if (IsOctaveTree(shape.treeStructure))
      SynthesizeOctaveFused(form, shape, records, buffers, inputs, output);
    else
      SynthesizeUniformFused(form, shape, records, buffers, inputs, output);
    return;
  }
  const int32_t s = shape.numStages;
  double*** branch = buffers.branch;
  if (IsOctaveTree(shape.treeStructure)) {
    GatherOctave(shape, buffers, inputs);
    for (int32_t k = s - 1; k >= 0; --k) {
      StageRecord& record = records[k];
      RunCompensationDelay(branch[k][1], record.length, record.delayLine, record.delayLength,
                           buffers.scratch);
      double* destination = k > 0 ? branch[k - 1][0] : output;
      RunSynthesisNode(record.filters[0], record.length, HighBranchSign(s, k), branch[k][0],
                       branch[k][1], destination);
    }
    return;
  }
  GatherUniform(shape, buffers, inputs);
  for (int32_t k = s - 1; k >= 0; --k) {
    StageRecord& record = records[k];
    const double sigma = HighBranchSign(s, k);
    for (int32_t j = 0; j < NodeCount(shape.treeStructure, k); ++j) {
      double* destination = k > 0 ? branch[k - 1][j] : output;
      RunSynthesisNode(record.filters[j], record.length, sigma, branch[k][2 * j],
                       branch[k][2 * j + 1], destination);
    }
  }
}
