// What the bridge adds to each block: Process by slot on the native library and on the
// Windows DLL through the bridge under Wine, the same bank and the same blocks. The table at
// the end gives the time per block of each, the bridge's overhead per block and the ratio,
// and the time of one call that does nothing, the fixed part of the overhead.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "bankhost/Bank.h"
#include "bench/Cases.h"
#include "bench/TableReporter.h"
#include "host/PluginLibrary.h"
#include "host/ReferenceHost.h"
#include "host/Slots.h"

namespace {

// The DLL through the bridge, loaded once for the whole program.
const PluginLibrary& Bridged() { return PluginLibrary::Shared(SUBBANDMIXER_WIN32_DLL); }

const BenchCase kCases[] = {
    {"uniform_S4_N32_M256", {0, 4, 0, 0}, 256},
    {"octave_S4_N32_M1024", {1, 4, 0, 0}, 1024},
    {"octave_S8_N64_M4096", {1, 8, 3, 0}, 4096},
};

void Blocks(benchmark::State& state, const PluginLibrary* library, const BenchCase& c) {
  if (!library->loaded()) {
    state.SkipWithError(library->error().c_str());
    return;
  }
  ReferenceHost host(*library, c.blockLength, 48000);
  std::string why;
  if (!host.created() || !ConfigureBank(host, c.settings, c.blockLength, &why)) {
    state.SkipWithError(("no instance: " + why).c_str());
    return;
  }
  std::mt19937_64 engine(2024);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  for (int32_t p = 0; p < host.InputPinCount(); ++p)
    for (int32_t k = 0; k < host.InputBlockLength(p); ++k) host.Input(p)[k] = uniform(engine);
  host.Start();
  for (auto _ : state) {
    host.Process();
    benchmark::DoNotOptimize(host.Output());
    benchmark::ClobberMemory();
  }
  host.Stop();
  state.SetItemsProcessed(state.iterations());
}

// The fixed cost of one call through the bridge: a slot that does nothing (Reserved13).
void EmptyCalls(benchmark::State& state, const PluginLibrary* library) {
  ReferenceHost host(*library, 1024, 48000);
  if (!host.created()) {
    state.SkipWithError(library->error().c_str());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(host.handle().Call<slot::Reserved13>());
  state.SetItemsProcessed(state.iterations());
}

double Rate(const TableReporter& reporter, const std::string& name) {
  const auto found = reporter.rates.find(name + "/real_time");
  return found == reporter.rates.end() ? std::nan("") : found->second;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  for (const BenchCase& c : kCases) {
    // The bridged blocks are computed in the bridge's process: wall-clock time for both.
    benchmark::RegisterBenchmark((std::string("Native/") + c.name).c_str(), Blocks,
                                 &SubbandMixerLibrary(), c)
        ->UseRealTime();
    benchmark::RegisterBenchmark((std::string("Bridged/") + c.name).c_str(), Blocks, &Bridged(), c)
        ->UseRealTime();
  }
  benchmark::RegisterBenchmark("Bridged/empty_call", EmptyCalls, &Bridged())->UseRealTime();
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\nProcess by slot: the native library against the DLL through the bridge\n");
  std::printf("%-22s %14s %14s %16s %8s\n", "bank", "native us", "bridged us", "overhead us",
              "ratio");
  for (const BenchCase& c : kCases) {
    // Items are blocks: the time per block is the inverse rate.
    const double native = 1e6 / Rate(reporter, std::string("Native/") + c.name);
    const double bridged = 1e6 / Rate(reporter, std::string("Bridged/") + c.name);
    std::printf("%-22s %14.2f %14.2f %16.2f %8.2f\n", c.name, native, bridged, bridged - native,
                bridged / native);
  }
  std::printf("one empty call through the bridge (Reserved13): %.2f us\n",
              1e6 / Rate(reporter, "Bridged/empty_call"));
  std::printf("us: wall-clock microseconds per block of Process; overhead: bridged minus native\n");
  benchmark::Shutdown();
  return 0;
}
