/*
 * Runs a whole multichannel signal through an analysis or synthesis half in runs of consecutive
 * blocks. Both directions take the channels in groups as wide as the half, reset it between
 * groups, and hand it the caller's memory where the layout allows, or else convert through the
 * buffers of RunScratch. The plain functions prepare such a run: they count blocks, choose which
 * rebuilt samples are kept, and put into words the shapes that do not fit.
 */
#include "bankhost/WholeSignal.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <type_traits>

#include "bankhost/Bank.h"

namespace {

// Stands for "no limit": it is only used inside std::min against the blocks still to do.
constexpr int64_t kAll = std::numeric_limits<int64_t>::max();

// A run of blocks goes to the bank in place only when it is float64 with consecutive
// samples; a stream without a check between runs then takes every block in one run (one
// round trip through the bridge).
template <typename T>
bool InPlace(const Strided<T>& view) {
  return std::is_same_v<std::remove_const_t<T>, double> && view.frameStride == 1;
}

// The float64 samples of a view in place; only called where InPlace holds.
template <typename T>
double* Doubles(T* at) {
  // The float instantiation has to compile too, although its null is never used. Dropping const
  // lets inputs and outputs share this helper; AnalyzeBlocks takes its input back as a pointer to
  // const.
  if constexpr (std::is_same_v<std::remove_const_t<T>, double>)
    return const_cast<double*>(at);
  else
    return nullptr;
}

// A run is capped either because the scratch buffers hold only chunkBlocks blocks or because a
// callback is waiting to be called between runs.
int64_t Limit(bool scratchUsed, const BetweenRuns* between, const RunScratch& scratch) {
  return scratchUsed || between != nullptr ? scratch.chunkBlocks : kAll;
}

// A half runs all of its channels at each call: its group must divide the signal's.
int64_t CheckedGroup(int64_t group, int64_t channels) {
  // The first test also keeps the remainder from dividing by zero. Six channels with a group of 2
  // make three passes; five are refused, because the last pass would reach past the final channel.
  if (group < 1 || channels % group != 0)
    throw std::invalid_argument("a half of " + std::to_string(group) +
                                " channels cannot run a signal of " + std::to_string(channels));
  return group;
}

}  // namespace

RunScratch::RunScratch(const BlockLayout& layout, int32_t channelCount, int64_t chunk)
    : channels(channelCount),
      chunkBlocks(std::max<int64_t>(chunk, 1)),
      block(layout.block),
      pointers(layout.lengths.size()),
      constPointers(layout.lengths.size()),
      strides(layout.lengths.size()) {}

void RunScratch::Allocate() {
  // The subbands of a block add up to the block length, so one size serves both buffers. They are
  // allocated on first need, and a signal handled fully in place never allocates them.
  const auto size = static_cast<size_t>(channels * chunkBlocks * block);
  if (full.size() == size) return;
  full.assign(size, 0.0);
  bands.assign(size, 0.0);
}

int64_t AnalysisBlocks(int64_t frames, int32_t delay, int32_t block) {
  // Rounds up so that the last input sample still comes out after the delay: 1000 frames, a delay
  // of 217 and blocks of 64 give 1217 samples, hence 20 blocks.
  return (frames + delay + block - 1) / block;
}

std::string PlanKept(int64_t blocks, int32_t block, int32_t delay, bool align,
                     std::optional<int64_t> length, KeptSpan* kept) {
  kept->first = align ? delay : 0;
  // With 20 blocks of 64 and an aligned delay of 217, 1280 - 217 = 1063 samples are there. A
  // requested length may be anything from 0 to that; a refused one leaves kept->frames at the full
  // count.
  const int64_t there = blocks * block - kept->first;
  if (there <= 0) return SHORTER_THAN_DELAY;
  kept->frames = there;
  if (!length) return "";
  if (*length < 0 || *length > there)
    return "length takes 0 to " + std::to_string(there) + " samples, what these bands rebuild" +
           (align ? " once the bank delay is dropped" : "") + ", not '" + std::to_string(*length) +
           "'";
  kept->frames = *length;
  return "";
}

std::string CountBlocks(const std::vector<int64_t>& samples, const BlockLayout& layout,
                        int64_t* blocks) {
  *blocks = 0;
  // Subband 0 sets the number of blocks and the others must agree: for lengths 2, 2 and 4, sample
  // counts of 10, 10 and 20 make 5 blocks, while 16 in the last is refused. Only subbands present
  // in both lists are compared.
  for (size_t p = 0; p < samples.size() && p < layout.lengths.size(); ++p) {
    const std::string what = "bands[" + std::to_string(p) + "]";
    const int64_t length = layout.lengths[p];
    if (p == 0) {
      if (samples[0] <= 0 || samples[0] % length != 0)
        return what + ": " + std::to_string(samples[0]) +
               " samples, not a whole number of blocks of " + std::to_string(length) + " (each " +
               std::to_string(layout.block) + "-sample block carries " + std::to_string(length) +
               " samples of subband 0)";
      *blocks = samples[0] / length;
    } else if (samples[p] != *blocks * length) {
      return what + ": " + std::to_string(samples[p]) + " samples, expected " +
             std::to_string(*blocks * length) + " to last as long as bands[0] (" +
             std::to_string(samples[0]) + " samples)";
    }
  }
  return "";
}

