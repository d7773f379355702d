// A whole signal, or a stream's call of several blocks, through one half of the bank: the
// block and edge arithmetic a front end needs between the arrays it is given and the
// block runs of the hosted halves, with no knowledge of where the arrays came from.
//
// Arrays are strided views: sample n of channel c lies at data[c·channelStride +
// n·frameStride] (strides in samples), so a signal laid out (channels, frames), (frames,
// channels) or as a view of either is read and written where it lies. Rows that are
// contiguous go to the bank in place; any other layout passes through a scratch area of a
// bounded number of blocks, so that nothing but the result grows with the signal.
//
// A whole signal runs through one channel's instances at a time, reset between channels:
// memory grows with the result, never with the channel count.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Where the samples of one array lie.
template <typename T>
struct Strided {
  T* data = nullptr;
  int64_t channels = 0;
  int64_t frames = 0;
  int64_t channelStride = 0;  // samples from one channel's first sample to the next's
  int64_t frameStride = 1;    // samples from one sample of a channel to the next
  T& at(int64_t c, int64_t n) const { return data[c * channelStride + n * frameStride]; }
};

// The subband layout of one block: M full-band samples, and the samples of each subband.
struct BlockLayout {
  int32_t block = 0;
  std::vector<int32_t> lengths;  // lowest subband first; they add up to `block`
};

// One half of the bank over a group of channels, run block by block with its state kept:
// what a drive runs. Channel c of a run's arrays starts at pointer + c·stride and holds
// consecutive samples. A front end adapts the hosted runs of BankRun.h; tests give their
// own.
class AnalysisHalf {
 public:
  virtual ~AnalysisHalf() = default;
  virtual int32_t channels() const = 0;
  // Back to the state of a run that has only seen silence.
  virtual void Reset() = 0;
  // Splits `blocks` blocks of every channel: input + c·inputStride holds blocks·M samples,
  // bands[p] + c·bandStrides[p] receives blocks·lengths[p]. False once the half failed.
  virtual bool Run(const double* input, int64_t inputStride, double* const* bands,
                   const int64_t* bandStrides, int64_t blocks) = 0;
};

class SynthesisHalf {
 public:
  virtual ~SynthesisHalf() = default;
  virtual int32_t channels() const = 0;
  virtual void Reset() = 0;
  // Rebuilds `blocks` blocks of every channel, subband p scaled by factors[p] on its way
  // in when `factors` is given. False once the half failed.
  virtual bool Run(const double* const* bands, const int64_t* bandStrides, double* output,
                   int64_t outputStride, int64_t blocks, const double* factors) = 0;
};

// Called between runs of blocks, where a long call may stop (it throws to stop).
using BetweenRuns = std::function<void()>;

// The working memory of a drive: room for `chunkBlocks` blocks of `channels` channels on
// each side, for the layouts that cannot go to the bank where they lie, and the pointer
// tables of one run. A drive fills it on first need; a stream allocates it when made, so
// that its calls make no heap call.
struct RunScratch {
  RunScratch(const BlockLayout& layout, int32_t channels, int64_t chunkBlocks);
  void Allocate();

  int64_t channels, chunkBlocks, block;
  std::vector<double> full, bands;
  std::vector<double*> pointers;
  std::vector<const double*> constPointers;
  std::vector<int64_t> strides;
};

// The blocks the analysis of a whole signal of `frames` samples runs: the signal and the
// bank delay's tail after it, so that synthesis can give back all of it.
int64_t AnalysisBlocks(int64_t frames, int32_t delay, int32_t block);

// What a synthesis keeps of the blocks·M samples its bands rebuild: [first, first + frames).
struct KeptSpan {
  int64_t first = 0;
  int64_t frames = 0;
};
// `align` drops the bank delay; `length` keeps that many samples (all that is there when
// empty). "" with the span, or the refusal in one line.
std::string PlanKept(int64_t blocks, int32_t block, int32_t delay, bool align,
                     std::optional<int64_t> length, KeptSpan* kept);

// The blocks that bands of these sample counts per channel hold (lowest subband first): each
// a whole number of its subband's blocks, all lasting as long. "" with the count, or the
// refusal in one line naming the subband as bands[p].
std::string CountBlocks(const std::vector<int64_t>& samples, const BlockLayout& layout,
                        int64_t* blocks);

// A signal whose time axis holds fewer samples than one block while the other axis holds a
// block or more and 16 times as many is (frames, channels) read along the wrong axis: the
// refusal naming axis=0, "" for any other shape. `timeAxis` is the axis as the caller gave
// it, `timeSamples` and `otherSamples` the two axes' lengths.
std::string WrongAxisProblem(int64_t timeSamples, int64_t otherSamples, int32_t block,
                             int timeAxis);

// Splits `blocks` blocks of `x` (zeros past its end) into `bands`, bands[p] a view of
// x.channels channels by blocks·lengths[p] samples. The channels go through `half` a group
// of half.channels() at a time (which divides x.channels), the half reset between groups
// (a stream's holds them all: never reset). `between` (may be null) is called between runs
// of blocks. False once the half failed.
template <typename T>
bool AnalyzeBlocks(AnalysisHalf& half, const BlockLayout& layout, const Strided<const T>& x,
                   const Strided<T>* bands, int64_t blocks, RunScratch& scratch,
                   const BetweenRuns* between);

// Rebuilds from `bands` (each y.channels by blocks·lengths[p]) and keeps [first, first +
// y.frames) of the blocks·M samples in `y`, running only the blocks that reach it.
template <typename T>
bool SynthesizeBlocks(SynthesisHalf& half, const BlockLayout& layout, const Strided<const T>* bands,
                      const double* factors, int64_t blocks, int64_t first, const Strided<T>& y,
                      RunScratch& scratch, const BetweenRuns* between);
