/*
 * Writes a library's outputs at each checked setting to a text recording, and replays such a
 * recording against a library. Both directions go through RunSetting, which feeds one setting's
 * session blocks seeded by BlockSeed, so the same seed and setting give the same inputs.
 * RecordGolden gathers the text in memory and writes it once at the end. CompareGolden reads line
 * by line: a setting line runs the library, and the block lines below it are judged against that
 * run. It takes the seed from the recording, not from the context.
 */
#include "validate/Golden.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "validate/Report.h"
#include "validate/Settings.h"

namespace {

// Both numbers go into the recording's header and CompareGolden demands them unchanged, so a new
// value here turns older recordings into CANNOT.
constexpr int32_t kBlockLength = 256;
constexpr int kBlocks = 2;
constexpr const char* kMagic = "kvvalidate recording 1";

// The inputs of block `b`: the same for every setting, from the seed.
uint64_t BlockSeed(uint64_t seed, int b) { return seed * 1000 + static_cast<uint64_t>(b) + 1; }

// One setting's run: per block, the output pins (empty when the block was not written).
using Run = std::vector<std::vector<std::vector<double>>>;

// The session lives for this call alone, so what one setting leaves in the instance cannot reach
// the next setting's samples. When no session can be created the run has no blocks at all.
Run RunSetting(const PluginLibrary& library, const std::vector<Setting>& settings,
               const Combination& combination, uint64_t seed) {
  Run run;
  Session session(library, kBlockLength, 48000);
  if (!session.created()) return run;
  session.RegisterProperties();
  Apply(session, settings, combination);
  SetBlockLength(session, kBlockLength);
  session.Start();
  for (int b = 0; b < kBlocks; ++b) {
    ProcessOutcome o = session.Process(BlockSeed(seed, b));
    // A block that wrote nothing still gets an entry, an empty one, so that later blocks keep
    // their index.
    run.push_back(o.writtenSamples > 0 ? std::move(o.outputs) : std::vector<std::vector<double>>{});
  }
  session.Stop();
  return run;
}

// The two vectors run in parallel: the value at index i belongs to the property at index i. Ids 0
// and 3 with values 1 and 0 give "setting 0=1 3=0".
std::string SettingLine(const std::vector<Setting>& settings, const Combination& combination) {
  std::string line = "setting";
  for (size_t i = 0; i < settings.size(); ++i) {
    line += ' ';
    line += std::to_string(settings[i].id);
    line += '=';
    line += std::to_string(combination[i]);
  }
  return line;
}

}  // namespace

bool RecordGolden(CheckContext& c, const std::string& path, std::string* summary,
                  std::string* why) {
  const std::vector<Setting> settings = LearnSettings(c.library);
  const std::vector<Combination> combinations = CheckedCombinations(c, settings);
  std::string text = std::string(kMagic) + "\nplugin " + DefaultsName(c.library) + "\nseed " +
                     std::to_string(c.seed) + "\nblocks " + std::to_string(kBlocks) + " of " +
                     std::to_string(kBlockLength) + " samples\n";
  for (const Combination& combination : combinations) {
    c.Step(Describe(settings, combination) + ": recorded");
    text += SettingLine(settings, combination) + "\n";
    const Run run = RunSetting(c.library, settings, combination, c.seed);
    for (size_t b = 0; b < run.size(); ++b) {
      if (run[b].empty()) {
        text += "block " + std::to_string(b + 1) + " skipped\n";
        continue;
      }
      for (size_t p = 0; p < run[b].size(); ++p) {
        // Blocks count from 1 in the file and pins from 0. The sample count goes before the
        // samples so that CompareGolden can tell a line with some missing.
        text += "block " + std::to_string(b + 1) + " pin " + std::to_string(p) + " " +
                std::to_string(run[b][p].size());
        for (double x : run[b][p]) {
          char number[32];
          // 17 significant digits bring a double back exactly when read. The longest such number
          // has 24 characters, so with the space and the ending null it fits in 32.
          std::snprintf(number, sizeof number, " %.17g", x);
          text += number;
        }
        text += "\n";
      }
    }
  }
  text += "end\n";
  if (!WriteWhole(path, text, why)) return false;
  *summary = std::to_string(combinations.size()) + " settings of " + DefaultsName(c.library) +
             ", " + std::to_string(kBlocks) + " blocks of " + std::to_string(kBlockLength) +
             " samples each, seed " + std::to_string(c.seed);
  return true;
}