std::string WrongAxisProblem(int64_t timeSamples, int64_t otherSamples, int32_t block,
                             int timeAxis) {
  // Speaks up only when the axes look clearly swapped. With blocks of 64, 2 samples against 44100
  // are reported, but 40 against 100 are not, as 100 is less than 16 times 40.
  if (timeSamples >= block || otherSamples < block || otherSamples < 16 * timeSamples) return "";
  const bool last = timeAxis != 0;
  return "the time axis (axis=" + std::to_string(timeAxis) + ") holds " +
         std::to_string(timeSamples) + " samples, fewer than one " + std::to_string(block) +
         "-sample block, and the other " + std::to_string(otherSamples) + ": " +
         (last ? "a (frames, channels) array, as soundfile and scipy.io.wavfile read it, takes "
                 "axis=0"
               : "a (channels, frames) array takes axis=-1");
}

// Each group of channels runs through all blocks before the next one starts. A failed run returns
// false at once, leaving the bands of earlier runs written.
template <typename T>
bool AnalyzeBlocks(AnalysisHalf& run, const BlockLayout& layout, const Strided<const T>& x,
                   const Strided<T>* bands, int64_t blocks, RunScratch& s,
                   const BetweenRuns* between) {
  const int64_t m = layout.block;
  const size_t count = layout.lengths.size();
  const int64_t group = CheckedGroup(run.channels(), x.channels);
  bool bandsInPlace = true;
  // Decided for the set: one band of another layout sends all of them through scratch.
  for (size_t p = 0; p < count; ++p) bandsInPlace = bandsInPlace && InPlace(bands[p]);
  // Whole blocks of x in place, where x has them; the rest, and its tail, through scratch.
  const int64_t inPlaceBlocks = InPlace(x) ? x.frames / m : 0;
  for (int64_t c0 = 0; c0 < x.channels; c0 += group) {
    // The half carries state from block to block, which must not leak into other channels. The
    // first group gets no reset, so the caller hands over a half in its starting state.
    if (c0 > 0) run.Reset();
    for (int64_t b0 = 0; b0 < blocks;) {
      const bool inputInPlace = b0 < inPlaceBlocks;
      // A run stops where the input changes from in place to scratch, so a single pointer and
      // stride describe all of it.
      const int64_t k = std::min((inputInPlace ? inPlaceBlocks : blocks) - b0,
                                 Limit(!inputInPlace || !bandsInPlace, between, s));
      const double* input = nullptr;
      int64_t inputStride = 0;
      if (inputInPlace) {
        input = Doubles(&x.at(c0, b0 * m));
        inputStride = x.channelStride;
      } else {
        s.Allocate();
        // The stride is that of a full chunk even when this run is shorter.
        inputStride = s.chunkBlocks * m;
        for (int64_t c = 0; c < group; ++c)
          for (int64_t n = 0; n < k * m; ++n) {
            const int64_t at = b0 * m + n;
            s.full[static_cast<size_t>(c * inputStride + n)] =
                at < x.frames ? static_cast<double>(x.at(c0 + c, at)) : 0.0;
          }
        input = s.full.data();
      }
      int64_t offset = 0;
      for (size_t p = 0; p < count; ++p) {
        const int64_t length = layout.lengths[p];
        if (bandsInPlace) {
          s.pointers[p] = Doubles(&bands[p].at(c0, b0 * length));
          s.strides[p] = bands[p].channelStride;
        } else {
          // Repeated calls find the size unchanged and return, so pointers already taken for lower
          // subbands stay valid.
          s.Allocate();
          s.pointers[p] = s.bands.data() + offset;
          s.strides[p] = s.chunkBlocks * length;
          offset += s.channels * s.chunkBlocks * length;
        }
      }
      if (!run.Run(input, inputStride, s.pointers.data(), s.strides.data(), k)) return false;
      if (!bandsInPlace)
        for (size_t p = 0; p < count; ++p) {
          const int64_t length = layout.lengths[p];
          for (int64_t c = 0; c < group; ++c)
            for (int64_t i = 0; i < k * length; ++i)
              bands[p].at(c0 + c, b0 * length + i) =
                  static_cast<T>(s.pointers[p][c * s.strides[p] + i]);
        }
      b0 += k;
      // Called only while work remains, in this group or a later one, and so not after the very
      // last run.
      if (between != nullptr && (b0 < blocks || c0 + group < x.channels)) (*between)();
    }
  }
  return true;
}

