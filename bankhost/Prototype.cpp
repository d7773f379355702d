/*
 * Measures a prototype's taps by sending a unit impulse through a one-stage synthesis bank and
 * halving what comes out, with a check that the response really ended.
 */
#include "bankhost/Prototype.h"

#include <algorithm>

#include "bankhost/Bank.h"
#include "host/ReferenceHost.h"

std::vector<double> ProbePrototype(const PluginLibrary& library, int32_t filterType,
                                   std::string* why) {
  const int32_t taps = PrototypeTapCount(filterType);
  // Room for the whole response and as many zeros again, which must stay zeros.
  const int32_t block = 2 * taps;
  // The single block must hold the entire response, as only one is processed: 64 samples for a
  // 32-tap filter, 128 for a 64-tap one.
  ReferenceHost host(library, block, 48000);
  BankSettings settings;
  settings.numStages = 1;
  settings.treeStructure = 1;
  settings.filterType = filterType;
  settings.inputStructure = 0;
  if (!ConfigureBank(host, settings, block, why)) return {};
  host.Start();
  std::fill(host.Input(0), host.Input(0) + host.InputBlockLength(0), 0.0);
  std::fill(host.Input(1), host.Input(1) + host.InputBlockLength(1), 0.0);
  host.Input(0)[0] = 1.0;
  host.Process();
  std::vector<double> h(host.Output(), host.Output() + taps);
  for (double& tap : h) tap *= 0.5;
  // The comparison with zero is exact: for 32 taps, one nonzero value among samples 32 to 63
  // rejects the result.
  const bool tailSilent =
      std::all_of(host.Output() + taps, host.Output() + block, [](double v) { return v == 0.0; });
  host.Stop();
  if (!tailSilent) {
    if (why != nullptr)
      *why = "the impulse response of filter " + std::to_string(filterType) + " is longer than " +
             std::to_string(taps) + " taps";
    return {};
  }
  return h;
}
