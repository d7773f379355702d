// kvvalidate: checks a plug-in library of this framework before a host loads it. Every
// check runs in a child process of its own with a watchdog, so a crash or a hang is
// reported with the check's name and the other checks still run.
//
//   kvvalidate [--seed N] [--only CHECK] [--strictness 1..10] [--timeout SECONDS] [--list]
//              LIBRARY
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <strings.h>
#endif

#include "validate/Check.h"
#include "validate/ChildProcess.h"

namespace {

// Exit codes between the child and the parent, and of the program.
constexpr int kChildPassed = 0;
constexpr int kChildFailed = 10;
constexpr int kChildSkipped = 11;
constexpr int kUsageError = 1;
// At most this many failures of one check are printed; the count says the rest.
constexpr size_t kShownFailures = 8;
// The hidden argument that makes the program run one check as a child.
constexpr const char* kRunCheck = "--run-check";

struct Options {
  uint64_t seed = 0;
  bool seedGiven = false;
  std::string only;
  int strictness = 5;
  double timeoutSeconds = 0;  // 0: by strictness
  bool list = false;
  std::string library;
  std::string runCheck;
};

constexpr const char* kUsage =
    "usage: kvvalidate [--seed N] [--only CHECK] [--strictness 1..10] [--timeout SECONDS]\n"
    "                  [--list] LIBRARY\n";

bool ParseNumber(const char* text, long long low, long long high, long long* value) {
  char* end = nullptr;
  const long long v = std::strtoll(text, &end, 10);
  if (end == text || *end != 0 || v < low || v > high) return false;
  *value = v;
  return true;
}

// Returns false with the reason in `why`.
bool Parse(int argc, char** argv, Options* o, std::string* why) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) {
        *why = std::string(name) + " needs a value";
        return nullptr;
      }
      return argv[++i];
    };
    long long n = 0;
    if (a == "--seed") {
      const char* v = value("--seed");
      if (v == nullptr) return false;
      char* end = nullptr;
      o->seed = std::strtoull(v, &end, 10);
      if (end == v || *end != 0) {
        *why = std::string("--seed takes a number, not ") + v;
        return false;
      }
      o->seedGiven = true;
    } else if (a == "--only") {
      const char* v = value("--only");
      if (v == nullptr) return false;
      o->only = v;
    } else if (a == "--strictness") {
      const char* v = value("--strictness");
      if (v == nullptr) return false;
      if (!ParseNumber(v, 1, 10, &n)) {
        *why = std::string("--strictness takes 1 to 10, not ") + v;
        return false;
      }
      o->strictness = static_cast<int>(n);
    } else if (a == "--timeout") {
      const char* v = value("--timeout");
      if (v == nullptr) return false;
      if (!ParseNumber(v, 1, 86400, &n)) {
        *why = std::string("--timeout takes seconds, 1 to 86400, not ") + v;
        return false;
      }
      o->timeoutSeconds = static_cast<double>(n);
    } else if (a == "--list") {
      o->list = true;
    } else if (a == kRunCheck) {
      const char* v = value(kRunCheck);
      if (v == nullptr) return false;
      o->runCheck = v;
    } else if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (!a.empty() && a[0] == '-') {
      *why = "unknown option " + a + " (kvvalidate --help lists the options)";
      return false;
    } else if (o->library.empty()) {
      o->library = a;
    } else {
      *why = "one library at a time, not also " + a;
      return false;
    }
  }
  if (!o->list && o->library.empty()) {
    *why = "no library given: name the plug-in library to validate (kvvalidate --help)";
    return false;
  }
#if !defined(_WIN32)
  // A DLL would run in a bridge process of its own, out of reach of the watches on its heap
  // and its blocks; the Windows build of the validator loads it into its own process.
  const size_t dot = o->library.find_last_of('.');
  if (dot != std::string::npos && dot + 4 == o->library.size() &&
      strcasecmp(o->library.c_str() + dot, ".dll") == 0) {
    *why = o->library +
           ": a Windows DLL is validated by kvvalidate.exe under Wine: wine kvvalidate.exe " +
           o->library;
    return false;
  }
#endif
  if (!o->only.empty() && FindCheck(o->only) == nullptr) {
    *why = "no check is named " + o->only + " (--list shows them)";
    return false;
  }
  return true;
}

