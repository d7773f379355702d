/*
 * Turns the command line into Options in two steps. ParseOptions lets CLI11 split the words: flags
 * and plain texts go straight into Options, while numbers, skips and the library words wait as
 * text in Given. Judge then converts those, checks their ranges and tests the options against each
 * other, so that these refusals are worded here and not by CLI11. The result is RUN, ANSWER with
 * the text to show in `why`, or REFUSE with the reason in `why`.
 */
#include "validate/Options.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "validate/Check.h"

namespace {

// The ranges and the 1e-9 are typed out here, so a change to the limits in Judge or to
// kGoldenTolerance has to be made in this text too.
constexpr const char* kHelp =
    "usage: kvvalidate [options] LIBRARY\n"
    "       kvvalidate --record FILE [--seed N] [--strictness N] LIBRARY\n"
    "       kvvalidate --against FILE LIBRARY\n"
    "       kvvalidate --list | --version | --help\n"
    "Checks a plug-in library of this framework before a host loads it: a native library,\n"
    "or a 32-bit DLL (natively through kvvalidate.exe beside this program, under Wine). A\n"
    "name without a slash is a file in the current folder. The library is loaded once first\n"
    "(within 30 s); then every check runs in a process of its own with a watchdog.\n"
    "\n"
    "  --strictness N       1 to 10, default 5. What the levels add:\n"
    "                         1-4: processing at 2 rates x 3 block lengths, each value of\n"
    "                              each setting once with the others at their defaults;\n"
    "                              changes, silence, block-lengths, budget and the watches\n"
    "                              likewise take each value once\n"
    "                         5-10: processing at 6 rates x 7 block lengths x every\n"
    "                              combination of the settings; changes, silence,\n"
    "                              block-lengths, budget and the watches every combination\n"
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
    "  --repeat N           run the checks N times, 1 to 1000 (each run its own seed: the\n"
    "                       run's seed plus the run's number from 0)\n"
    "  --randomise          each run's checks in an order drawn from its seed\n"
    "  --json FILE          write the report as JSON too\n"
    "  --junit FILE         write the report as JUnit XML too\n"
    "  --record FILE        record the outputs of every setting on seeded inputs in FILE\n"
    "                       (each value once below strictness 5, every combination from 5)\n"
    "  --against FILE       compare with a recording: every sample within 1e-9 of its\n"
    "                       block's recorded peak, or the first that differs is named\n"
    "  --list               the checks, with the strictness they run from\n"
    "  --version            the program's version\n"
    "  --help               this text\n"
    "Exit status 0 when every check run passed, 1 when one did not (or the library cannot\n"
    "be loaded), 2 when the command line or a report file cannot be used.\n";

// Takes the text only if the number fills it to the end: "5x" stops at the x, an empty text has no
// digits, and a number too large for long long sets errno, which is why errno is cleared first. On
// false, *value is left as it was.
bool ParseWhole(const std::string& text, long long low, long long high, long long* value) {
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != 0 || errno != 0 || v < low || v > high) return false;
  *value = v;
  return true;
}

// The values as given, judged after CLI11 has split the words.
struct Given {
  // Kept as text so that empty can mean not given, in which case Judge leaves the default in
  // Options alone.
  std::string seed, strictness, timeout, budget, repeat;
  std::vector<std::string> skips, words;
};

// Stops at the first refusal, and by then `o` may hold the values judged before it. The numbers
// and skips come before the --list branch, so a bad --seed is refused even beside --list.
bool Judge(const Given& g, Options* o, std::string* why) {
  long long n = 0;
  if (!g.seed.empty()) {
    char* end = nullptr;
    errno = 0;
    o->seed = std::strtoull(g.seed.c_str(), &end, 10);
    // strtoull accepts a minus sign and wraps, so "-1" would become 18446744073709551615; asking
    // for a digit first shuts that out. errno catches a number above the largest.
    if (g.seed[0] < '0' || g.seed[0] > '9' || *end != 0 || errno != 0) {
      *why = "--seed takes a whole number from 0 to 18446744073709551615, not " + g.seed;
      return false;
    }
    // A flag of its own, because 0 is a seed like any other and cannot stand for "not given".
    o->seedGiven = true;
  }
  if (!g.strictness.empty()) {
    if (!ParseWhole(g.strictness, 1, 10, &n)) {
      *why = "--strictness takes 1 to 10, not " + g.strictness;
      return false;
    }
    o->strictness = static_cast<int>(n);
  }
  if (!g.timeout.empty()) {
    if (!ParseWhole(g.timeout, 1, 86400, &n)) {
      *why = "--timeout takes seconds, 1 to 86400, not " + g.timeout;
      return false;
    }
    o->timeoutSeconds = static_cast<double>(n);
  }
  if (!g.repeat.empty()) {
    if (!ParseWhole(g.repeat, 1, 1000, &n)) {
      *why = "--repeat takes a count of runs, 1 to 1000, not " + g.repeat;
      return false;
    }
    o->repeat = static_cast<int>(n);
  }
  if (!g.budget.empty()) {
    char* end = nullptr;
    const double b = std::strtod(g.budget.c_str(), &end);
    // The negated comparison also refuses "nan", which strtod reads as a number; the upper limit
    // refuses "inf" and overflow, so errno is not needed.
    if (end == g.budget.c_str() || *end != 0 || !(b > 0) || b > 1e9) {
      *why = "--budget takes a speed in times real time above 0, not " + g.budget;
      return false;
    }
    o->budget = b;
  }
  for (const std::string& s : g.skips) {
    const size_t equals = s.find('=');
    // The first '=' splits the pair, so the reason may hold others. "=x" has no name and "x=" has
    // no reason; both are refused.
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
  }
  if (o->list) {
    if (!g.words.empty()) {
      *why = "--list takes no library and no other word, not " + g.words.front();
      return false;
    }
    return true;
  }
  if (g.words.empty()) {
    *why = "no library given: name the plug-in library to validate (kvvalidate --help)";
    return false;
  }
  if (g.words.size() > 1) {
    *why = "one library at a time, not also " + g.words[1];
    return false;
  }
  o->library = g.words.front();
#if !defined(_WIN32)
  // A DLL goes to kvvalidate.exe under Wine, whose checks run in the DLL's own process;
  // the golden-file modes have no such path.
  if (IsDllPath(o->library) && (!o->record.empty() || !o->against.empty())) {
    *why = o->library +
           ": a DLL is recorded and compared by kvvalidate.exe under Wine: wine "
           "kvvalidate.exe --record/--against FILE " +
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
  // Two reports not asked for are equal too, both empty, hence the first test.
  if (!o->json.empty() && o->json == o->junit) {
    *why = "--json and --junit name the same file, " + o->json;
    return false;
  }
  return true;
}

}  // namespace

