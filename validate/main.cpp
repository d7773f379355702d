// kvvalidate: checks a plug-in library of this framework before a host loads it. The library
// is loaded once first, under a short watchdog; then every check runs in a child process of
// its own with a watchdog, so a crash or a hang is reported with the check's name and the
// step it was at, and the other checks still run.
//
//   kvvalidate [--seed N] [--only CHECK] [--skip CHECK=REASON] [--strictness 1..10]
//              [--timeout SECONDS] [--json FILE] [--junit FILE] LIBRARY
//   kvvalidate --list
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <strings.h>

#include <climits>
#endif

#include "host/Slots.h"
#include "validate/Check.h"
#include "validate/ChildProcess.h"
#include "validate/Golden.h"
#include "validate/Report.h"

namespace {

using Clock = std::chrono::steady_clock;

// Exit codes between the child and the parent, and of the program. A child's verdict is
// the line it prints with the run's token; these codes only confirm it.
constexpr int kChildPassed = 0;
constexpr int kChildFailed = 10;
constexpr int kChildSkipped = 11;
constexpr int kUsageError = 1;
// At most this many failures of one check are printed; the count says the rest.
constexpr size_t kShownFailures = 8;
// Loading the library and making its first instance, before any check.
constexpr double kLoadSeconds = 30;
// The hidden arguments that make the program a child: one check, or the first load.
constexpr const char* kRunCheck = "--run-check";
constexpr const char* kProbeLoad = "--probe-load";
constexpr const char* kToken = "--token";
constexpr int kDefaultStrictness = 5;

double DefaultTimeout(int strictness) { return 60.0 + 60.0 * strictness; }

struct Options {
  uint64_t seed = 0;
  bool seedGiven = false;
  std::string only;
  std::map<std::string, std::string> skips;  // check, reason
  int strictness = kDefaultStrictness;
  double timeoutSeconds = 0;  // 0: by strictness
  double budget = 0;          // 0: none
  bool list = false;
  std::string json, junit;
  std::string record, against;  // the golden-file modes
  std::string runGolden;        // in the child: "record" or "against"
  std::string library;
  std::string runCheck;
  bool probeLoad = false;
  std::string token;
};

constexpr const char* kHelp =
    "usage: kvvalidate [options] LIBRARY\n"
    "       kvvalidate --record FILE [--seed N] [--strictness N] LIBRARY\n"
    "       kvvalidate --against FILE LIBRARY\n"
    "       kvvalidate --list\n"
    "Checks a plug-in library of this framework before a host loads it: a native library\n"
    "here, a 32-bit DLL with the Windows build (kvvalidate.exe under Wine). A name without a\n"
    "slash is a file in the current folder. The library is loaded once first (within 30 s);\n"
    "then every check runs in a process of its own with a watchdog.\n"
    "\n"
    "  --strictness N       1 to 10, default 5. What the levels add:\n"
    "                         1-4: processing at 2 rates x 3 block lengths, each value of\n"
    "                              each setting once with the others at their defaults;\n"
    "                              changes, silence, block-lengths and budget likewise\n"
    "                              take each value once\n"
    "                         5-10: processing at 6 rates x 7 block lengths x every\n"
    "                              combination of the settings; changes, silence,\n"
    "                              block-lengths and budget every combination\n"
    "                         each level: random host sequences, 100 operations at 1 growing\n"
    "                              to 100000 at 10 (x2.15 a level), and 4 more junk-answering\n"
    "                              hosts; a check listed with a strictness runs from there\n"
    "  --seed N             seed of the inputs and sequences, 0 or more; default a fresh one,\n"
    "                       printed in the report, so that --seed N repeats the run\n"
    "  --timeout SECONDS    per check, 1 to 86400; default 60 + 60 x strictness (360 at 5)\n"
    "  --only CHECK         run this check alone\n"
    "  --budget X           fail a configuration slower than X times real time at 48 kHz\n"
    "                       (the budget check; without it the speeds are only reported)\n"
    "  --skip CHECK=REASON  leave CHECK out, with REASON in the report (repeatable)\n"
    "  --json FILE          write the report as JSON too\n"
    "  --junit FILE         write the report as JUnit XML too\n"
    "  --record FILE        record the outputs of every setting on seeded inputs in FILE\n"
    "                       (each value once below strictness 5, every combination from 5)\n"
    "  --against FILE       compare with a recording: every sample within 1e-9 of its\n"
    "                       block's recorded peak, or the first that differs is named\n"
    "  --list               the checks, with the strictness they run from\n"
    "  --help               this text\n"
    "Exit status 0 when every check run passed, 1 otherwise.\n";

bool ParseNumber(const char* text, long long low, long long high, long long* value) {
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text, &end, 10);
  if (end == text || *end != 0 || errno != 0 || v < low || v > high) return false;
  *value = v;
  return true;
}

