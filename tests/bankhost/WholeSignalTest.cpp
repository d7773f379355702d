// The block and edge arithmetic of whole signals and streams, checked without a plug-in:
// runs that keep a state of their own stand in for the two halves, and an oracle that feeds
// each channel block by block to a fresh run says what every drive must give, whatever the
// layout of the arrays, the size of the channel groups and the runs of blocks.
#include "bankhost/WholeSignal.h"

#include <gtest/gtest.h>

#include <numeric>
#include <ostream>
#include <stdexcept>
#include <vector>

namespace {

// An analysis with memory: each block's samples go to the subbands in order, each plus the
// sum of every sample the channel has seen before this block.
class FakeAnalysis : public AnalysisHalf {
 public:
  FakeAnalysis(const BlockLayout& layout, int32_t channels)
      : m_layout(layout), m_seen(static_cast<size_t>(channels), 0.0) {}
  int32_t channels() const override { return static_cast<int32_t>(m_seen.size()); }
  void Reset() override { std::fill(m_seen.begin(), m_seen.end(), 0.0); }
  bool Run(const double* input, int64_t inputStride, double* const* bands,
           const int64_t* bandStrides, int64_t blocks) override {
    for (int32_t c = 0; c < channels(); ++c)
      for (int64_t b = 0; b < blocks; ++b) {
        const double* in = input + c * inputStride + b * m_layout.block;
        int64_t at = 0;
        for (size_t p = 0; p < m_layout.lengths.size(); ++p)
          for (int32_t i = 0; i < m_layout.lengths[p]; ++i)
            bands[p][c * bandStrides[p] + b * m_layout.lengths[p] + i] =
                in[at++] + m_seen[static_cast<size_t>(c)];
        m_seen[static_cast<size_t>(c)] += std::accumulate(in, in + m_layout.block, 0.0);
      }
    return true;
  }

 private:
  BlockLayout m_layout;
  std::vector<double> m_seen;
};

// Its mirror: the subbands of a block laid end to end, each times its factor, plus the
// number of blocks the channel has rebuilt before.
class FakeSynthesis : public SynthesisHalf {
 public:
  FakeSynthesis(const BlockLayout& layout, int32_t channels)
      : m_layout(layout), m_done(static_cast<size_t>(channels), 0.0) {}
  int32_t channels() const override { return static_cast<int32_t>(m_done.size()); }
  void Reset() override { std::fill(m_done.begin(), m_done.end(), 0.0); }
  bool Run(const double* const* bands, const int64_t* bandStrides, double* output,
           int64_t outputStride, int64_t blocks, const double* factors) override {
    for (int32_t c = 0; c < channels(); ++c)
      for (int64_t b = 0; b < blocks; ++b) {
        double* out = output + c * outputStride + b * m_layout.block;
        for (size_t p = 0; p < m_layout.lengths.size(); ++p)
          for (int32_t i = 0; i < m_layout.lengths[p]; ++i)
            *out++ = bands[p][c * bandStrides[p] + b * m_layout.lengths[p] + i] *
                         (factors != nullptr ? factors[p] : 1.0) +
                     m_done[static_cast<size_t>(c)];
        m_done[static_cast<size_t>(c)] += 1.0;
      }
    return true;
  }

