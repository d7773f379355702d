/*
 * Decides whether a bank configuration can be split and stored, and loads the two plug-in
 * libraries a command needs. The checks return false and put a reason in *why, while
 * OddStageWarning only returns text. OpenLibrary and StartSplitter both resolve their argument
 * with LibraryPath, so the splitter is looked for beside the very mixer that gets loaded. It can
 * be opened at once, or on a thread whose future TakeSplitter later collects.
 */
#include "tools/Bank.h"

#include <cmath>

#include "tools/Paths.h"
#include "tools/Report.h"

int32_t SubbandFileRate(const BankConfig& o, int32_t p) {
  return static_cast<int32_t>(std::lround(SubbandRate(o, p)));
}

bool CheckBlockLength(const BankConfig& o, std::string* why) {
  *why = BlockLengthProblem(o);
  return why->empty();
}

bool CheckSubbandRates(const BankConfig& o, std::string* why) {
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

std::string OddStageWarning(const BankConfig& o) {
  const int32_t s = o.settings.numStages;
  // With 5 stages, 96 samples leave 96 / 32 = 3 per deepest block, which warns; 192 leave 6, which
  // does not. A length that does not divide evenly has no whole deepest block to judge.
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
    // Without a slash, find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is
    // kept.
    return BesideProgram(beside.substr(beside.find_last_of('/') + 1), KVHOST_PLUGIN_DIR);
  }
  return LibraryPathAsGiven(path);
}

std::unique_ptr<PluginLibrary> OpenLibrary(const std::string& path, std::string* why) {
  auto library = std::make_unique<PluginLibrary>(LibraryPath(path));
  if (!library->loaded()) {
    *why = library->error();
    return nullptr;
  }
  return library;
}

namespace {

std::unique_ptr<PluginLibrary> Loaded(std::unique_ptr<PluginLibrary> splitter, std::string* why) {
  if (!splitter->loaded()) {
    *why = "SubbandSplitter: " + splitter->error();
    return nullptr;
  }
  return splitter;
}

}  // namespace

std::unique_ptr<PluginLibrary> OpenSplitter(const PluginLibrary& mixer, std::string* why) {
  return Loaded(std::make_unique<PluginLibrary>(SplitterBeside(mixer.path())), why);
}

std::future<std::unique_ptr<PluginLibrary>> StartSplitter(const std::string& plugin) {
  // The path is resolved before the thread starts and captured by value, so `plugin` may go away
  // meanwhile. Dropping the future without taking it still waits for the load to end.
  return std::async(std::launch::async, [path = LibraryPath(plugin)] {
    return std::make_unique<PluginLibrary>(SplitterBeside(path));
  });
}

std::unique_ptr<PluginLibrary> TakeSplitter(std::future<std::unique_ptr<PluginLibrary>>& started,
                                            std::string* why) {
  // get() empties the future, so each one can be taken once.
  return Loaded(started.get(), why);
}