#if !defined(_WIN32)
bool IsDllPath(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  return dot != std::string::npos && dot + 4 == path.size() &&
         strcasecmp(path.c_str() + dot, ".dll") == 0;
}
#endif

// A name without a folder is a file in the current folder, never one on the system's
// library search path; the result is the absolute path (as given when it cannot be made).
std::string ResolveLibrary(const std::string& given) {
#if defined(_WIN32)
  const bool bare = given.find_first_of("/\\:") == std::string::npos;
  const std::string path = bare ? ".\\" + given : given;
  char full[MAX_PATH] = {};
  const DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  return n > 0 && n < sizeof full ? std::string(full) : path;
#else
  const std::string path = given.find('/') == std::string::npos ? "./" + given : given;
  char full[PATH_MAX] = {};
  return realpath(path.c_str(), full) != nullptr ? std::string(full) : path;
#endif
}

// Returns false with the reason in `why`.
bool Parse(int argc, char** argv, Options* o, std::string* why) {
  std::vector<std::string> words;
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
      errno = 0;
      o->seed = std::strtoull(v, &end, 10);
      if (*v < '0' || *v > '9' || end == v || *end != 0 || errno != 0) {
        *why = std::string("--seed takes a whole number from 0 to 18446744073709551615, not ") + v;
        return false;
      }
      o->seedGiven = true;
    } else if (a == "--only") {
      const char* v = value("--only");
      if (v == nullptr) return false;
      o->only = v;
    } else if (a == "--skip") {
      const char* v = value("--skip");
      if (v == nullptr) return false;
      const std::string s = v;
      const size_t equals = s.find('=');
      if (equals == std::string::npos || equals == 0 || equals + 1 == s.size()) {
        *why = "--skip takes CHECK=REASON, not " + s;
        return false;
      }
      const std::string name = s.substr(0, equals);
      if (FindCheck(name) == nullptr) {
        *why = "--skip: no check is named " + name + " (--list shows them)";
        return false;
      }
      o->skips[name] = s.substr(equals + 1);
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
    } else if (a == "--budget") {
      const char* v = value("--budget");
      if (v == nullptr) return false;
      char* end = nullptr;
      const double b = std::strtod(v, &end);
      if (end == v || *end != 0 || !(b > 0) || b > 1e9) {
        *why = std::string("--budget takes a speed in times real time above 0, not ") + v;
        return false;
      }
      o->budget = b;
    } else if (a == "--json" || a == "--junit") {
      const char* v = value(a.c_str());
      if (v == nullptr) return false;
      (a == "--json" ? o->json : o->junit) = v;
    } else if (a == "--record" || a == "--against") {
      const char* v = value(a.c_str());
      if (v == nullptr) return false;
      (a == "--record" ? o->record : o->against) = v;
    } else if (a == "--run-golden") {
      const char* v = value("--run-golden");
      if (v == nullptr) return false;
      o->runGolden = v;
    } else if (a == "--list") {
      o->list = true;
    } else if (a == kRunCheck) {
      const char* v = value(kRunCheck);
      if (v == nullptr) return false;
      o->runCheck = v;
    } else if (a == kProbeLoad) {
      o->probeLoad = true;
    } else if (a == kToken) {
      const char* v = value(kToken);
      if (v == nullptr) return false;
      o->token = v;
    } else if (a == "--help" || a == "-h") {
      std::fputs(kHelp, stdout);
      std::exit(0);
    } else if (!a.empty() && a[0] == '-') {
      *why = "unknown option " + a + " (kvvalidate --help lists the options)";
      return false;
    } else {
      words.push_back(a);
    }
  }
  if (o->list) {
    if (!words.empty()) {
      *why = "--list takes no library and no other word, not " + words.front();
      return false;
    }
    return true;
  }
  if (words.empty()) {
    *why = "no library given: name the plug-in library to validate (kvvalidate --help)";
    return false;
  }
  if (words.size() > 1) {
    *why = "one library at a time, not also " + words[1];
    return false;
  }
  o->library = words.front();
