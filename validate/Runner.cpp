// The parent's side of a run: the first load under a short watchdog, then every check in a
// child of its own, the report on standard output and in the files asked for.
#include "validate/Runner.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>

#include <climits>
#endif

#include "validate/Check.h"
#include "validate/ChildProcess.h"
#include "validate/Report.h"

namespace {

using Clock = std::chrono::steady_clock;

// Loading the library and making its first instance, before any check.
constexpr double kLoadSeconds = 30;

// One minute more per step: strictness 5 gives 60 + 60 × 5 = 360 s. Used when --timeout gives no
// limit of its own.
double DefaultTimeout(int strictness) { return 60.0 + 60.0 * strictness; }

// A name without a folder is a file in the current folder, never one on the system's
// library search path; the result is the absolute path (as given when it cannot be made).
std::string ResolvePath(const std::string& given) {
#if defined(_WIN32)
  // The colon counts as well, so "C:plug.dll", which names a drive, does not get ".\" put in
  // front.
  const bool bare = given.find_first_of("/\\:") == std::string::npos;
  const std::string path = bare ? ".\\" + given : given;
  char full[MAX_PATH] = {};
  const DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  // The call returns 0 on failure and the size it needs when the buffer is too small, so only a
  // value between the two means `full` holds the path.
  return n > 0 && n < sizeof full ? std::string(full) : path;
#else
  const std::string path = given.find('/') == std::string::npos ? "./" + given : given;
  char full[PATH_MAX] = {};
  // realpath also follows symbolic links, so one existing file gets one spelling however it was
  // given. Validate relies on that when it compares a report's path with the library's as strings.
  if (realpath(path.c_str(), full) != nullptr) return full;
  // A file yet to be written: its folder resolved, its name kept.
  const size_t slash = path.find_last_of('/');
  // `path` holds a slash by now, so `slash` is valid. "out/new.json" gets its folder resolved and
  // "/new.json" put back. For "/new.json" the folder part is empty and realpath fails, but the
  // path is absolute already and is returned as it is.
  if (realpath(path.substr(0, slash).c_str(), full) != nullptr)
    return std::string(full) + path.substr(slash);
  return path;
#endif
}

// What a child printed, told apart: the marked lines (steps, breaches, notes, the verdict,
// the load's figures), and what the plug-in wrote, counted.
struct ChildLines {
  // With the verdict "skipped", the first of these is the reason for the skip.
  std::vector<std::string> breaches;
  // Each step line replaces the one before, so this is what the child was last doing when it hung
  // or died.
  std::string lastStep;
  // Set during the first load; FirstLoad turns it into words when the child gives no result.
  std::string stage;
  // Empty when the child ended or was stopped before it gave one.
  std::string verdict;
  std::vector<std::string> notes;
  std::vector<std::string> others;  // the rest of the marked lines, without the mark
};

// Keeps only the lines that start with the token and a space, and sorts them by their first word.
// The token is drawn anew for each run, so ordinary output of the plug-in is not read as a
// verdict.
ChildLines Split(const std::string& output, const std::string& token) {
  ChildLines out;
  size_t start = 0;
  const std::string mark = token + " ";
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    // A child that dies while writing may leave its last line without a line feed; the line then
    // runs to the end, and `start` moves past it and ends the loop.
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(start, end - start);
    // Windows text output ends lines in "\r\n"; with the "\r" left on, "passed\r" would not equal
    // "passed".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    start = end + 1;
    if (line.compare(0, mark.size(), mark) != 0) continue;
    line.erase(0, mark.size());
    // Gives the word's length when the line starts with it, else 0, so one value is both the test
    // and the offset of the rest: "step process 3" gives 5 and leaves "process 3".
    auto word = [&](const char* w) {
      const size_t n = std::strlen(w);
      return line.compare(0, n, w) == 0 ? n : 0;
    };
    if (size_t n = word("step "))
      out.lastStep = line.substr(n);
    else if (size_t n = word("stage "))
      out.stage = line.substr(n);
    else if (size_t n = word("verdict "))
      out.verdict = line.substr(n);
    else if (size_t n = word("note "))
      out.notes.push_back(line.substr(n));
    else if (size_t n = word("breach "))
      out.breaches.push_back(line.substr(n));
    else
      out.others.push_back(line);
  }
  return out;
}