// Goes by the name alone, in either case. "Gain.DLL" has its last dot at 4 and 4 + 4 is its
// length; "a.dll.so" fails, since its last dot is at 5 and its length is 8.
bool IsDllPath(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || dot + 4 != path.size()) return false;
  std::string tail = path.substr(dot);
  for (char& ch : tail) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return tail == ".dll";
}

ParseEnd ParseOptions(int argc, char** argv, Options* o, std::string* why) {
  CLI::App app{"kvvalidate"};
  app.set_help_flag();  // the help text is this program's own
  // An option given twice takes its last value, as a command line edited by appending does.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  bool help = false, version = false;
  Given g;
  // Options are added only after the defaults are set, since CLI11 copies the defaults into an
  // option as it is made.
  app.add_flag("--help,-h", help);
  app.add_flag("--version", version);
  app.add_flag("--list", o->list);
  app.add_option("--seed", g.seed);
  app.add_option("--strictness", g.strictness);
  app.add_option("--timeout", g.timeout);
  app.add_option("--budget", g.budget);
  app.add_option("--only", o->only);
  app.add_option("--repeat", g.repeat);
  app.add_flag("--randomise,--randomize", o->randomise);
  // One value per --skip, or the vector would also swallow the library name after it. TakeAll
  // replaces the TakeLast default so that repeated skips add up.
  app.add_option("--skip", g.skips)
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option("--json", o->json);
  app.add_option("--junit", o->junit);
  app.add_option("--record", o->record);
  app.add_option("--against", o->against);
  // These four fill what the child's side reads: which run to do, and the token that marks its
  // lines.
  app.add_option(kRunGolden, o->runGolden);
  app.add_option(kRunCheck, o->runCheck);
  app.add_flag(kProbeLoad, o->probeLoad);
  app.add_option(kToken, o->token);
  app.add_option("library", g.words);
  app.allow_extras(false);
  try {
    // ArgumentMismatch and ExtrasError derive from ParseError, so their handlers have to come
    // before the general one.
    app.parse(argc, argv);
  } catch (const CLI::ArgumentMismatch& e) {
    // An option given without its value: the option is the first word it names.
    std::string option;
    // The last condition holds for the final word only, so "LIBRARY --seed" names --seed; in other
    // cases the message says "an option". Flags expect no value and are passed over.
    for (int i = 1; i < argc; ++i)
      if (argv[i][0] == '-' && app.get_option_no_throw(argv[i]) != nullptr &&
          app.get_option_no_throw(argv[i])->get_expected_min() > 0 && i + 1 >= argc)
        option = argv[i];
    *why =
        (option.empty() ? std::string("an option") : option) + " needs a value (kvvalidate --help)";
    return ParseEnd::REFUSE;
  } catch (const CLI::ExtrasError&) {
    std::string first;
    for (const std::string& word : app.remaining()) {
      first = word;
      break;
    }
    *why = "unknown option " + first + " (kvvalidate --help lists the options)";
    return ParseEnd::REFUSE;
  } catch (const CLI::ParseError& e) {
    *why = std::string(e.what()) + " (kvvalidate --help)";
    return ParseEnd::REFUSE;
  }
  // Answered before Judge, so neither needs a library. With both given, the help wins.
  if (help || version) {
    *why = help ? kHelp : std::string("kvvalidate ") + KVVALIDATE_VERSION + "\n";
    return ParseEnd::ANSWER;
  }
  return Judge(g, o, why) ? ParseEnd::RUN : ParseEnd::REFUSE;
}