// The child's side: one check, its failures on standard output, the verdict as exit code.
int RunOneCheck(const Options& o) {
  EndOnCrash();
  const Check* check = FindCheck(o.runCheck);
  if (check == nullptr) return kUsageError;
  PluginLibrary library(o.library);
  if (!library.loaded()) {
    std::printf("%s\n", library.error().c_str());
    return kChildFailed;
  }
  if (check->scope == CheckScope::SUBBAND_MIXER) {
    char name[13] = {};
    int32_t value = 0;
    int32_t record[8] = {};
    library.defProps()(name, &value, record);
    if (std::string(name, strnlen(name, 12)) != "SubbandMixer") {
      std::printf("for SubbandMixer only, not %s\n", std::string(name, strnlen(name, 12)).c_str());
      return kChildSkipped;
    }
  }
  CheckContext context{library, o.seed, o.strictness, {}};
  check->run(context);
  for (size_t i = 0; i < context.failures.size() && i < kShownFailures; ++i)
    std::printf("%s\n", context.failures[i].c_str());
  if (context.failures.size() > kShownFailures)
    std::printf("... and %zu more\n", context.failures.size() - kShownFailures);
  std::fflush(stdout);
  return context.failures.empty() ? kChildPassed : kChildFailed;
}

void PrintIndented(const std::string& text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) std::printf("         %s\n", text.substr(start, end - start).c_str());
    start = end + 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::string why;
  if (!Parse(argc, argv, &o, &why)) {
    std::fprintf(stderr, "kvvalidate: %s\n", why.c_str());
    return kUsageError;
  }
  if (!o.runCheck.empty()) return RunOneCheck(o);
  if (o.list) {
    for (const Check& c : AllChecks())
      std::printf("%-16s %s%s\n", c.name, c.summary,
                  c.scope == CheckScope::SUBBAND_MIXER ? " [SubbandMixer only]" : "");
    return 0;
  }
  // Loading happens in the children, where a crash cannot stop the run; a missing file is
  // told at once instead of by every check.
  if (std::FILE* file = std::fopen(o.library.c_str(), "rb")) {
    std::fclose(file);
  } else {
    std::fprintf(stderr,
                 "kvvalidate: %s: cannot read the file (%s): give the path of a plug-in library\n",
                 o.library.c_str(), std::strerror(errno));
    return kUsageError;
  }
  if (!o.seedGiven) {
    std::random_device device;
    o.seed = (static_cast<uint64_t>(device()) << 32) ^ device() ^
             static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    o.seed %= 1000000000ull;
  }
  const double timeout = o.timeoutSeconds > 0 ? o.timeoutSeconds : 60.0 + 60.0 * o.strictness;
  std::printf("kvvalidate %s, strictness %d, seed %llu (--seed %llu repeats this run)\n",
              o.library.c_str(), o.strictness, static_cast<unsigned long long>(o.seed),
              static_cast<unsigned long long>(o.seed));
  std::fflush(stdout);

  const std::string self = SelfPath();
  int passed = 0, failed = 0;
  for (const Check& c : AllChecks()) {
    if (!o.only.empty() && o.only != c.name) continue;
    const ChildOutcome child = RunChild(self,
                                        {kRunCheck, c.name, "--seed", std::to_string(o.seed),
                                         "--strictness", std::to_string(o.strictness), o.library},
                                        timeout);
    const char* verdict;
    std::string note;
    if (child.timedOut) {
      verdict = "TIMEOUT";
      note = "  (no verdict within " + std::to_string(static_cast<int>(timeout)) + " s)";
      ++failed;
    } else if (child.exited && child.exitCode == kChildPassed) {
      verdict = "PASSED";
      ++passed;
    } else if (child.exited && child.exitCode == kChildFailed) {
      verdict = "FAILED";
      ++failed;
    } else if (child.exited && child.exitCode == kChildSkipped) {
      verdict = "SKIPPED";
    } else {
      verdict = "CRASHED";
      note = "  (" + DescribeCrash(child) + ")";
      ++failed;
    }
    std::printf("%-8s %-16s %7.2f s%s\n", verdict, c.name, child.seconds, note.c_str());
    PrintIndented(child.output);
    std::fflush(stdout);
  }
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