// What the plug-in wrote to its output during a check, as one note.
std::string OwnOutput(const ChildOutcome& child) {
  std::string out = "the plug-in wrote " + std::to_string(child.otherLines) +
                    " line(s) of its own to standard output or error (not the report's)";
  // The count and the quoted lines come from two separate fields. Two kept lines a and b read: "a"
  // | "b".
  for (size_t i = 0; i < child.firstOtherLines.size(); ++i)
    out += (i == 0 ? ": \"" : " | \"") + child.firstOtherLines[i] + "\"";
  return out;
}

// Twelve fixed characters and sixteen hex digits, 28 in all, fit the buffer. Validate draws one
// token per run and hands it to each child with --token.
std::string NewToken() {
  std::random_device device;
  char text[40];
  std::snprintf(text, sizeof text, "#kvvalidate-%08x%08x", device(), device());
  return text;
}

// Any failure gives an empty string, which the reports treat as having no version.
std::string VersionResource(const std::string& path) {
#if defined(_WIN32)
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
  if (size == 0) return "";
  std::vector<char> data(size);
  if (!GetFileVersionInfoA(path.c_str(), 0, size, data.data())) return "";
  // VerQueryValueA points this into `data` and copies nothing, so `data` must live until the
  // numbers have been read.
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
// the one line to print, which names the stage the child had reached.
bool FirstLoad(const Options& o, const std::string& self, double timeout, RunReport* report,
               std::string* why) {
  // The child is this same program started with a hidden word, so a library that crashes or hangs
  // while loading takes the child down and not the run.
  const ChildOutcome child =
      RunChild(self, {kProbeLoad, kToken, o.token, o.library}, timeout, o.token);
  const ChildLines lines = Split(child.output, o.token);
  for (const std::string& line : lines.others) {
    // A line of another kind leaves both counts untouched. The "loaded" line ends the loop, so
    // "left" is taken into account only when it was printed before it.
    std::sscanf(line.c_str(), "left %d %d", &report->leftThreads, &report->leftChildren);
    if (line.compare(0, 6, "error ") == 0) {
      *why = o.library + ": cannot be loaded as a plug-in library (" + line.substr(6) +
             "): give the path of a plug-in library of this framework";
      return false;
    }
    double load = 0, instance = 0, unload = 0;
    char made[16] = {};
    int consumed = 0;
    // sscanf does not count %n, so four conversions are a full match and `consumed` is where the
    // name starts. In "loaded 0.012 0.003 0.001 x Big Mixer" that is 27, and the name keeps its
    // space. `made` is read only to get past its word.
    if (std::sscanf(line.c_str(), "loaded %lf %lf %lf %15s %n", &load, &instance, &unload, made,
                    &consumed) >= 4) {
      report->loadSeconds = load;
      report->firstInstanceSeconds = instance;
      report->unloadSeconds = unload;
      report->plugInName = line.substr(static_cast<size_t>(consumed));
      return true;
    }
  }
  // Reached when the child gave neither "loaded" nor "error". With no stage line, or an unknown
  // one, the library was still being loaded.
  const char* where = lines.stage == "destroying"  ? "while destroying its first instance"
                      : lines.stage == "making"    ? "while making its first instance"
                      : lines.stage == "unloading" ? "while unloading the library"
                                                   : "while loading the library";
  if (child.timedOut)
    *why = o.library + ": no answer within " + std::to_string(static_cast<int>(timeout)) + " s " +
           where + " (the library hangs there)";
  else
    *why = o.library + ": the process ended " + where + " (" + Ending(child) + ")";
  return false;
}

// Lets a child record or compare the golden file, then turns its "golden" line into a message and
// an exit status. Recording wins if both modes are set.
int RunGoldenFile(const Options& o, const std::string& self, double timeout) {
  const bool recording = !o.record.empty();
  // The child gets the seed the parent settled on, a drawn one included, not only one the user
  // gave.
  std::vector<std::string> arguments{kRunGolden,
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
  const ChildOutcome child = RunChild(self, arguments, timeout, o.token);
  const ChildLines lines = Split(child.output, o.token);
  // The last "golden" line counts. With none this stays empty, and the timeout or ending messages
  // below apply.
  std::string result;
  for (const std::string& line : lines.others)
    if (line.compare(0, 7, "golden ") == 0) result = line.substr(7);
  const std::string during = lines.lastStep.empty() ? "" : ", during: " + lines.lastStep;
  if (result.compare(0, 3, "ok ") == 0) {
    if (recording)
      std::printf("kvvalidate: recorded %s in %s\n", result.substr(3).c_str(), o.record.c_str());
    else
      std::printf("kvvalidate %s against %s: the same, %s\n", o.library.c_str(), o.against.c_str(),
                  result.substr(3).c_str());
    return kExitPassed;
  }
  // A difference is an answer, so it goes to standard output, while errors, hangs and crashes go
  // to standard error. The exit status is the same for all of them.
  if (result.compare(0, 8, "differs ") == 0) {
    std::printf("kvvalidate %s against %s: differs at %s\n", o.library.c_str(), o.against.c_str(),
                result.substr(8).c_str());
    return kExitFailed;
  }
  if (result.compare(0, 6, "error ") == 0)
    std::fprintf(stderr, "kvvalidate: %s\n", result.substr(6).c_str());
  else if (child.timedOut)
    std::fprintf(stderr, "kvvalidate: %s: no result within %d s%s\n", o.library.c_str(),
                 static_cast<int>(timeout), during.c_str());
  else
    std::fprintf(stderr, "kvvalidate: %s: the process ended (%s)%s\n", o.library.c_str(),
                 Ending(child).c_str(), during.c_str());
  return kExitFailed;
}

// A check the run leaves out, with the reason; empty when it runs.
std::string SkipReason(const Options& o, const Check& c) {
  // Looked up before anything else, so --skip also holds for the check that --only names.
  if (auto skip = o.skips.find(c.name); skip != o.skips.end()) return skip->second;
  // Naming a check with --only lifts the strictness bound: one that starts at 8 then runs at
  // strictness 5.
  if (o.only.empty() && c.strictness > o.strictness)
    return "runs from strictness " + std::to_string(c.strictness);
  return "";
}

// Runs one check in its own child and weighs three things: whether it ran out of time, the verdict
// it printed and how its process ended.
CheckResult RunCheck(const Options& o, const std::string& self, const Check& c, double timeout,
                     uint64_t seed) {
  CheckResult result;
  result.name = c.name;
  std::vector<std::string> arguments{kRunCheck,      c.name,
                                     kToken,         o.token,
                                     "--seed",       std::to_string(seed),
                                     "--strictness", std::to_string(o.strictness)};
  if (o.budget > 0) {
    char budget[32];
    // Seventeen significant digits bring a double back exactly, so the child works with the same
    // budget.
    std::snprintf(budget, sizeof budget, "%.17g", o.budget);
    arguments.insert(arguments.end(), {"--budget", budget});
  }
  arguments.push_back(o.library);
  const ChildOutcome child = RunChild(self, arguments, timeout, o.token);
  const ChildLines lines = Split(child.output, o.token);
  // Taken over whatever the ending, so what a child reported before it crashed or hung stays in
  // the report.
  result.seconds = child.seconds;
  result.breaches = lines.breaches;
  result.notes = lines.notes;
  if (child.otherLines > 0) result.notes.push_back(OwnOutput(child));
  // A verdict stands only if the process then exited by itself with the matching status. A child
  // that prints "passed" and crashes while shutting down has not passed, and an unknown verdict
  // word matches nothing.
  const bool endedAsTold =
      child.exited && ((lines.verdict == "passed" && child.exitCode == kChildPassed) ||
                       (lines.verdict == "failed" && child.exitCode == kChildFailed) ||
                       (lines.verdict == "skipped" && child.exitCode == kChildSkipped));
  const std::string during = lines.lastStep.empty() ? "" : ", during: " + lines.lastStep;
  // Tested first: a child stopped at the limit usually has no verdict either and would otherwise
  // be reported as a crash.
  if (child.timedOut) {
    result.verdict = Verdict::TIMEOUT;
    result.note = "no verdict within " + std::to_string(static_cast<int>(timeout)) + " s" + during;
  } else if (!lines.verdict.empty() && !endedAsTold) {
    result.verdict = Verdict::CRASHED;
    result.note =
        "the process ended with " + Ending(child) + " after its verdict, " + lines.verdict;
  } else if (lines.verdict.empty()) {
    // The note tells an exit during the check, such as the plug-in calling exit(), from a crash,
    // and adds the last step if there was one.
    result.verdict = Verdict::CRASHED;
    result.note = (child.exited ? "the process ended during the check, " + Ending(child)
                                : DescribeCrash(child)) +
                  during;
  } else if (lines.verdict == "passed") {
    result.verdict = Verdict::PASSED;
  } else if (lines.verdict == "skipped") {
    result.verdict = Verdict::SKIPPED;
    // The child sends its reason as a breach line. It is moved to the note, so a skipped check
    // shows no breaches.
    result.note = lines.breaches.empty() ? "" : lines.breaches.front();
    result.breaches.clear();
  } else {
    // Only "failed" can arrive here: the tests above have dealt with the other verdicts and with
    // endings that do not match.
    result.verdict = Verdict::FAILED;
  }
  // Processes the plug-in started and left running when the check ended: they were ended
  // with its group, and are a breach of their own.
  if (child.leftProcesses && result.verdict != Verdict::SKIPPED) {
    result.breaches.push_back(
        "the plug-in left processes running when the check ended (ended with the check's "
        "process group)");
    // Only a pass is turned into a failure. CRASHED and TIMEOUT keep their verdict, which says
    // more, and just gain the breach.
    if (result.verdict == Verdict::PASSED) result.verdict = Verdict::FAILED;
  }
  return result;
}

// The first load's figures as a check of their own: reported always, bounded with --budget.
CheckResult LoadTimes(const Options& o, const RunReport& report, const char* name) {
  // Applies to each of the three times separately. --budget merely switches this bound on; its
  // value plays no part here.
  constexpr double kBoundSeconds = 0.1;
  CheckResult result;
  result.name = name;
  result.verdict = Verdict::PASSED;
  char text[160];
  std::snprintf(text, sizeof text,
                "loaded in %.1f ms, first instance made and destroyed in %.1f ms, unloaded in "
                "%.1f ms",
                1e3 * report.loadSeconds, 1e3 * report.firstInstanceSeconds,
                1e3 * report.unloadSeconds);
  result.notes.push_back(text);
  // What the library leaves running once it is gone runs code that is no longer there.
  for (const auto& [count, what] : {std::pair{report.leftThreads, "thread(s)"},
                                    std::pair{report.leftChildren, "child process(es)"}})
    if (count > 0) {
      // Only a surplus counts; a count of zero or below is no breach.
      result.breaches.push_back("after the library was unloaded, " + std::to_string(count) + " " +
                                what + " more than before it was loaded still ran");
      result.verdict = Verdict::FAILED;
    }
  // What was left running is judged above, with or without --budget; only the time bound depends
  // on it.
  if (o.budget <= 0) return result;
  for (const auto& [what, seconds] :
       {std::pair{"loading", report.loadSeconds},
        {"making and destroying the first instance", report.firstInstanceSeconds},
        {"unloading", report.unloadSeconds}})
    if (seconds > kBoundSeconds) {
      // `text` can be reused because the note above holds its own copy. A load of 0.25 s reads
      // "loading took 250 ms, over the 100 ms a host waits (--budget)".
      std::snprintf(text, sizeof text, "%s took %.0f ms, over the %.0f ms a host waits (--budget)",
                    what, 1e3 * seconds, 1e3 * kBoundSeconds);
      result.breaches.push_back(text);
      result.verdict = Verdict::FAILED;
    }
  return result;
}

void Print(const CheckResult& r) {
  // Fixed widths line the columns up. The lines below are indented by nine, the verdict's eight
  // and a space, so they start under the check's name.
  std::printf("%-8s %-19s %7.2f s%s\n", VerdictName(r.verdict), r.name.c_str(), r.seconds,
              r.note.empty() ? "" : ("  (" + r.note + ")").c_str());
  // Under a verdict other than PASSED the notes are what it measured, apart from the
  // breaches, which follow.
  for (const std::string& line : r.notes) std::printf("         %s\n", line.c_str());
  if (!r.notes.empty() && !r.breaches.empty()) std::printf("         breaches:\n");
  for (const std::string& line : r.breaches) std::printf("         %s\n", line.c_str());
  // Into a pipe or file, standard output is buffered; without the flush a result could stay unseen
  // while later checks run for minutes.
  std::fflush(stdout);
}

// Whether `path` can be written: made (and removed) when it does not exist yet. A run that
// cannot write its report is refused before any check, not after an hour of them.
bool Writable(const std::string& path, std::string* why) {
  // Must come before the append below, which creates a missing file; afterwards one could not tell
  // whether the file had been there.
  std::FILE* existing = std::fopen(path.c_str(), "rb");
  if (existing != nullptr) std::fclose(existing);
  // Append mode, because "wb" would empty an earlier report even if this run is refused later.
  std::FILE* file = std::fopen(path.c_str(), "ab");
  if (file == nullptr) {
    *why = std::strerror(errno);
    return false;
  }
  std::fclose(file);
  if (existing == nullptr) std::remove(path.c_str());
  return true;
}

#if !defined(_WIN32)
// An absolute path as Wine's programs see it, on the drive that maps the root.
std::string WinePath(const std::string& path) {
  // Needs an absolute path: "/home/a.dll" becomes "Z:\home\a.dll".
  std::string out = "Z:" + path;
  for (char& ch : out)
    if (ch == '/') ch = '\\';
  return out;
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// A DLL is validated by kvvalidate.exe under Wine, in the DLL's own 32-bit process, where
// the watches reach it: the same options, the paths as Wine sees them, its report and exit
// status passed through as they are.
int ValidateDll(const Options& o, const std::string& self, const std::vector<std::string>& words) {
  // Without a slash, npos + 1 wraps to 0 and the folder is empty, so the candidates are looked for
  // from the current folder.
  const std::string folder = self.substr(0, self.find_last_of('/') + 1);
  const std::string dllFolder = o.library.substr(0, o.library.find_last_of('/') + 1);
  // The first candidate that exists wins, the one beside the DLL before any that goes with this
  // program.
  std::string program;
  for (const std::string& candidate :
       {dllFolder + "kvvalidate.exe", folder + "kvvalidate.exe",
        folder + "../lib/subbandmixer/kvvalidate.exe", folder + "../win32/bin/kvvalidate.exe"})
    if (Exists(candidate)) {
      program = candidate;
      break;
    }
  if (program.empty()) {
    std::fprintf(stderr,
                 "kvvalidate: %s: a DLL is validated by kvvalidate.exe under Wine, and none is "
                 "beside the DLL or this program: install the package's kvvalidate.exe there\n",
                 o.library.c_str());
    return kExitUnusable;
  }
  std::vector<std::string> all{"wine", program};
  all.insert(all.end(), words.begin(), words.end());
  // These pointers lead into the strings of `all`, so `all` must be complete here and stay
  // unchanged until execvp. The null at the end is how execvp finds the end of the list.
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  // execvp replaces the process without flushing, so text still in the buffer would be lost.
  std::fflush(stdout);
  // Does not return on success: Wine takes over this process, and its exit status is what the
  // caller sees. The lines below run only when it could not be started.
  execvp("wine", argv.data());
  std::fprintf(stderr, "kvvalidate: %s: cannot start wine (%s): install Wine to validate a DLL\n",
               o.library.c_str(), std::strerror(errno));
  return kExitUnusable;
}
#endif

}  // namespace

void ListChecks() {
  // An empty scope name leaves out the brackets. The name is dereferenced, so ScopeName must not
  // return null.
  for (const Check& c : AllChecks())
    std::printf("%-19s from strictness %-2d %s%s%s%s\n", c.name, c.strictness, c.summary,
                *ScopeName(c.scope) != 0 ? " [" : "", ScopeName(c.scope),
                *ScopeName(c.scope) != 0 ? " only]" : "");
}

// Goes from cheap to costly: the paths, the hand-over of a DLL to Wine, the first load, then the
// golden file or the checks. The options come by value, so the resolved paths, seed and token
// stored in them stay in here. Input or report files that cannot be used give kExitUnusable; a
// failed load or check gives kExitFailed.
int Validate(Options o) {
  // Kept so that the message names the file as the user typed it.
  const std::string given = o.library;
  o.library = ResolvePath(given);
  // A missing file is told at once, before anything runs.
  if (std::FILE* file = std::fopen(o.library.c_str(), "rb")) {
    std::fclose(file);
  } else {
    std::fprintf(stderr,
                 "kvvalidate: %s: cannot read the file (%s): give the path of a plug-in library\n",
                 given.c_str(), std::strerror(errno));
    return kExitUnusable;
  }
  for (const auto& [option, out] : {std::pair<const char*, std::string*>{"--json", &o.json},
                                    {"--junit", &o.junit},
                                    {"--record", &o.record}}) {
    if (out->empty()) continue;
    *out = ResolvePath(*out);
    std::string why;
    // Writing the report would replace the plug-in. Both paths are resolved by now, so "plug.so"
    // and "./plug.so" are seen as the same file.
    if (*out == o.library) {
      std::fprintf(stderr, "kvvalidate: %s %s is the library itself: name another report file\n",
                   option, out->c_str());
      return kExitUnusable;
    }
    if (!Writable(*out, &why)) {
      std::fprintf(stderr,
                   "kvvalidate: %s %s: cannot be written (%s): name a file in a folder "
                   "you can write\n",
                   option, out->c_str(), why.c_str());
      return kExitUnusable;
    }
  }
#if !defined(_WIN32)
  // Comes after the loop above because WinePath needs the absolute paths made there.
  if (IsDllPath(o.library)) {
    std::vector<std::string> words;
    // Passed on only when the user gave one; otherwise the Windows program draws its own seed and
    // prints it.
    if (o.seedGiven) words.insert(words.end(), {"--seed", std::to_string(o.seed)});
    words.insert(words.end(), {"--strictness", std::to_string(o.strictness)});
    // Left out when not given, so that the other program works out its limit from the strictness.
    if (o.timeoutSeconds > 0)
      words.insert(words.end(), {"--timeout", std::to_string(static_cast<int>(o.timeoutSeconds))});
    if (o.budget > 0) {
      char budget[32];
      std::snprintf(budget, sizeof budget, "%.17g", o.budget);
      words.insert(words.end(), {"--budget", budget});
    }
    if (!o.only.empty()) words.insert(words.end(), {"--only", o.only});
    if (o.repeat > 1) words.insert(words.end(), {"--repeat", std::to_string(o.repeat)});
    if (o.randomise) words.push_back("--randomise");
    for (const auto& [name, reason] : o.skips)
      words.insert(words.end(), {"--skip", name + "=" + reason});
    if (!o.json.empty()) words.insert(words.end(), {"--json", WinePath(o.json)});
    if (!o.junit.empty()) words.insert(words.end(), {"--junit", WinePath(o.junit)});
    words.push_back(WinePath(o.library));
    return ValidateDll(o, SelfPath(), words);
  }
#endif
  if (!o.seedGiven) {
    std::random_device device;
    // The clock is mixed in because some platforms' random_device may give the same numbers each
    // time.
    o.seed = (static_cast<uint64_t>(device()) << 32) ^ device() ^
             static_cast<uint64_t>(Clock::now().time_since_epoch().count());
    // Keeps a drawn seed to nine digits at most, short enough to type after --seed. A seed the
    // user gave is not reduced.
    o.seed %= 1000000000ull;
  }
  const double timeout = o.timeoutSeconds > 0 ? o.timeoutSeconds : DefaultTimeout(o.strictness);
  // Must be drawn before the first child starts, since FirstLoad already sorts its output by it.
  o.token = NewToken();
  const std::string self = SelfPath();

  RunReport report;
  report.library = o.library;
  report.seed = o.seed;
  report.strictness = o.strictness;
  report.version = VersionResource(o.library);
  std::string why;
  // The smaller limit wins: --timeout 10 gives the load 10 s, the default 360 s gives it 30.
  if (!FirstLoad(o, self, timeout < kLoadSeconds ? timeout : kLoadSeconds, &report, &why)) {
    std::fprintf(stderr, "kvvalidate: %s\n", why.c_str());
    return kExitFailed;
  }
  // The golden modes end here: they print no heading, run no checks and write no report file.
  if (!o.record.empty() || !o.against.empty()) return RunGoldenFile(o, self, timeout);
  std::printf("kvvalidate %s (%s%s), strictness %d, seed %llu (--seed %llu repeats this run)\n",
              o.library.c_str(), report.plugInName.c_str(),
              report.version.empty() ? "" : (", version " + report.version).c_str(), o.strictness,
              static_cast<unsigned long long>(o.seed), static_cast<unsigned long long>(o.seed));
  std::printf(
      "loaded in %.1f ms, first instance made and destroyed in %.1f ms, unloaded in %.1f ms\n",
      1e3 * report.loadSeconds, 1e3 * report.firstInstanceSeconds, 1e3 * report.unloadSeconds);
  std::fflush(stdout);

  // Set by the first hang of a check that calls Process: the reason the later ones are not
  // run, where each would wait out its whole time limit on the same hang.
  std::string hung;
  for (int run = 0; run < o.repeat; ++run) {
    // With seed 41 and three runs the seeds are 41, 42 and 43, so the third run can be repeated
    // alone with --seed 43.
    const uint64_t seed = o.seed + static_cast<uint64_t>(run);
    std::vector<const Check*> order;
    // Pointers are shuffled instead of checks, so AllChecks must return a list that outlives the
    // loop.
    for (const Check& c : AllChecks()) order.push_back(&c);
    if (o.randomise) {
      // Seeded from the run's own seed, so the same seed with --randomise gives the same order
      // again.
      std::mt19937_64 draw(seed);
      std::shuffle(order.begin(), order.end(), draw);
    }
    if (o.repeat > 1 || o.randomise)
      std::printf("run %d of %d, seed %llu%s\n", run + 1, o.repeat,
                  static_cast<unsigned long long>(seed),
                  o.randomise ? ", the checks in an order drawn from it" : "");
    for (const Check* c : order) {
      // A check that --only leaves out is neither printed nor counted, unlike a skipped one.
      if (!o.only.empty() && o.only != c->name) continue;
      CheckResult result;
      std::string skip = SkipReason(o, *c);
      // A reason from --skip or the strictness comes first. `hung` outlives the single run, so
      // after one hang such checks are left out of the later runs too.
      if (skip.empty() && c->callsProcess && !hung.empty()) skip = hung;
      if (!skip.empty()) {
        result.name = c->name;
        result.verdict = Verdict::SKIPPED;
        result.note = skip;
      } else if (c->run == nullptr) {
        // A check without a function starts no child: it reports the figures of the one first
        // load, the same in each run.
        result = LoadTimes(o, report, c->name);
      } else {
        result = RunCheck(o, self, *c, timeout, seed);
        // Checks that call Process are skipped once `hung` is set, so this happens once and the
        // note names the first hang.
        if (result.verdict == Verdict::TIMEOUT && c->callsProcess)
          hung = "not run: the plug-in hung in " + result.name + " (" + result.note + ")";
      }
      // CRASHED and TIMEOUT count as failed; the report files and the exit status rest on these
      // three counts.
      if (result.verdict == Verdict::PASSED)
        ++report.passed;
      else if (result.verdict == Verdict::SKIPPED)
        ++report.skipped;
      else
        ++report.failed;
      Print(result);
      report.checks.push_back(result);
    }
  }
  std::printf("%d passed, %d failed", report.passed, report.failed);
  if (report.skipped > 0) std::printf(", %d skipped", report.skipped);
  std::printf("\n");
  std::fflush(stdout);
  // Noted instead of returning at once, so that a failed JSON file does not keep the JUnit file
  // from being written.
  bool written = true;
  if (!o.json.empty() && !WriteWhole(o.json, ToJson(report), &why)) {
    std::fprintf(stderr, "kvvalidate: --json %s\n", why.c_str());
    written = false;
  }
  if (!o.junit.empty() && !WriteWhole(o.junit, ToJunit(report), &why)) {
    std::fprintf(stderr, "kvvalidate: --junit %s\n", why.c_str());
    written = false;
  }
  // Outranks the checks' result: even if all passed, a report that was asked for and not written
  // gives kExitUnusable.
  if (!written) return kExitUnusable;
  return report.failed == 0 ? kExitPassed : kExitFailed;
}