 private:
  BlockLayout m_layout;
  std::vector<double> m_done;
};

const BlockLayout kLayout{8, {1, 1, 2, 4}};  // an octave tree of 3 stages, M = 8

// Storage for `channels` × `frames` samples laid out channels first or frames first.
template <typename T>
struct Array {
  Array(int64_t channels, int64_t frames, bool framesFirst)
      : samples(static_cast<size_t>(channels * frames), T(-99)) {
    view = Strided<T>{samples.data(), channels, frames, framesFirst ? 1 : frames,
                      framesFirst ? channels : 1};
  }
  std::vector<T> samples;
  Strided<T> view;
  Strided<const T> read() const {
    return {view.data, view.channels, view.frames, view.channelStride, view.frameStride};
  }
};

struct Case {
  const char* name;
  int64_t channels, frames;
  bool framesFirst;  // (frames, channels), as soundfile reads
  bool single;       // float32 arrays
  int32_t group;     // channels the run holds
  int64_t chunk;     // blocks per run through scratch
  bool between;      // a check between runs
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Drive : public ::testing::TestWithParam<Case> {
 protected:
  template <typename T>
  void Check(const Case& k);
};

template <typename T>
void Drive::Check(const Case& k) {
  const int32_t m = kLayout.block, delay = 11;
  const int64_t blocks = AnalysisBlocks(k.frames, delay, m);
  ASSERT_GE(blocks * m, k.frames + delay);
  ASSERT_LT((blocks - 1) * m, k.frames + delay);
  Array<T> x(k.channels, k.frames, k.framesFirst);
  for (int64_t c = 0; c < k.channels; ++c)
    for (int64_t n = 0; n < k.frames; ++n) x.view.at(c, n) = static_cast<T>(c * 100 + n % 7);

  // The oracle: each channel alone, a fresh run, one block at a time, zeros past the end.
  std::vector<std::vector<std::vector<double>>> want(kLayout.lengths.size());
  std::vector<std::vector<double>> wantY;
  for (int64_t c = 0; c < k.channels; ++c) {
    FakeAnalysis a(kLayout, 1);
    FakeSynthesis s(kLayout, 1);
    std::vector<double> block(static_cast<size_t>(m)), y(static_cast<size_t>(blocks * m));
    std::vector<std::vector<double>> bands(kLayout.lengths.size());
    for (int64_t b = 0; b < blocks; ++b) {
      for (int64_t n = 0; n < m; ++n)
        block[static_cast<size_t>(n)] = b * m + n < k.frames ? x.view.at(c, b * m + n) : 0.0;
      std::vector<double*> out;
      std::vector<std::vector<double>> one(kLayout.lengths.size());
      for (size_t p = 0; p < one.size(); ++p) {
        one[p].resize(static_cast<size_t>(kLayout.lengths[p]));
        out.push_back(one[p].data());
      }
      const int64_t zero[4] = {};
      a.Run(block.data(), 0, out.data(), zero, 1);
      std::vector<const double*> in(out.begin(), out.end());
      const double factors[4] = {1.0, 0.5, 0.0, 2.0};
      s.Run(in.data(), zero, y.data() + b * m, 0, 1, factors);
      for (size_t p = 0; p < one.size(); ++p)
        bands[p].insert(bands[p].end(), one[p].begin(), one[p].end());
    }
    for (size_t p = 0; p < bands.size(); ++p) want[p].push_back(bands[p]);
    wantY.push_back(y);
  }

  FakeAnalysis analysis(kLayout, k.group);
  RunScratch scratch(kLayout, k.group, k.chunk);
  int runs = 0;
  const BetweenRuns count = [&] { ++runs; };
  std::vector<Array<T>> bands;
  for (int32_t length : kLayout.lengths)
    bands.emplace_back(k.channels, blocks * length, k.framesFirst);
  std::vector<Strided<T>> bandViews;
  std::vector<Strided<const T>> bandReads;
  for (auto& b : bands) bandViews.push_back(b.view);
  ASSERT_TRUE(AnalyzeBlocks<T>(analysis, kLayout, x.read(), bandViews.data(), blocks, scratch,
                               k.between ? &count : nullptr));
  for (size_t p = 0; p < bands.size(); ++p)
    for (int64_t c = 0; c < k.channels; ++c)
      for (int64_t i = 0; i < bands[p].view.frames; ++i)
        ASSERT_EQ(bands[p].view.at(c, i), static_cast<T>(want[p][static_cast<size_t>(c)][i]))
            << "subband " << p << ", channel " << c << ", sample " << i;
  if (k.between) {
    EXPECT_GT(runs, 0) << "no check between runs of blocks";
  }

  // Rebuilt, aligned and cut to a length that ends inside a block.
  for (auto& b : bands) bandReads.push_back(b.read());
  KeptSpan kept;
  ASSERT_EQ(PlanKept(blocks, m, delay, true, k.frames - 1, &kept), "");
  Array<T> y(k.channels, kept.frames, k.framesFirst);
  FakeSynthesis synthesis(kLayout, k.group);
  const double factors[4] = {1.0, 0.5, 0.0, 2.0};
  ASSERT_TRUE(SynthesizeBlocks<T>(synthesis, kLayout, bandReads.data(), factors, blocks, kept.first,
                                  y.view, scratch, k.between ? &count : nullptr));
  for (int64_t c = 0; c < k.channels; ++c)
    for (int64_t n = 0; n < kept.frames; ++n)
      ASSERT_EQ(y.view.at(c, n),
                static_cast<T>(wantY[static_cast<size_t>(c)][static_cast<size_t>(n + delay)]))
          << "channel " << c << ", sample " << n;
}

TEST_P(Drive, GivesWhatEachChannelAloneGivesBlockByBlock) {
  if (GetParam().single)
    Check<float>(GetParam());
  else
    Check<double>(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Layouts, Drive,
                         ::testing::Values(
                             // name, channels, frames, frames first, float32, group, chunk, between
                             Case{"in_place_one_run", 2, 40, false, false, 2, 1, false},
                             Case{"in_place_checked_every_block", 2, 40, false, false, 2, 1, true},
                             Case{"frames_first", 3, 37, true, false, 3, 2, true},
                             Case{"channels_one_at_a_time", 5, 29, false, false, 1, 3, false},
                             Case{"groups_reset_between", 6, 29, false, false, 2, 3, false},
                             Case{"frames_first_in_groups", 6, 50, true, false, 3, 4, true},
                             Case{"float32", 2, 33, false, true, 1, 2, false},
                             Case{"float32_frames_first", 3, 64, true, true, 3, 8, true},
                             Case{"shorter_than_a_block", 1, 3, false, false, 1, 1, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Eight blocks of ones on one channel, and their subbands filled with -1 where nothing was
// written.
struct EightBlocks {
  EightBlocks() {
    for (int32_t length : kLayout.lengths)
      bands.emplace_back(static_cast<size_t>(8 * length), -1.0);
    for (size_t p = 0; p < bands.size(); ++p)
      views.push_back({bands[p].data(), 1, 8 * kLayout.lengths[p], 8 * kLayout.lengths[p], 1});
  }
  bool Run(AnalysisHalf& half, RunScratch& scratch, const BetweenRuns* between) {
    return AnalyzeBlocks<double>(half, kLayout, {x.data(), 1, 64, 64, 1}, views.data(), 8, scratch,
                                 between);
  }
  std::vector<double> x = std::vector<double>(64, 1.0);
  std::vector<std::vector<double>> bands;
  std::vector<Strided<double>> views;
};

TEST(Drive, AThrowBetweenRunsStopsTheCall) {
  FakeAnalysis analysis(kLayout, 1);
  RunScratch scratch(kLayout, 1, 1);
  EightBlocks split;
  int runs = 0;
  const BetweenRuns stop = [&] {
    if (++runs == 3) throw std::runtime_error("interrupted");
  };
  EXPECT_THROW(split.Run(analysis, scratch, &stop), std::runtime_error);
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(split.bands[3][3 * 4], -1.0);         // the fourth block was never run...
  EXPECT_EQ(split.bands[3][2 * 4], 1.0 + 2 * 8);  // ...the third was, after two blocks of ones
}

// A half that fails on its second run of blocks.
class FailingAnalysis : public FakeAnalysis {
 public:
  using FakeAnalysis::FakeAnalysis;
  bool Run(const double* input, int64_t inputStride, double* const* bands,
           const int64_t* bandStrides, int64_t blocks) override {
    return ++m_runs < 2 && FakeAnalysis::Run(input, inputStride, bands, bandStrides, blocks);
  }

 private:
  int m_runs = 0;
};

TEST(Drive, AFailingHalfStopsTheCallThere) {
  FailingAnalysis analysis(kLayout, 1);
  RunScratch scratch(kLayout, 1, 2);
  EightBlocks split;
  const BetweenRuns nothing = [] {};
  EXPECT_FALSE(split.Run(analysis, scratch, &nothing));
  EXPECT_NE(split.bands[3][1 * 4], -1.0);  // the first run, two blocks, was kept...
  EXPECT_EQ(split.bands[3][2 * 4], -1.0);  // ...and nothing after it was written
  EXPECT_EQ(split.bands[3][7 * 4], -1.0);
}

TEST(PlanKept, SpansAndRefusals) {
  struct Row {
    int64_t blocks;
    bool align;
    std::optional<int64_t> length;
    int64_t first, frames;
    const char* refusal;  // part of it, or "" for none
  };
  const Row rows[] = {
      {3, false, std::nullopt, 0, 24, ""},
      {3, true, std::nullopt, 11, 13, ""},
      {3, true, 13, 11, 13, ""},
      {3, true, 0, 11, 0, ""},
      {3, true, 14, 0, 0,
       "length takes 0 to 13 samples, what these bands rebuild once the bank delay is dropped, not "
       "'14'"},
      {3, false, -1, 0, 0, "length takes 0 to 24 samples, what these bands rebuild, not '-1'"},
      {1, true, std::nullopt, 0, 0, "the subbands are shorter than the bank delay"},
  };
  for (const Row& r : rows) {
    KeptSpan kept;
    const std::string why = PlanKept(r.blocks, 8, 11, r.align, r.length, &kept);
    if (*r.refusal != '\0') {
      EXPECT_NE(why.find(r.refusal), std::string::npos) << why;
      continue;
    }
    EXPECT_EQ(why, "");
    EXPECT_EQ(kept.first, r.first);
    EXPECT_EQ(kept.frames, r.frames);
  }
}

TEST(CountBlocks, WholeBlocksOfEverySubbandLastingAsLong) {
  int64_t blocks = -1;
  EXPECT_EQ(CountBlocks({3, 3, 6, 12}, kLayout, &blocks), "");
  EXPECT_EQ(blocks, 3);
  EXPECT_EQ(CountBlocks({0, 0, 0, 0}, kLayout, &blocks),
            "bands[0]: 0 samples, not a whole number of blocks of 1 (each 8-sample block "
            "carries 1 samples of subband 0)");
  EXPECT_EQ(CountBlocks({3, 3, 6, 13}, kLayout, &blocks),
            "bands[3]: 13 samples, expected 12 to last as long as bands[0] (3 samples)");
}

TEST(WrongAxisProblem, RefusesOnlyWhatCannotBeMeant) {
  // (time samples, other samples, axis as given, refused)
  struct Row {
    int64_t time, other;
    int axis;
    const char* refusal;
  };
  const Row rows[] = {
      {2, 288000, -1, "takes axis=0"},  // a stereo file read (frames, channels)
      {1, 5000, -1, "takes axis=0"},    // mono read with always_2d
      {2, 288000, 1, "takes axis=0"},
      {2, 288000, 0, "takes axis=-1"},  // (channels, frames) given axis=0
      {2, 1000, -1, ""},                // the other axis shorter than a block
      {100, 1500, -1, ""},              // 15 times: a batch of short signals
      {1024, 288000, -1, ""},           // a block along the time axis
  };
  for (const Row& r : rows) {
    const std::string why = WrongAxisProblem(r.time, r.other, 1024, r.axis);
    if (*r.refusal == '\0')
      EXPECT_EQ(why, "") << r.time << " by " << r.other;
    else
      EXPECT_NE(why.find(r.refusal), std::string::npos) << why;
  }
}

}  // namespace
