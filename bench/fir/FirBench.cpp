// FirFilterInPlace for the bank's tap counts over the call lengths it sees, beside a plain
// scalar convolution loop (the baseline) and an overlap-save FFT prototype, all in one
// run. Each form starts every iteration from the same input (a copy, counted in all
// forms alike), so repeated filtering never drifts into subnormals or overflow.
// After the usual output a table gives samples per second and the ratios.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/TableReporter.h"
#include "bench/fir/FftPrototype.h"
#include "dsp/Fir.h"
#include "tests/support/Noise.h"

namespace {

const int32_t kTapCounts[] = {32, 64};
const int32_t kCallLengths[] = {64, 512, 1024, 4096, 4608, 16384};

using testsupport::Noise;

std::vector<double> Taps(int32_t n) {
  std::vector<double> h = Noise(static_cast<std::size_t>(n), 77);
  for (double& v : h) {
    v /= n;
  }
  return h;
}

void Direct(benchmark::State& run, int32_t n, int32_t count) {
  const std::vector<double> h = Taps(n);
  const std::vector<double> input = Noise(static_cast<std::size_t>(count), 1);
  std::vector<double> buffer(input.size());
  FirState* state = nullptr;
  if (FirCreate(&state, h.data(), n, nullptr) != STATUS_OK) {
    run.SkipWithError("FirCreate failed");
    return;
  }
  for (auto _ : run) {
    std::memcpy(buffer.data(), input.data(), input.size() * sizeof(double));
    FirFilterInPlace(buffer.data(), count, state);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  FirFree(state);
  run.SetItemsProcessed(run.iterations() * count);
}

// The baseline: one output at a time, one accumulator, history kept in front of the
// signal in one array.
void PlainLoop(benchmark::State& run, int32_t n, int32_t count) {
  const std::vector<double> h = Taps(n);
  const std::vector<double> input = Noise(static_cast<std::size_t>(count), 1);
  std::vector<double> extended(static_cast<std::size_t>(n - 1 + count), 0.0);
  std::vector<double> output(input.size());
  for (auto _ : run) {
    std::memcpy(extended.data() + n - 1, input.data(), input.size() * sizeof(double));
    for (int32_t k = 0; k < count; ++k) {
      const double* newest = extended.data() + n - 1 + k;
      double sum = 0.0;
      for (int32_t i = n - 1; i >= 0; --i) {
        sum += h[static_cast<std::size_t>(i)] * newest[-i];
      }
      output[static_cast<std::size_t>(k)] = sum;
    }
    std::memmove(extended.data(), extended.data() + count,
                 static_cast<std::size_t>(n - 1) * sizeof(double));
    benchmark::DoNotOptimize(output.data());
    benchmark::ClobberMemory();
  }
  run.SetItemsProcessed(run.iterations() * count);
}

void Fft(benchmark::State& run, int32_t n, int32_t count, int32_t length) {
  firbench::FftPrototype fft(Taps(n), length);
  const std::vector<double> input = Noise(static_cast<std::size_t>(count), 1);
  std::vector<double> buffer(input.size());
  for (auto _ : run) {
    std::memcpy(buffer.data(), input.data(), input.size() * sizeof(double));
    fft.Filter(buffer.data(), count);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  run.SetItemsProcessed(run.iterations() * count);
}

// Largest difference between the prototype and FirFilterInPlace over three consecutive
// calls, relative to the largest output: the prototype is only a fair yardstick if it
// filters correctly.
double PrototypeError(int32_t n, int32_t length) {
  const std::vector<double> h = Taps(n);
  firbench::FftPrototype fft(h, length);
  FirState* state = nullptr;
  FirCreate(&state, h.data(), n, nullptr);
  double worst = 0.0;
  double largest = 0.0;
  for (uint64_t call = 0; call < 3; ++call) {
    std::vector<double> a = Noise(5000, 10 + call);
    std::vector<double> b = a;
    FirFilterInPlace(a.data(), static_cast<int32_t>(a.size()), state);
    fft.Filter(b.data(), static_cast<int32_t>(b.size()));
    for (std::size_t i = 0; i < a.size(); ++i) {
      worst = std::fmax(worst, std::fabs(a[i] - b[i]));
      largest = std::fmax(largest, std::fabs(a[i]));
    }
  }
  FirFree(state);
  return worst / largest;
}

std::string Key(const std::string& form, int32_t n, int32_t count) {
  return form + "/" + std::to_string(n) + "/" + std::to_string(count);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  for (const int32_t n : kTapCounts) {
    // The FFT length a state would prepare for n taps (4 times the largest power of two
    // not above n), and a longer one that gives the transform its best chance.
    const int32_t length = 4 << static_cast<int32_t>(std::floor(std::log2(n)));
    for (const int32_t count : kCallLengths) {
      benchmark::RegisterBenchmark(Key("Direct", n, count).c_str(), Direct, n, count);
      benchmark::RegisterBenchmark(Key("PlainLoop", n, count).c_str(), PlainLoop, n, count);
      benchmark::RegisterBenchmark(Key("FftL" + std::to_string(length), n, count).c_str(), Fft, n,
                                   count, length);
      benchmark::RegisterBenchmark(Key("FftL1024", n, count).c_str(), Fft, n, count, 1024);
    }
  }
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  const auto rate = [&reporter](const std::string& key) {
    const auto found = reporter.rates.find(key);
    return found == reporter.rates.end() ? std::nan("") : found->second;
  };
  std::printf(
      "\nFirFilterInPlace (direct form) against the plain scalar loop and the FFT prototype\n");
  std::printf("%5s %7s %14s %14s %9s %14s %9s %14s %9s\n", "taps", "samples", "direct/s", "plain/s",
              "vs plain", "fft L/s", "fft/dir", "fft 1024/s", "fft/dir");
  for (const int32_t n : kTapCounts) {
    const int32_t length = 4 << static_cast<int32_t>(std::floor(std::log2(n)));
    for (const int32_t count : kCallLengths) {
      const double direct = rate(Key("Direct", n, count));
      const double plain = rate(Key("PlainLoop", n, count));
      const double fft = rate(Key("FftL" + std::to_string(length), n, count));
      const double fft1024 = rate(Key("FftL1024", n, count));
      std::printf("%5d %7d %14.4g %14.4g %9.2f %14.4g %9.2f %14.4g %9.2f\n", n, count, direct,
                  plain, direct / plain, fft, fft / direct, fft1024, fft1024 / direct);
    }
  }
  std::printf("FFT prototype error relative to the largest output:");
  for (const int32_t n : kTapCounts) {
    const int32_t length = 4 << static_cast<int32_t>(std::floor(std::log2(n)));
    std::printf("  %d taps L=%d %.2g, L=1024 %.2g", n, length, PrototypeError(n, length),
                PrototypeError(n, 1024));
  }
  std::printf("\n");
  benchmark::Shutdown();
  return 0;
}