GoldenResult CompareGolden(CheckContext& c, const std::string& path, std::string* summary,
                           std::string* why) {
  std::ifstream file(path);
  if (!file) {
    *why = path + ": cannot read the recording";
    return GoldenResult::CANNOT;
  }
  std::string line;
  auto bad = [&](const std::string& what) {
    *why = path + ": " + what + " (not a recording kvvalidate --record wrote?)";
    return GoldenResult::CANNOT;
  };
  if (!std::getline(file, line) || line != kMagic) return bad("no recording header");
  std::string name;
  uint64_t seed = 0;
  int blocks = 0, blockLength = 0;
  // The header lines are read in the fixed order in which RecordGolden writes them. The prefix is
  // 7 characters, so the name is all that follows it, spaces included.
  if (!std::getline(file, line) || line.compare(0, 7, "plugin ") != 0)
    return bad("no plug-in line");
  name = line.substr(7);
  if (!std::getline(file, line) ||
      std::sscanf(line.c_str(), "seed %llu", reinterpret_cast<unsigned long long*>(&seed)) != 1)
    return bad("no seed line");
  if (!std::getline(file, line) ||
      std::sscanf(line.c_str(), "blocks %d of %d samples", &blocks, &blockLength) != 2 ||
      blocks != kBlocks || blockLength != kBlockLength)
    return bad("no block line of this version");
  if (name != DefaultsName(c.library)) {
    *why = path + " records " + name + ", not " + DefaultsName(c.library);
    return GoldenResult::CANNOT;
  }
  const std::vector<Setting> settings = LearnSettings(c.library);
  const Combination defaults = Defaults(settings);

  int compared = 0;
  Combination combination;
  Run run;
  bool inSetting = false;
  while (std::getline(file, line)) {
    if (line == "end") {
      *summary = std::to_string(compared) + " settings of " + name + ", seed " +
                 std::to_string(seed) + ", within " + "1e-9 of each recorded block's peak";
      return GoldenResult::SAME;
    }
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word == "setting") {
      // Each line starts from the defaults again, not from the setting before, so a property the
      // line does not name has its default.
      combination = defaults;
      std::string pair;
      while (words >> pair) {
        int id = 0, value = 0;
        if (std::sscanf(pair.c_str(), "%d=%d", &id, &value) != 2) return bad("a bad setting");
        // The lookup goes by id because the index may have moved: with ids 0, 1 and 4 now, "4=1"
        // sets combination[2].
        size_t i = 0;
        while (i < settings.size() && settings[i].id != id) ++i;
        if (i == settings.size()) {
          *why = path + " sets property " + std::to_string(id) + ", which " + name +
                 " does not offer as a setting";
          return GoldenResult::CANNOT;
        }
        combination[i] = value;
      }
      c.Step(Describe(settings, combination) + ": compared");
      run = RunSetting(c.library, settings, combination, seed);
      inSetting = true;
      ++compared;
      continue;
    }
    if (word != "block" || !inSetting) return bad("a line out of place");
    int b = 0;
    std::string what;
    words >> b >> what;
    const std::string where = Describe(settings, combination) + ", block " + std::to_string(b);
    if (b < 1 || b > kBlocks || static_cast<size_t>(b) > run.size())
      return bad("a block out of range");
    const auto& now = run[static_cast<size_t>(b - 1)];
    if (what == "skipped") {
      if (!now.empty()) {
        *why = where + ": processed now, skipped when recorded";
        return GoldenResult::DIFFERS;
      }
      continue;
    }
    size_t pin = 0, count = 0;
    words >> pin >> count;
    std::vector<double> recorded;
    double x = 0;
    while (words >> x) recorded.push_back(x);
    if (recorded.size() != count) return bad("a block with a wrong count");
    if (now.empty()) {
      *why = where + ": skipped now, processed when recorded";
      return GoldenResult::DIFFERS;
    }
    if (pin >= now.size() || now[pin].size() != count) {
      *why = where + ", output pin " + std::to_string(pin) + ": " +
             (pin >= now.size() ? std::string("no such pin now")
                                : std::to_string(now[pin].size()) + " samples now, " +
                                      std::to_string(count) + " recorded");
      return GoldenResult::DIFFERS;
    }
    double peak = 0;
    for (double r : recorded) peak = std::fmax(peak, std::fabs(r));
    for (size_t i = 0; i < count; ++i) {
      const double d = std::fabs(now[pin][i] - recorded[i]);
      // The margin scales with the recorded peak of this pin: a peak of 0.5 allows 5e-10, and a
      // silent block allows no difference at all. Written as a negated <=, the test also catches a
      // sample that is NaN now, which a plain > would let pass.
      if (!(d <= kGoldenTolerance * peak)) {
        char text[160];
        std::snprintf(text, sizeof text,
                      ", output pin %zu, sample %zu: %.17g now, %.17g recorded (peak %.3g)", pin, i,
                      now[pin][i], recorded[i], peak);
        *why = where + text;
        return GoldenResult::DIFFERS;
      }
    }
  }
  // A recording cut off before its end line is refused even if each block up to there matched.
  return bad("no end line");
}
