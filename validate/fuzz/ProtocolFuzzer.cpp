// libFuzzer over the protocol-sequence decoder: every input is a sequence of host
// operations on a fresh instance of the plug-in library beside the program, judged step by
// step as in kvvalidate's random sequences. A breach aborts with the step that showed it.
#include <cstdio>
#include <cstdlib>

#include "host/PluginLibrary.h"
#include "validate/Sequence.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const PluginLibrary& library =
      PluginLibrary::Shared(PluginLibrary::PathBesideProgram("SubbandMixer"));
  if (!library.loaded()) {
    std::fprintf(stderr, "%s\n", library.error().c_str());
    std::abort();
  }
  static SequenceRunner runner(library);
  runner.Restart();
  BufferBytes bytes(data, size);
  for (int step = 1; !bytes.exhausted(); ++step) {
    const Operation op = Decode(bytes, runner.properties());
    std::string why;
    if (!runner.Apply(op, &why)) {
      std::fprintf(stderr, "step %d (%s): %s\n", step, op.Describe().c_str(), why.c_str());
      std::abort();
    }
  }
  return 0;
}