#if !defined(_WIN32)
  // A DLL would run in a bridge process of its own, out of reach of the watches on its heap
  // and its blocks; the Windows build of the validator loads it into its own process.
  if (IsDllPath(o->library)) {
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
  if (!o->record.empty() && !o->against.empty()) {
    *why = "--record and --against are two runs: give one of them";
    return false;
  }
  if ((!o->record.empty() || !o->against.empty()) &&
      (!o->only.empty() || !o->skips.empty() || !o->json.empty() || !o->junit.empty())) {
    *why = std::string(o->record.empty() ? "--against" : "--record") +
           " runs no check: leave out --only, --skip, --json and --junit";
    return false;
  }
  if (!o->json.empty() && o->json == o->junit) {
    *why = "--json and --junit name the same file, " + o->json;
    return false;
  }
  return true;
}

int32_t KV_CDECL AnswerSettings(KVEffect*, int32_t message, int32_t param1, intptr_t) {
  if (message == HOST_GET_SETTING) return param1 == SETTING_FRAME_LENGTH ? 1024 : 48000;
  return 0;
}

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The child's side of the first load: the library, its name and one instance, timed.
int ProbeLoad(const Options& o) {
  EndOnCrash();
  const auto start = Clock::now();
  PluginLibrary library(o.library);
  const double loadSeconds = SecondsSince(start);
  if (!library.loaded()) {
    std::printf("%s error %s\n", o.token.c_str(), library.error().c_str());
    std::fflush(stdout);
    return kChildFailed;
  }
  const std::string name = DefaultsName(library);
  const auto made = Clock::now();
  KVEffect* effect = library.loadEffect()(&AnswerSettings, 0, 0);
  if (effect != nullptr) EffectHandle(effect).Call<slot::DeleteSelf>(DELETE_RELEASE_MEMORY);
  std::printf("%s loaded %.6f %.6f %s %s\n", o.token.c_str(), loadSeconds, SecondsSince(made),
              effect != nullptr ? "instance" : "none", name.c_str());
  std::fflush(stdout);
  return kChildPassed;
}

// The child's side of a check: its failures on standard output, then the verdict line.
int RunOneCheck(const Options& o) {
  EndOnCrash();
  const Check* check = FindCheck(o.runCheck);
  if (check == nullptr) return kUsageError;
  auto verdict = [&](const char* word, int code) {
    std::printf("%s verdict %s\n", o.token.c_str(), word);
    std::fflush(stdout);
    return code;
  };
  PluginLibrary library(o.library);
  if (!library.loaded()) {
    std::printf("%s\n", library.error().c_str());
    return verdict("failed", kChildFailed);
  }
  if (!InScope(check->scope, DefaultsName(library))) {
    std::printf("for %s only, not %s\n", ScopeName(check->scope), DefaultsName(library).c_str());
    return verdict("skipped", kChildSkipped);
  }
  // A library that makes no instance fails every check that needs one, with that reason,
  // instead of each finding out by a call through a null table.
  if (KVEffect* effect = library.loadEffect()(&AnswerSettings, 0, 0); effect == nullptr) {
    std::printf("LoadEffect gave no instance\n");
    return verdict("failed", kChildFailed);
  } else {
    EffectHandle(effect).Call<slot::DeleteSelf>(DELETE_RELEASE_MEMORY);
  }
  CheckContext context{library, o.seed, o.strictness, {}, o.budget, o.token};
  check->run(context);
  for (size_t i = 0; i < context.failures.size() && i < kShownFailures; ++i)
    std::printf("%s\n", context.failures[i].c_str());
  if (context.failures.size() > kShownFailures)
    std::printf("... and %zu more\n", context.failures.size() - kShownFailures);
  return context.failures.empty() ? verdict("passed", kChildPassed)
                                  : verdict("failed", kChildFailed);
}

