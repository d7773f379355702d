// realtime_probe LIBRARY: runs a plug-in library's Process as a host does, and nothing
// more, so that a sanitizer watching Process judges the library alone: one instance at the
// host's defaults (1024-sample frames at 48000 Hz), started, four blocks of noise on every
// input pin, stopped and destroyed. Exit status 0 when all of that returned; under the
// RealtimeSanitizer a call that may block inside Process ends the program first, with the
// sanitizer's report and its exit status.
#include <cstdio>
#include <cstring>

#include "host/PluginLibrary.h"
#include "host/ReferenceHost.h"
#include "tests/support/Noise.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "realtime_probe: give one plug-in library\n");
    return 2;
  }
  const PluginLibrary library(argv[1]);
  if (!library.loaded()) {
    std::fprintf(stderr, "realtime_probe: %s\n", library.error().c_str());
    return 2;
  }
  ReferenceHost host(library, 1024, 48000);
  if (!host.created()) {
    std::fprintf(stderr, "realtime_probe: %s gave no instance\n", argv[1]);
    return 2;
  }
  host.Start();
  for (uint64_t block = 0; block < 4; ++block) {
    for (int32_t pin = 0; pin < host.InputPinCount(); ++pin) {
      const std::vector<double> noise =
          testsupport::Noise(static_cast<size_t>(host.InputBlockLength(pin)), block * 31 + pin);
      std::memcpy(host.Input(pin), noise.data(), noise.size() * sizeof(double));
    }
    host.Process();
  }
  host.Stop();
  std::printf("realtime_probe: %s processed 4 blocks\n", argv[1]);
  return 0;
}