// Fills y with samples `first` to `first` + y.frames of the rebuilt stream. Blocks before `first`
// still have to run, since later output depends on the state they leave.
template <typename T>
bool SynthesizeBlocks(SynthesisHalf& run, const BlockLayout& layout, const Strided<const T>* bands,
                      const double* factors, int64_t blocks, int64_t first, const Strided<T>& y,
                      RunScratch& s, const BetweenRuns* between) {
  const int64_t m = layout.block;
  const size_t count = layout.lengths.size();
  const int64_t group = CheckedGroup(run.channels(), y.channels);
  const int64_t end = first + y.frames;
  // Blocks past the last kept sample are not run. No frames means no blocks; the rounding alone
  // would still run those before `first`.
  const int64_t needed = y.frames == 0 ? 0 : std::min(blocks, (end + m - 1) / m);
  bool bandsInPlace = true;
  for (size_t p = 0; p < count; ++p) bandsInPlace = bandsInPlace && InPlace(bands[p]);
  // The blocks wholly inside [first, end) go straight into y when its rows are consecutive
  // float64; those that the edges cut, or any block of another layout, through scratch.
  const int64_t inner = (first + m - 1) / m;
  // With first = 217, 1000 frames and blocks of 64, inner is 4 and outer 19: blocks 4 to 18 go
  // straight into y, while 0 to 3 and 19 use scratch. The maximum keeps the stretch empty, not
  // negative, when the span lies within one block.
  const int64_t outer = InPlace(y) ? std::max(inner, end / m) : inner;
  for (int64_t c0 = 0; c0 < y.channels; c0 += group) {
    if (c0 > 0) run.Reset();
    for (int64_t b0 = 0; b0 < needed;) {
      const bool outputInPlace = b0 >= inner && b0 < outer;
      // Keeps a run inside one of the three stretches: before inner, up to outer, or after it.
      const int64_t stop = outputInPlace ? outer : b0 < inner ? std::min(inner, needed) : needed;
      const int64_t k = std::min(stop - b0, Limit(!outputInPlace || !bandsInPlace, between, s));
      int64_t offset = 0;
      for (size_t p = 0; p < count; ++p) {
        const int64_t length = layout.lengths[p];
        if (bandsInPlace) {
          s.constPointers[p] = Doubles(&bands[p].at(c0, b0 * length));
          s.strides[p] = bands[p].channelStride;
          continue;
        }
        s.Allocate();
        double* to = s.bands.data() + offset;
        s.strides[p] = s.chunkBlocks * length;
        // Reserves room for a full chunk of every scratch channel, so the subbands cannot overlap.
        offset += s.channels * s.chunkBlocks * length;
        for (int64_t c = 0; c < group; ++c)
          for (int64_t i = 0; i < k * length; ++i)
            to[c * s.strides[p] + i] = static_cast<double>(bands[p].at(c0 + c, b0 * length + i));
        s.constPointers[p] = to;
      }
      if (outputInPlace) {
        if (!run.Run(s.constPointers.data(), s.strides.data(), Doubles(&y.at(c0, b0 * m - first)),
                     y.channelStride, k, factors))
          return false;
      } else {
        s.Allocate();
        const int64_t stride = s.chunkBlocks * m;
        if (!run.Run(s.constPointers.data(), s.strides.data(), s.full.data(), stride, k, factors))
          return false;
        // Cuts the run to the kept span: blocks 0 to 3 cover samples 0 to 255, so first = 217
        // keeps 39 of them as y[0] to y[38]. A run wholly before `first` copies nothing.
        const int64_t lo = std::max(first, b0 * m), hi = std::min(end, (b0 + k) * m);
        for (int64_t c = 0; c < group; ++c)
          for (int64_t n = lo; n < hi; ++n)
            y.at(c0 + c, n - first) =
                static_cast<T>(s.full[static_cast<size_t>(c * stride + (n - b0 * m))]);
      }
      b0 += k;
      if (between != nullptr && (b0 < needed || c0 + group < y.channels)) (*between)();
    }
  }
  return true;
}

// The template bodies live in this source file, so other files can link only to the sample types
// instantiated here; a further type needs its own pair.
template bool AnalyzeBlocks<double>(AnalysisHalf&, const BlockLayout&, const Strided<const double>&,
                                    const Strided<double>*, int64_t, RunScratch&,
                                    const BetweenRuns*);
template bool AnalyzeBlocks<float>(AnalysisHalf&, const BlockLayout&, const Strided<const float>&,
                                   const Strided<float>*, int64_t, RunScratch&, const BetweenRuns*);
template bool SynthesizeBlocks<double>(SynthesisHalf&, const BlockLayout&,
                                       const Strided<const double>*, const double*, int64_t,
                                       int64_t, const Strided<double>&, RunScratch&,
                                       const BetweenRuns*);
template bool SynthesizeBlocks<float>(SynthesisHalf&, const BlockLayout&,
                                      const Strided<const float>*, const double*, int64_t, int64_t,
                                      const Strided<float>&, RunScratch&, const BetweenRuns*);