// The child's side of --record and --against: the result on a token line.
int RunGolden(const Options& o) {
  EndOnCrash();
  PluginLibrary library(o.library);
  std::string summary, why;
  GoldenResult result = GoldenResult::CANNOT;
  if (library.loaded()) {
    CheckContext context{library, o.seed, o.strictness, {}, 0, o.token};
    if (o.runGolden == "record")
      result = RecordGolden(context, o.record, &summary, &why) ? GoldenResult::SAME
                                                               : GoldenResult::CANNOT;
    else
      result = CompareGolden(context, o.against, &summary, &why);
  } else {
    why = library.error();
  }
  const bool done = result == GoldenResult::SAME;
  const char* word = done ? "ok" : result == GoldenResult::DIFFERS ? "differs" : "error";
  std::printf("%s golden %s %s\n", o.token.c_str(), word, done ? summary.c_str() : why.c_str());
  std::fflush(stdout);
  return done ? kChildPassed : kChildFailed;
}

// What a child printed, told apart: the validator's own token lines (steps, the verdict,
// the load's figures) and everything else, which is shown.
struct ChildLines {
  std::vector<std::string> shown;
  std::string lastStep;
  std::string verdict;
  std::vector<std::string> notes;
  std::vector<std::string> tokenLines;  // the rest of the token lines, without the token
};

ChildLines Split(const std::string& output, const std::string& token) {
  ChildLines out;
  size_t start = 0;
  const std::string mark = token + " ";
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    start = end + 1;
    if (line.compare(0, mark.size(), mark) != 0) {
      if (!line.empty()) out.shown.push_back(line);
      continue;
    }
    line.erase(0, mark.size());
    if (line.compare(0, 5, "step ") == 0)
      out.lastStep = line.substr(5);
    else if (line.compare(0, 8, "verdict ") == 0)
      out.verdict = line.substr(8);
    else if (line.compare(0, 5, "note ") == 0)
      out.notes.push_back(line.substr(5));
    else
      out.tokenLines.push_back(line);
  }
  return out;
}

std::string NewToken() {
  std::random_device device;
  char text[40];
  std::snprintf(text, sizeof text, "#kvvalidate-%08x%08x", device(), device());
  return text;
}

std::string VersionResource(const std::string& path) {
#if defined(_WIN32)
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
  if (size == 0) return "";
  std::vector<char> data(size);
  if (!GetFileVersionInfoA(path.c_str(), 0, size, data.data())) return "";
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &length) ||
      fixed == nullptr || length < sizeof *fixed)
    return "";
  return std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
         std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
         std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." +
         std::to_string(LOWORD(fixed->dwFileVersionLS));
#else
  (void)path;  // an ELF library carries no version resource
  return "";
#endif
}

// How a process that gave no verdict ended.
std::string Ending(const ChildOutcome& child) {
  if (child.exited) return "status " + std::to_string(child.exitCode);
  return DescribeCrash(child);
}

