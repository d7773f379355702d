// The multi-channel run of each half against the hosted instances it drives: each channel
// of a strided signal is its own bank whatever pieces the calls take, the factors scale
// each sample as a separate multiplication would, both halves give the input back delayed
// by the bank delay, and natively a call makes no heap call.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bankhost/AnalysisBank.h"
#include "bankhost/BankRun.h"
#include "bankhost/PanelReport.h"
#include "bankhost/Reconstruction.h"
#include "bankhost/SynthesisBank.h"
#include "tests/support/HeapCounter.h"
#include "tests/support/NamedCases.h"
#include "tests/support/Noise.h"

namespace {

// Runs several channels and blocks per call through AnalysisRun and SynthesisRun and compares the
// result, mostly bit for bit, with AnalysisBank and SynthesisBank instances fed one block at a
// time. Strided and Bands lay out the signals, and NoiseSignal fills the input. Runs and banks
// carry state from block to block, so blocks must go in order and each comparison starts from
// newly made objects. The remaining tests cover heap use, refused configurations, the plug-in DLLs
// behind the bridge where their path is defined, and the panel report.
constexpr int32_t kChannels = 2;
// The piece test splits this total as 3 + 1 + 3 and as 1 + 6; changing it means changing the first
// split by hand.
constexpr int64_t kBlocks = 7;

struct RunCase {
  const char* name;
  BankConfig config;
};

// The settings are tree (1 octave, 0 uniform), stages, filter and pin layout (1 for a single pin),
// followed by block length and sample rate. The last case is the tightest: one stage on blocks of
// 2 samples.
const RunCase kRunCases[] = {
    {"octave_S3_32C_pin_per_band_M256", {{1, 3, 0, 0}, 256, 48000}},
    {"uniform_S2_64E_one_pin_M64", {{0, 2, 3, 1}, 64, 44100}},
    {"octave_S1_32D_one_pin_M2", {{1, 1, 1, 1}, 2, 8000}},
};

// Channels and subbands of a run, each channel `gap` samples apart past its end, so that a
// run that took the wrong stride reads or writes the gap.
struct Strided {
  // `stride` has to stay declared before `data`, because the size of `data` is computed from it.
  // For 7 blocks of 256 samples and a gap of 11 the stride is 1803, so two channels take 3606
  // values, all -7.0 at first.
  Strided(int64_t samples, int64_t gap, int32_t channels)
      : stride(samples + gap), data(static_cast<size_t>(stride * channels), -7.0) {}
  double* channel(int32_t c) { return data.data() + c * stride; }
  int64_t stride;
  std::vector<double> data;
};

struct Bands {
  Bands(const BankConfig& config, int64_t blocks) {
    for (int32_t p = 0; p < SubbandCount(config.settings); ++p) {
      const int64_t length = SubbandBlockLength(config.settings, config.blockLength, p) * blocks;
      // The gap grows with the subband number, so two subbands of equal length still have
      // different strides, and a run that used one subband's stride for another would land on
      // wrong samples.
      bands.emplace_back(length, 3 + p, kChannels);
    }
    for (auto& b : bands) {
      pointers.push_back(b.data.data());
      strides.push_back(b.stride);
    }
  }
  // Subband p of channel c from block `from` on: the pointers a call of later blocks takes.
  std::vector<double*> From(int64_t from, const BankConfig& config) {
    // Only the start moves; the distance between channels is the same at every block, so `strides`
    // serves later calls unchanged. For a subband with 32 samples per block, starting at block 3
    // adds 96.
    std::vector<double*> at = pointers;
    for (size_t p = 0; p < at.size(); ++p)
      at[p] +=
          from * SubbandBlockLength(config.settings, config.blockLength, static_cast<int32_t>(p));
    return at;
  }
  std::vector<Strided> bands;
  // These point into the vectors held by `bands`. In a copied Bands they still point at the
  // original's samples, so a copy may be read through `bands` only.
  std::vector<double*> pointers;
  std::vector<int64_t> strides;
};

Strided NoiseSignal(const BankConfig& config, uint64_t seed) {
  Strided x(kBlocks * config.blockLength, 11, kChannels);
  for (int32_t c = 0; c < kChannels; ++c) {
    // The 11 taken off here is the gap given above, and the two must change together. Adding the
    // channel to the seed gives each channel its own signal, so mixed-up channels cannot pass for
    // right ones.
    const std::vector<double> n = testsupport::Noise(static_cast<size_t>(x.stride - 11), seed + c);
    std::copy(n.begin(), n.end(), x.channel(c));
  }
  return x;
}

// Stricter than ==, since it tells -0.0 from 0.0, and a NaN matches a NaN of the same bits.
bool SameBits(const double* a, const double* b, int64_t count) {
  return std::memcmp(a, b, static_cast<size_t>(count) * sizeof(double)) == 0;
}

class BankRunCase : public ::testing::TestWithParam<RunCase> {};

TEST_P(BankRunCase, EachChannelIsItsOwnBankWhateverThePieces) {
  const BankConfig& o = GetParam().config;
  const int32_t m = o.blockLength;
  Strided x = NoiseSignal(o, 40);
  AnalysisRun analysis(SubbandSplitterLibrary(), o, kChannels);
  ASSERT_TRUE(analysis.ok()) << analysis.error();
  Bands bands(o, kBlocks);
  // Three calls of 3, 1 and 3 blocks.
  int64_t done = 0;
  // `done` is 0, 3 and 4 at the three calls. Input and subband pointers both advance by it, and
  // the state kept in `analysis` has to join the pieces without a seam.
  for (int64_t n : {3, 1, 3}) {
    const std::vector<double*> at = bands.From(done, o);
    ASSERT_TRUE(
        analysis.Process(x.channel(0) + done * m, x.stride, at.data(), bands.strides.data(), n));
    done += n;
  }
  SynthesisRun synthesis(SubbandMixerLibrary(), o, kChannels);
  ASSERT_TRUE(synthesis.ok()) << synthesis.error();
  Strided y(kBlocks * m, 5, kChannels);
  // A vector of double* does not convert to one of const double*, so the pointers are copied; the
  // samples are not.
  const std::vector<const double*> in(bands.pointers.begin(), bands.pointers.end());
  // Synthesis takes its blocks as 1 and then 6, unlike the analysis above, so neither half can
  // depend on how the other was cut.
  ASSERT_TRUE(synthesis.Process(in.data(), bands.strides.data(), y.channel(0), y.stride, 1));
  std::vector<const double*> rest = in;
  // length(p) is the subband's samples per block, so this skips the one block already synthesised.
  for (size_t p = 0; p < rest.size(); ++p) rest[p] += analysis.length(static_cast<int32_t>(p));
  ASSERT_TRUE(synthesis.Process(rest.data(), bands.strides.data(), y.channel(0) + m, y.stride,
                                kBlocks - 1));

  // Each channel against its own pair of instances, block by block.
  for (int32_t c = 0; c < kChannels; ++c) {
    // A new pair for each channel, because an instance's history from one channel would leak into
    // the next.
    AnalysisBank split(SubbandSplitterLibrary(), o.settings, m, o.sampleRate);
    SynthesisBank mix(SubbandMixerLibrary(), o.settings, m, o.sampleRate);
    ASSERT_TRUE(split.ready() && mix.ready()) << split.error() << mix.error();
    std::vector<std::vector<double>> block(static_cast<size_t>(split.SubbandCount()));
    std::vector<double*> to;
    std::vector<const double*> from;
    for (int32_t p = 0; p < split.SubbandCount(); ++p) {
      block[static_cast<size_t>(p)].resize(static_cast<size_t>(split.SubbandLength(p)));
      to.push_back(block[static_cast<size_t>(p)].data());
      // Both halves share one buffer per subband: what `split` writes is what `mix` reads. The
      // buffers are sized before their addresses are taken and must not be resized afterwards.
      from.push_back(to.back());
    }
    std::vector<double> out(static_cast<size_t>(m));
    for (int64_t b = 0; b < kBlocks; ++b) {
      ASSERT_EQ(split.Process(x.channel(c) + b * m, to.data()), 1);
      for (int32_t p = 0; p < split.SubbandCount(); ++p)
        EXPECT_TRUE(
            SameBits(block[static_cast<size_t>(p)].data(),
                     bands.bands[static_cast<size_t>(p)].channel(c) + b * split.SubbandLength(p),
                     split.SubbandLength(p)))
            << "channel " << c << ", block " << b << ", subband " << p;
      ASSERT_EQ(mix.Process(from.data(), out.data()), 1);
      EXPECT_TRUE(SameBits(out.data(), y.channel(c) + b * m, m))
          << "channel " << c << ", block " << b;
    }
  }
  // The gaps between channels are as they were.
  for (int32_t c = 0; c < kChannels; ++c)
    for (int64_t i = kBlocks * m; i < y.stride; ++i)
      ASSERT_EQ(y.channel(c)[i], -7.0) << "channel " << c << " wrote past its end";
}

TEST_P(BankRunCase, FactorsScaleEachSampleAndLeaveTheBandsAlone) {
  const BankConfig& o = GetParam().config;
  const int32_t m = o.blockLength;
  const int32_t count = SubbandCount(o.settings);
  // Nine values, cut to the number of subbands. Besides ordinary factors they hold 0.0 and 1.0,
  // the two a shortcut would be tempting for.
  std::vector<double> factors{0.5, 0.0, 1.0, 3.7, -2.25, 1e-3, 1.0, 0.1, 9.0};
  factors.resize(static_cast<size_t>(count));
  Strided x = NoiseSignal(o, 50);
  // Two runs over the same input, since a single run would start its second pass with the history
  // of the first.
  AnalysisRun plain(SubbandSplitterLibrary(), o, kChannels),
      scaled(SubbandSplitterLibrary(), o, kChannels);
  Bands bands(o, kBlocks), scaledBands(o, kBlocks);
  ASSERT_TRUE(
      plain.Process(x.channel(0), x.stride, bands.pointers.data(), bands.strides.data(), kBlocks));
  ASSERT_TRUE(scaled.Process(x.channel(0), x.stride, scaledBands.pointers.data(),
                             scaledBands.strides.data(), kBlocks, factors.data()));
  for (int32_t p = 0; p < count; ++p)
    for (int32_t c = 0; c < kChannels; ++c)
      for (int64_t i = 0; i < kBlocks * plain.length(p); ++i) {
        // The bits must be those of a real multiplication, even for the factor 0.0: a sample of
        // -0.3 gives -0.0, which SameBits does not accept as 0.0. A run that merely cleared a
        // muted subband would fail here.
        const double expected =
            bands.bands[static_cast<size_t>(p)].channel(c)[i] * factors[static_cast<size_t>(p)];
        ASSERT_TRUE(
            SameBits(&expected, scaledBands.bands[static_cast<size_t>(p)].channel(c) + i, 1))
            << "subband " << p << ", channel " << c << ", sample " << i;
      }

  // Synthesis of the plain bands with the factors = synthesis of bands scaled beforehand.
  const Bands kept = bands;
  // The copy above is taken before this synthesis so that the last check can show the run scaled
  // the samples on their way in and did not write to the caller's subbands.
  SynthesisRun withFactors(SubbandMixerLibrary(), o, kChannels),
      ofScaled(SubbandMixerLibrary(), o, kChannels);
  Strided y(kBlocks * m, 0, kChannels), z(kBlocks * m, 0, kChannels);
  const std::vector<const double*> in(bands.pointers.begin(), bands.pointers.end());
  const std::vector<const double*> pre(scaledBands.pointers.begin(), scaledBands.pointers.end());
  ASSERT_TRUE(withFactors.Process(in.data(), bands.strides.data(), y.channel(0), y.stride, kBlocks,
                                  factors.data()));
  ASSERT_TRUE(
      ofScaled.Process(pre.data(), scaledBands.strides.data(), z.channel(0), z.stride, kBlocks));
  // Compares the values of both channels at once. With a gap of 0 there is no filler, so
  // everything compared is output.
  EXPECT_TRUE(y.data == z.data);
  for (size_t p = 0; p < bands.bands.size(); ++p)
    EXPECT_TRUE(bands.bands[p].data == kept.bands[p].data) << "subband " << p << " was changed";
}

TEST_P(BankRunCase, BothHalvesGiveTheInputBackDelayed) {
  const BankConfig& o = GetParam().config;
  const int32_t m = o.blockLength;
  Strided x = NoiseSignal(o, 60);
  AnalysisRun analysis(SubbandSplitterLibrary(), o, kChannels);
  SynthesisRun synthesis(SubbandMixerLibrary(), o, kChannels);
  Bands bands(o, kBlocks);
  Strided y(kBlocks * m, 0, kChannels);
  const std::vector<const double*> in(bands.pointers.begin(), bands.pointers.end());
  ASSERT_TRUE(analysis.Process(x.channel(0), x.stride, bands.pointers.data(), bands.strides.data(),
                               kBlocks));
  ASSERT_TRUE(synthesis.Process(in.data(), bands.strides.data(), y.channel(0), y.stride, kBlocks));
  const int64_t delay = BankDelay(o.settings);
  for (int32_t c = 0; c < kChannels; ++c) {
    const std::vector<double> input(x.channel(c), x.channel(c) + kBlocks * m);
    const std::vector<double> output(y.channel(c), y.channel(c) + kBlocks * m);
    // The second case has a delay of 63·3 = 189 samples against 7·64 = 448 and is measured. With a
    // 32-tap filter over one stage the delay is 31, more than the 14 samples of the last case, so
    // that one has nothing to compare.
    if (delay >= kBlocks * m) continue;  // nothing of the input has come out yet
    EXPECT_GT(ReconstructionSnr(input, output, delay), 25.0) << "channel " << c;
    // One sample off must spoil the match; together with the line above, this pins the delay to
    // the exact sample instead of to a rough region.
    EXPECT_LT(ReconstructionSnr(input, output, delay + 1), 3.0) << "channel " << c;
  }
}

INSTANTIATE_TEST_SUITE_P(Configs, BankRunCase, ::testing::ValuesIn(kRunCases),
                         testsupport::CaseName());

TEST(BankRun, NativeCallsMakeNoHeapCall) {
  HeapCounter heap(nullptr);
  // Where heap calls cannot be counted, a total of 0 would prove nothing, so the test is skipped
  // with the reason.
  if (!heap.available()) GTEST_SKIP() << heap.why();
  const BankConfig o{{1, 4, 0, 1}, 512, 48000};
  AnalysisRun analysis(SubbandSplitterLibrary(), o, kChannels);
  SynthesisRun synthesis(SubbandMixerLibrary(), o, kChannels);
  ASSERT_TRUE(analysis.ok() && synthesis.ok()) << analysis.error() << synthesis.error();
  Strided x = NoiseSignal(o, 70);
  Bands bands(o, kBlocks);
  Strided y(kBlocks * o.blockLength, 0, kChannels);
  const std::vector<const double*> in(bands.pointers.begin(), bands.pointers.end());
  const std::vector<double> factors{0.5, 1.0, 0.0, 2.0, 1.0};
  // All buffers, pointer lists and factors exist by now, and no assertion stands between Begin and
  // End, so the count covers the two Process calls alone.
  heap.Begin();
  const bool ran = analysis.Process(x.channel(0), x.stride, bands.pointers.data(),
                                    bands.strides.data(), kBlocks, factors.data()) &&
                   synthesis.Process(in.data(), bands.strides.data(), y.channel(0), y.stride,
                                     kBlocks, factors.data());
  const HeapCalls calls = heap.End();
  // Checked before the count, because a run that refused to work could also have made no heap
  // call.
  ASSERT_TRUE(ran);
  EXPECT_EQ(calls.total(), 0);
}

TEST(BankRun, AConfigurationTheInstancesRefuseIsOneLine) {
  // 100 samples do not split into whole blocks of a 3-stage tree.
  const BankConfig o{{1, 3, 0, 0}, 100, 48000};
  // Construction does not report a refusal by itself; the caller learns of it from ok() and
  // error(). Here 100 / 2^3 = 12.5, so no whole number of samples would reach the deepest
  // subbands.
  AnalysisRun analysis(SubbandSplitterLibrary(), o, 1);
  SynthesisRun synthesis(SubbandMixerLibrary(), o, 1);
  for (const std::string& error : {analysis.error(), synthesis.error()}) {
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
  double sample = 0.0;
  double* band = &sample;
  const int64_t stride = 0;
  // A run that was refused must answer false to Process. The buffers here hold a single sample, so
  // it has to do so before it reads or writes any.
  EXPECT_FALSE(analysis.Process(&sample, 0, &band, &stride, 1));
  // The halves are not interchangeable.
  EXPECT_FALSE(SynthesisRun(SubbandSplitterLibrary(), BankConfig{}, 1).ok());
}

#if defined(SUBBANDMIXER_WIN32_BIN)
// Behind the bridge a call goes as runs of blocks, BlocksPerRun at a time: more blocks
// than one run holds, in the single-pin layout and with factors, give the bits of the same
// DLL's instances driven a block at a time.
TEST(BankRun, ThroughTheBridgeRunsOfBlocksGiveTheBitsOfBlockByBlock) {
  const std::string bin = SUBBANDMIXER_WIN32_BIN;
  const PluginLibrary& splitter = PluginLibrary::Shared(bin + "/SubbandSplitter.dll");
  const PluginLibrary& mixer = PluginLibrary::Shared(bin + "/SubbandMixer.dll");
  ASSERT_TRUE(splitter.loaded() && mixer.loaded()) << splitter.error() << mixer.error();
  const BankConfig o{{1, 3, 0, 1}, 64, 48000};
  // Derived from BlocksPerRun so that the call keeps crossing the end of a run if that size
  // changes.
  const int64_t blocks = BlocksPerRun(o.blockLength) + 37;
  const int32_t m = o.blockLength;
  const std::vector<double> factors{0.5, 1.0, 0.0, 2.5};
  Strided x(blocks * m, 3, kChannels);
  for (int32_t c = 0; c < kChannels; ++c) {
    const std::vector<double> n = testsupport::Noise(static_cast<size_t>(blocks * m), 80 + c);
    std::copy(n.begin(), n.end(), x.channel(c));
  }
  AnalysisRun analysis(splitter, o, kChannels);
  SynthesisRun synthesis(mixer, o, kChannels);
  ASSERT_TRUE(analysis.ok() && synthesis.ok()) << analysis.error() << synthesis.error();
  Bands bands(o, blocks);
  Strided y(blocks * m, 0, kChannels);
  const std::vector<const double*> in(bands.pointers.begin(), bands.pointers.end());
  ASSERT_TRUE(
      analysis.Process(x.channel(0), x.stride, bands.pointers.data(), bands.strides.data(), blocks))
      << analysis.error();
  ASSERT_TRUE(synthesis.Process(in.data(), bands.strides.data(), y.channel(0), y.stride, blocks,
                                factors.data()))
      << synthesis.error();

  for (int32_t c = 0; c < kChannels; ++c) {
    AnalysisBank split(splitter, o.settings, m, o.sampleRate);
    SynthesisBank mix(mixer, o.settings, m, o.sampleRate);
    ASSERT_TRUE(split.ready() && mix.ready()) << split.error() << mix.error();
    // Four factors stand for the four subbands of a 3-stage octave tree, so their number also
    // sizes the buffers here.
    std::vector<std::vector<double>> block(factors.size());
    std::vector<double*> to;
    std::vector<const double*> from;
    for (size_t p = 0; p < factors.size(); ++p) {
      block[p].resize(static_cast<size_t>(split.SubbandLength(static_cast<int32_t>(p))));
      to.push_back(block[p].data());
      from.push_back(to.back());
    }
    std::vector<double> out(static_cast<size_t>(m));
    for (int64_t b = 0; b < blocks; ++b) {
      ASSERT_EQ(split.Process(x.channel(c) + b * m, to.data()), 1);
      for (size_t p = 0; p < factors.size(); ++p) {
        const auto length = static_cast<int64_t>(block[p].size());
        ASSERT_TRUE(SameBits(block[p].data(), bands.bands[p].channel(c) + b * length, length))
            << "channel " << c << ", block " << b << ", subband " << p;
        // The analysis ran without factors and the synthesis with them. The subband is therefore
        // compared as it is first and scaled by hand only afterwards, just before `mix` reads the
        // same buffer.
        for (double& v : block[p]) v *= factors[p];
      }
      ASSERT_EQ(mix.Process(from.data(), out.data()), 1);
      ASSERT_TRUE(SameBits(out.data(), y.channel(c) + b * m, m))
          << "channel " << c << ", block " << b;
    }
  }
}
#endif

TEST(PanelReport, TheDelayTextsAndTapsOfAConfiguration) {
  PanelReport report;
  std::string why;
  // 32 taps over 4 stages: (32 - 1)·(2^4 - 1) = 465.
  ASSERT_TRUE(ReadPanelReport(SubbandMixerLibrary(), BankConfig{{1, 4, 0, 0}, 1024, 48000}, true,
                              &report, &why))
      << why;
  EXPECT_EQ(report.delay, 465);
  EXPECT_EQ(report.info, "A/S Bank delay: 465 samples");
  EXPECT_FALSE(report.subbandRates.empty());
  EXPECT_FALSE(report.subbandRanges.empty());
  EXPECT_EQ(report.taps.size(), 32u);

  // `report` is reused on purpose: the call without taps has to leave the list empty although the
  // first call put 32 in it.
  ASSERT_TRUE(ReadPanelReport(SubbandMixerLibrary(), BankConfig{{0, 2, 3, 1}, 64, 8000}, false,
                              &report, &why))
      << why;
  // 64 taps over 2 stages: (64 - 1)·(2^2 - 1) = 189.
  EXPECT_EQ(report.delay, 63 * 3);
  EXPECT_TRUE(report.taps.empty());
}

TEST(PanelReport, ThatCannotBeReadIsOneLine) {
  struct Row {
    const char* name;
    const PluginLibrary& library;
    BankConfig config;
    std::string starts;
  };
  const Row rows[] = {
      {"the analysis half", SubbandSplitterLibrary(), BankConfig{}, "this library is SubbandSplit"},
      {"a block the tree cannot split", SubbandMixerLibrary(), BankConfig{{1, 3, 0, 0}, 100, 48000},
       "the plug-in would not take the configuration (octave tree, 3 stages, filter 32C, one pin "
       "per subband, 100-sample blocks at 48000 Hz): "},
  };
  for (const Row& r : rows) {
    PanelReport report;
    std::string why;
    EXPECT_FALSE(ReadPanelReport(r.library, r.config, true, &report, &why)) << r.name;
    // rfind from position 0 can match only at the very start, so this tests for a prefix. What
    // follows the prefix is left open, apart from having no line break.
    EXPECT_EQ(why.rfind(r.starts, 0), 0u) << r.name << ": " << why;
    EXPECT_EQ(why.find('\n'), std::string::npos) << r.name << ": " << why;
  }
}

}  // namespace
