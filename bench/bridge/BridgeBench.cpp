// What the bridge adds to each block: Process by slot on the native library and on the
// Windows DLL through the bridge under Wine, the same bank and the same blocks, and the DLL
// again with the blocks queued ahead, kQueuedBlocks in one round trip (ProcessBlocks), as
// offline callers give them. The table at the end gives the time per block of each, the
// bridge's overhead per block and the ratio to the native library, and the time of one
// call that does nothing, the fixed part of the overhead.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bankhost/Bank.h"
#include "bankhost/SynthesisBank.h"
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

// Blocks queued ahead: kQueuedBlocks consecutive blocks per call, each a block of its own
// (the subbands move on), the time reported per block.
constexpr int32_t kQueuedBlocks = 64;

void QueuedBlocks(benchmark::State& state, const PluginLibrary* library, const BenchCase& c) {
  SynthesisBank bank(*library, c.settings, c.blockLength);
  if (!bank.ready()) {
    state.SkipWithError(("no instance: " + bank.error()).c_str());
    return;
  }
  std::mt19937_64 engine(2024);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  std::vector<std::vector<double>> subbands;
  std::vector<const double*> runs;
  for (int32_t p = 0; p < bank.SubbandCount(); ++p) {
    subbands.emplace_back(static_cast<size_t>(kQueuedBlocks * bank.SubbandLength(p)));
    for (double& v : subbands.back()) v = uniform(engine);
    runs.push_back(subbands.back().data());
  }
  std::vector<double> output(static_cast<size_t>(kQueuedBlocks * c.blockLength));
  for (auto _ : state) {
    bank.ProcessBlocks(kQueuedBlocks, runs.data(), output.data());
    benchmark::DoNotOptimize(output.data());
    benchmark::ClobberMemory();
  }
  if (bank.failed()) state.SkipWithError(library->error().c_str());
  state.SetItemsProcessed(state.iterations() * kQueuedBlocks);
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
    benchmark::RegisterBenchmark((std::string("Queued/") + c.name).c_str(), QueuedBlocks,
                                 &Bridged(), c)
        ->UseRealTime();
  }
  benchmark::RegisterBenchmark("Bridged/empty_call", EmptyCalls, &Bridged())->UseRealTime();
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf(
      "\nProcess by slot: the native library against the DLL through the bridge, block by"
      " block and %d blocks queued ahead per call\n",
      kQueuedBlocks);
  std::printf("%-22s %10s %11s %10s %11s %9s %8s %9s\n", "bank", "native us", "bridged us",
              "queued us", "overhead us", "queued", "ratio", "queued");
  for (const BenchCase& c : kCases) {
    // Items are blocks: the time per block is the inverse rate.
    const double native = 1e6 / Rate(reporter, std::string("Native/") + c.name);
    const double bridged = 1e6 / Rate(reporter, std::string("Bridged/") + c.name);
    const double queued = 1e6 / Rate(reporter, std::string("Queued/") + c.name);
    std::printf("%-22s %10.2f %11.2f %10.2f %11.2f %9.2f %8.2f %9.2f\n", c.name, native, bridged,
                queued, bridged - native, queued - native, bridged / native, queued / native);
  }
  std::printf("one empty call through the bridge (Reserved13): %.2f us\n",
              1e6 / Rate(reporter, "Bridged/empty_call"));
  std::printf(
      "us: wall-clock microseconds per block of Process; overhead: bridged (and queued) minus"
      " native; ratio: to native\n");
  benchmark::Shutdown();
  return 0;
}