// Loads the library once in a child under a short watchdog. On failure returns false with
// the one line to print.
bool FirstLoad(const Options& o, const std::string& self, double timeout, RunReport* report,
               std::string* why) {
  const ChildOutcome child = RunChild(self, {kProbeLoad, kToken, o.token, o.library}, timeout);
  const ChildLines lines = Split(child.output, o.token);
  for (const std::string& line : lines.tokenLines) {
    if (line.compare(0, 6, "error ") == 0) {
      *why = o.library + ": cannot be loaded as a plug-in library (" + line.substr(6) +
             "): give the path of a plug-in library of this framework";
      return false;
    }
    double load = 0, instance = 0;
    char made[16] = {};
    int consumed = 0;
    if (std::sscanf(line.c_str(), "loaded %lf %lf %15s %n", &load, &instance, made, &consumed) >=
        3) {
      report->loadSeconds = load;
      report->firstInstanceSeconds = instance;
      report->plugInName = line.substr(static_cast<size_t>(consumed));
      return true;
    }
  }
  if (child.timedOut)
    *why = o.library + ": loading did not finish within " +
           std::to_string(static_cast<int>(timeout)) +
           " s (the library hangs while it loads or makes its first instance)";
  else
    *why = o.library + ": the process ended while loading the library or making its first " +
           "instance (" + Ending(child) + ")";
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::string why;
  if (!Parse(argc, argv, &o, &why)) {
    std::fprintf(stderr, "kvvalidate: %s\n", why.c_str());
    return kUsageError;
  }
  if (o.probeLoad) return ProbeLoad(o);
  if (!o.runGolden.empty()) return RunGolden(o);
  if (!o.runCheck.empty()) return RunOneCheck(o);
  if (o.list) {
    for (const Check& c : AllChecks())
      std::printf("%-19s from strictness %-2d %s%s%s%s\n", c.name, c.strictness, c.summary,
                  *ScopeName(c.scope) != 0 ? " [" : "", ScopeName(c.scope),
                  *ScopeName(c.scope) != 0 ? " only]" : "");
    return 0;
  }
  const std::string given = o.library;
  o.library = ResolveLibrary(given);
  // A missing file is told at once, before anything runs.
  if (std::FILE* file = std::fopen(o.library.c_str(), "rb")) {
    std::fclose(file);
  } else {
    std::fprintf(stderr,
                 "kvvalidate: %s: cannot read the file (%s): give the path of a plug-in library\n",
                 given.c_str(), std::strerror(errno));
    return kUsageError;
  }
  for (const std::string* out : {&o.json, &o.junit, &o.record})
    if (!out->empty() && ResolveLibrary(*out) == o.library) {
      std::fprintf(stderr, "kvvalidate: %s is the library itself: name another report file\n",
                   out->c_str());
      return kUsageError;
    }
  if (!o.seedGiven) {
    std::random_device device;
    o.seed = (static_cast<uint64_t>(device()) << 32) ^ device() ^
             static_cast<uint64_t>(Clock::now().time_since_epoch().count());
    o.seed %= 1000000000ull;
  }
  const double timeout = o.timeoutSeconds > 0 ? o.timeoutSeconds : DefaultTimeout(o.strictness);
  o.token = NewToken();
  const std::string self = SelfPath();

  RunReport report;
  report.library = o.library;
  report.seed = o.seed;
  report.strictness = o.strictness;
  report.version = VersionResource(o.library);
  if (!FirstLoad(o, self, timeout < kLoadSeconds ? timeout : kLoadSeconds, &report, &why)) {
    std::fprintf(stderr, "kvvalidate: %s\n", why.c_str());
    return kUsageError;
  }
  if (!o.record.empty() || !o.against.empty()) {
    const bool recording = !o.record.empty();
    std::vector<std::string> arguments{"--run-golden",
                                       recording ? "record" : "against",
                                       recording ? "--record" : "--against",
                                       recording ? o.record : o.against,
                                       kToken,
                                       o.token,
                                       "--seed",
                                       std::to_string(o.seed),
                                       "--strictness",
                                       std::to_string(o.strictness),
                                       o.library};
    const ChildOutcome child = RunChild(self, arguments, timeout);
    const ChildLines lines = Split(child.output, o.token);
    std::string result;
    for (const std::string& line : lines.tokenLines)
      if (line.compare(0, 7, "golden ") == 0) result = line.substr(7);
    const std::string during = lines.lastStep.empty() ? "" : ", during: " + lines.lastStep;
    if (result.compare(0, 3, "ok ") == 0) {
      if (recording)
        std::printf("kvvalidate: recorded %s in %s\n", result.substr(3).c_str(), o.record.c_str());
      else
        std::printf("kvvalidate %s against %s: the same, %s\n", o.library.c_str(),
                    o.against.c_str(), result.substr(3).c_str());
      return 0;
    }
    if (result.compare(0, 8, "differs ") == 0) {
      std::printf("kvvalidate %s against %s: differs at %s\n", o.library.c_str(), o.against.c_str(),
                  result.substr(8).c_str());
      return 1;
    }
    if (result.compare(0, 6, "error ") == 0)
      std::fprintf(stderr, "kvvalidate: %s\n", result.substr(6).c_str());
    else if (child.timedOut)
      std::fprintf(stderr, "kvvalidate: %s: no result within %d s%s\n", o.library.c_str(),
                   static_cast<int>(timeout), during.c_str());
    else
      std::fprintf(stderr, "kvvalidate: %s: the process ended (%s)%s\n", o.library.c_str(),
                   Ending(child).c_str(), during.c_str());
    return 1;
  }
  std::printf("kvvalidate %s (%s%s), strictness %d, seed %llu (--seed %llu repeats this run)\n",
              o.library.c_str(), report.plugInName.c_str(),
              report.version.empty() ? "" : (", version " + report.version).c_str(), o.strictness,
              static_cast<unsigned long long>(o.seed), static_cast<unsigned long long>(o.seed));
  std::printf("loaded in %.1f ms, first instance made and destroyed in %.1f ms\n",
              1e3 * report.loadSeconds, 1e3 * report.firstInstanceSeconds);
  std::fflush(stdout);

  for (const Check& c : AllChecks()) {
    if (!o.only.empty() && o.only != c.name) continue;
    CheckResult result;
    result.name = c.name;
    if (auto skip = o.skips.find(c.name); skip != o.skips.end()) {
      result.verdict = "SKIPPED";
      result.note = skip->second;
    } else if (o.only.empty() && c.strictness > o.strictness) {
      result.verdict = "SKIPPED";
      result.note = "runs from strictness " + std::to_string(c.strictness);
    }
    if (!result.verdict.empty()) {
      ++report.skipped;
      std::printf("%-8s %-19s %7.2f s  (%s)\n", "SKIPPED", c.name, 0.0, result.note.c_str());
      report.checks.push_back(result);
      continue;
    }
    std::vector<std::string> arguments{kRunCheck,      c.name,
                                       kToken,         o.token,
                                       "--seed",       std::to_string(o.seed),
                                       "--strictness", std::to_string(o.strictness)};
    if (o.budget > 0) {
      char budget[32];
      std::snprintf(budget, sizeof budget, "%.17g", o.budget);
      arguments.insert(arguments.end(), {"--budget", budget});
    }
    arguments.push_back(o.library);
    const ChildOutcome child = RunChild(self, arguments, timeout);
    const ChildLines lines = Split(child.output, o.token);
    result.seconds = child.seconds;
    result.breaches = lines.shown;
    result.notes = lines.notes;
    const bool endedAsTold =
        child.exited && ((lines.verdict == "passed" && child.exitCode == kChildPassed) ||
                         (lines.verdict == "failed" && child.exitCode == kChildFailed) ||
                         (lines.verdict == "skipped" && child.exitCode == kChildSkipped));
    const std::string during = lines.lastStep.empty() ? "" : ", during: " + lines.lastStep;
    if (child.timedOut) {
      result.verdict = "TIMEOUT";
      result.note =
          "no verdict within " + std::to_string(static_cast<int>(timeout)) + " s" + during;
    } else if (!lines.verdict.empty() && !endedAsTold) {
      result.verdict = "CRASHED";
      result.note =
          "the process ended with " + Ending(child) + " after its verdict, " + lines.verdict;
    } else if (lines.verdict.empty()) {
      result.verdict = "CRASHED";
      result.note = (child.exited ? "the process ended during the check, " + Ending(child)
                                  : DescribeCrash(child)) +
                    during;
    } else if (lines.verdict == "passed") {
      result.verdict = "PASSED";
    } else if (lines.verdict == "skipped") {
      result.verdict = "SKIPPED";
      result.note = lines.shown.empty() ? "" : lines.shown.front();
      result.breaches.clear();
    } else {
      result.verdict = "FAILED";
    }
    if (result.verdict == "PASSED")
      ++report.passed;
    else if (result.verdict == "SKIPPED")
      ++report.skipped;
    else
      ++report.failed;
    std::printf("%-8s %-19s %7.2f s%s\n", result.verdict.c_str(), c.name, result.seconds,
                result.note.empty() ? "" : ("  (" + result.note + ")").c_str());
    for (const std::string& line : result.notes) std::printf("         %s\n", line.c_str());
    for (const std::string& line : result.breaches) std::printf("         %s\n", line.c_str());
    std::fflush(stdout);
    report.checks.push_back(result);
  }
  std::printf("%d passed, %d failed", report.passed, report.failed);
  if (report.skipped > 0) std::printf(", %d skipped", report.skipped);
  std::printf("\n");
  std::fflush(stdout);
  bool written = true;
  if (!o.json.empty() && !WriteWhole(o.json, ToJson(report), &why)) {
    std::fprintf(stderr, "kvvalidate: --json %s\n", why.c_str());
    written = false;
  }
  if (!o.junit.empty() && !WriteWhole(o.junit, ToJunit(report), &why)) {
    std::fprintf(stderr, "kvvalidate: --junit %s\n", why.c_str());
    written = false;
  }
  return report.failed == 0 && written ? 0 : 1;
}
