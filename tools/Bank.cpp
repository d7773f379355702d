#include "tools/Bank.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "tools/Paths.h"
#include "tools/Report.h"

double SubbandRate(const BankOptions& o, int32_t p) {
  return static_cast<double>(o.sampleRate) * SubbandBlockLength(o.settings, o.blockLength, p) /
         o.blockLength;
}

int32_t SubbandFileRate(const BankOptions& o, int32_t p) {
  return static_cast<int32_t>(std::lround(SubbandRate(o, p)));
}

void SubbandEdges(const BankOptions& o, int32_t p, double* low, double* high) {
  const double fs = o.sampleRate;
  const int32_t s = o.settings.numStages;
  if (o.settings.treeStructure == 0) {
    const double width = fs / std::ldexp(1.0, s + 1);
    *low = width * p;
    *high = width * (p + 1);
  } else if (p == 0) {
    *low = 0.0;
    *high = fs / std::ldexp(1.0, s + 1);
  } else {
    *low = fs / std::ldexp(1.0, s - p + 2);
    *high = fs / std::ldexp(1.0, s - p + 1);
  }
}

const char* FilterName(int32_t filterType) {
  static const char* const names[] = {"32C", "32D", "32E", "64E"};
  return filterType >= 0 && filterType < 4 ? names[filterType] : "?";
}

std::string DescribeBank(const BankOptions& o) {
  return std::string(o.settings.treeStructure != 0 ? "octave" : "uniform") + " tree, " +
         std::to_string(o.settings.numStages) + (o.settings.numStages == 1 ? " stage" : " stages") +
         ", filter " + FilterName(o.settings.filterType) + ", " +
         (o.settings.inputStructure != 0 ? "all subbands on one pin" : "one pin per subband") +
         ", " + std::to_string(o.blockLength) + "-sample blocks at " +
         std::to_string(o.sampleRate) + " Hz";
}

bool ConfigurePanel(ReferenceHost& panel, const BankOptions& o, int32_t* delay, std::string* why) {
  // Another plug-in of the framework (the analysis half, say) loads as well: name it.
  if (const std::string name = panel.created() ? panel.Name() : ""; name != "SubbandMixer") {
    *why = name.empty() ? "the plug-in gave no instance"
                        : "this library is " + name +
                              ", not SubbandMixer (--plugin names the "
                              "synthesis half)";
    return false;
  }
  if (!ConfigureBank(panel, o.settings, o.blockLength, why)) {
    *why = "the plug-in would not take the configuration (" + DescribeBank(o) + "): " + *why;
    return false;
  }
  *delay = ReportedDelay(panel);
  if (*delay < 0) {
    *why = "the plug-in reports no bank delay: " + panel.ReadText(PROP_INFO);
    return false;
  }
  return true;
}

bool CheckBlockLength(const BankOptions& o, std::string* why) {
  const int32_t unit = 1 << o.settings.numStages;
  if (o.blockLength <= 0 || o.blockLength % unit != 0) {
    *why = "the block length " + std::to_string(o.blockLength) + " is not a multiple of 2^" +
           std::to_string(o.settings.numStages) + " = " + std::to_string(unit) + ", so the " +
           std::to_string(o.settings.numStages) +
           "-stage tree cannot split it into whole subband blocks";
    return false;
  }
  return true;
}

bool CheckSubbandRates(const BankOptions& o, std::string* why) {
  if (o.settings.inputStructure != 0) return true;
  for (int32_t p = 0; p < SubbandCount(o.settings); ++p)
    if (SubbandFileRate(o, p) < 1) {
      *why = "subband " + std::to_string(p) + " would be sampled at " +
             Fixed(SubbandRate(o, p), 3) + " Hz, which a sound file stores as 0 Hz (" +
             std::to_string(o.sampleRate) + " Hz over " + std::to_string(o.settings.numStages) +
             " stages); take fewer stages or the single-pin layout";
      return false;
    }
  return true;
}

std::string OddStageWarning(const BankOptions& o) {
  const int32_t s = o.settings.numStages;
  if (o.blockLength % (1 << s) != 0) return "";
  const int32_t deepest = o.blockLength >> s;
  if (deepest % 2 == 0) return "";
  return "with " + std::to_string(o.blockLength) + "-sample blocks, stage " + std::to_string(s) +
         " of " + std::to_string(s) + " carries " + std::to_string(deepest) +
         " samples per branch per block, an odd number: the high branch's sign restarts at "
         "every block, so the subbands depend on the block length and their content is not in "
         "natural frequency order (a block length that is a multiple of 2^" +
         std::to_string(s + 1) + " avoids this)";
}

std::string LibraryPath(const std::string& path) {
  if (path.empty()) {
    const std::string beside = SubbandMixerLibraryPath();
    return BesideProgram(beside.substr(beside.find_last_of('/') + 1), KVHOST_PLUGIN_DIR);
  }
  // dlopen searches the system's library path for a bare name.
  return path.find('/') == std::string::npos ? "./" + path : path;
}

std::unique_ptr<PluginLibrary> OpenLibrary(const std::string& path, std::string* why) {
  auto library = std::make_unique<PluginLibrary>(LibraryPath(path));
  if (!library->loaded()) {
    *why = library->error();
    return nullptr;
  }
  return library;
}
