/*
 * Registers the command-line options that several commands share and checks their values as they
 * are parsed. Each option's callback writes straight into the caller's struct, or into
 * process-wide report settings, and a bad value leaves through Refuse as an exception. Checks that
 * need more than one option, such as block length against stages or gains against the number of
 * subbands, are left until parsing is over. ResolveDither is likewise called afterwards, once the
 * file format is known.
 */
#include "tools/Options.h"

#include <cerrno>
#include <cstdlib>
#include <random>

#include "tools/Report.h"

// Throws and does not return, so the callers below go on without an else or a return after it.
void Refuse(const std::string& option, const std::string& text, const std::string& expected) {
  throw CLI::ValidationError(option + " takes " + expected + ", not '" + text + "'");
}

// Parses the whole text as decimal and accepts low and high themselves. Most callers narrow the
// result to int32_t, so the high they pass must fit that type.
int64_t WholeNumber(const std::string& option, const std::string& text, int64_t low, int64_t high,
                    const std::string& expected) {
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  // strtoll clamps a number that is too large to the largest 64-bit value. For --seed that value
  // lies within the range, so only errno shows that 9223372036854775808 did not fit.
  if (text.empty() || *end != '\0' || errno != 0 || v < low || v > high)
    Refuse(option, text, expected);
  return v;
}

// The callbacks refer to *o and run after this function has returned, so the struct must stay in
// place until parsing is done. A given flag is set only after its value has passed.
void AddBankOptions(CLI::App* command, CommonOptions* o, Defaults defaults, Side side) {
  BankSettings& s = o->bank.settings;
  GivenOptions& given = o->given;
  // Builds help text only: "4" becomes " (default 4)", or the longer form for files. The defaults
  // that really apply are the values *o already holds, so a change there needs one here.
  auto shown = [defaults](const std::string& value) {
    return defaults == Defaults::kFromFiles
               ? " (default: what the files record, else " + value + ")"
               : " (default " + value + ")";
  };
  const bool analysis = side == Side::kAnalysis;
  command
      ->add_option_function<std::string>(
          "-s,--stages",
          [&s, &given](const std::string& v) {
            s.numStages =
                static_cast<int32_t>(WholeNumber("--stages", v, 1, MAX_STAGES, STAGES_VALUES));
            given.stages = true;
          },
          std::string(analysis              ? "analysis"
                      : side == Side::kBoth ? "bank"
                                            : "synthesis") +
              " stages, 1 to 8" + shown("4"))
      ->type_name("S");
  command
      ->add_option_function<std::string>(
          "-t,--tree",
          [&s, &given](const std::string& v) {
            if (v != "octave" && v != "uniform") Refuse("--tree", v, TREE_VALUES);
            // 1 is octave and 0 is uniform. With 4 stages that means 5 subbands or 16.
            s.treeStructure = v == "octave" ? 1 : 0;
            given.tree = true;
          },
          "tree shape: octave (S+1 subbands of halving width) or uniform (2^S equal)" +
              shown("octave"))
      ->type_name("octave|uniform");
  command
      ->add_option_function<std::string>(
          "-f,--filter",
          [&s, &given](const std::string& v) {
            s.filterType = FilterFromName(v);
            // The negative answer for an unknown name is already in the settings when Refuse
            // throws, so they must not be used after a failed parse.
            if (s.filterType < 0) Refuse("--filter", v, FILTER_VALUES);
            given.filter = true;
          },
          "prototype: 32C, 32D, 32E (32 taps) or 64E (64 taps), or 0 to 3" + shown("32C"))
      ->type_name("32C|32D|32E|64E");
  command
      ->add_option_function<std::string>(
          "-l,--layout",
          [&s, &given](const std::string& v) {
            if (v != "parallel" && v != "serial") Refuse("--layout", v, LAYOUT_VALUES);
            // 0 is parallel and 1 is serial; info tests for 0 before it prints an edge pair for
            // each pin.
            s.inputStructure = v == "serial" ? 1 : 0;
            given.layout = true;
          },
          std::string(analysis ? "subband files: parallel (one file per subband) or serial (all "
                                 "subbands in one file)"
                               : "input layout: parallel (one pin and file per subband) or "
                                 "serial (all on one)") +
              shown("parallel"))
      ->type_name("parallel|serial");
  command
      ->add_option_function<std::string>(
          "-b,--block",
          [o](const std::string& v) {
            // Only the range is checked here, because --stages may still follow on the command
            // line. A length of 1000 with 4 stages passes, though 1000 / 16 is not whole;
            // CheckBlockLength looks at the pair later.
            o->bank.blockLength =
                static_cast<int32_t>(WholeNumber("--block", v, 1, MAX_BLOCK_LENGTH, BLOCK_VALUES));
            o->given.block = true;
          },
          std::string(analysis ? "full-band samples per block on the input pin"
                               : "samples per block on the output pin") +
              "; a multiple of 2^stages" + shown("1024"))
      ->type_name("M");
  command
      ->add_option_function<std::string>(
          "-r,--rate",
          [o](const std::string& v) {
            o->bank.sampleRate =
                static_cast<int32_t>(WholeNumber("--rate", v, 1, KVHOST_MAX_RATE, RATE_VALUES));
            // Without this flag a default rate would look like a request: OpenFullBand compares
            // the recording's rate with the configured one only when it is set.
            o->given.rate = true;
          },
          defaults == Defaults::kFromInput
              ? std::string("the input's rate in Hz, if you want it checked (analyze always "
                            "takes the file's own)")
              : "full-band sampling rate in Hz" +
                    (defaults == Defaults::kFromFiles
                         ? std::string(" (default: what the files record, else the one rate "
                                       "that the subband files' whole-Hz rates admit)")
                         : shown("48000")))
      ->type_name("HZ");
  // Stored as typed, with no check during parsing; the library is looked for when the command
  // opens it.
  command
      ->add_option("--plugin", o->plugin,
                   "the plug-in library (default: the one beside kvhost, or where "
                   "cmake --install puts it); a name without a slash is in this folder; a "
                   ".dll runs under Wine through the bridge")
      ->type_name("PATH");
}

// These options take no struct: their callbacks change the report settings of the whole process
// while the line is parsed, so they are in force before the command runs.
void AddRunOptions(CLI::App* command) {
  command->add_flag_callback(
      "-q,--quiet", [] { SetQuiet(true); }, "print errors only");
  command
      ->add_option_function<std::string>(
          "--progress",
          [](const std::string& v) {
            if (v != "auto" && v != "json" && v != "none")
              Refuse("--progress", v, "auto, json or none");
            // The test above has left only three words, so the last branch stands for auto.
            SetProgressStyle(v == "json"   ? ProgressStyle::kJson
                             : v == "none" ? ProgressStyle::kNone
                                           : ProgressStyle::kTerminal);
          },
          "auto (a line on a terminal), json (one line of JSON per update on standard "
          "error, for scripts) or none")
      ->type_name("auto|json|none");
}

// *jobs is written only when the option is given, so the caller must set it to 1 beforehand for
// the help text to be true.
void AddJobsOption(CLI::App* command, int32_t* jobs) {
  command
      ->add_option_function<std::string>(
          "-j,--jobs",
          [jobs](const std::string& v) {
            *jobs = static_cast<int32_t>(
                WholeNumber("--jobs", v, 1, 256, "a number of workers from 1 to 256"));
          },
          "files at once, each on its own worker (default 1)")
      ->type_name("N");
}

void AddGainOptions(CLI::App* command, GainOptions* o, GainUse use) {
  // The use changes the help alone. Either way the texts are collected unparsed, since the number
  // of subbands depends on --stages and --tree, which may come later; ResolveGains reads them once
  // it is known.
  const bool rebuild = use == GainUse::kRebuild;
  command
      ->add_option(
          "--gain", o->gains,
          rebuild
              ? "BANDS=DB, BANDS=DBdB or BANDS=mute, where BANDS is a subband, a range (0-3) or "
                "all; scales those subbands before the plug-in; repeatable, one value each. The "
                "bank cancels its aliasing only while neighbouring bands keep their levels: near "
                "an edge a gain also lets an alias through (a 1300 Hz tone at 44.1 kHz, octave "
                "tree, 4 stages, edge 1378.125 Hz: --gain 1=mute leaves an alias at 1456 Hz 5.3 "
                "dB under the tone, --gain 0=mute one 5.3 dB over what is left of it); kvhost "
                "response --gain shows the edited bank"
              : "BANDS=DB or BANDS=mute, as synth takes it: the response of the edited bank, its "
                "aliasing included, as the user will hear it; repeatable")
      ->allow_extra_args(false)  // one value each: the files after it stay files
      ->type_name("BANDS=DB");
  command
      ->add_option("--solo", o->solos,
                   rebuild ? "BANDS: hear only these subbands (a subband or a range), the others "
                             "muted; repeatable"
                           : "BANDS: the response with only these subbands kept; repeatable")
      ->allow_extra_args(false)
      ->type_name("BANDS");
}

void AddDitherOptions(CLI::App* command, DitherOptions* o) {
  command
      ->add_option_function<std::string>(
          "--dither",
          [o](const std::string& v) {
            // The initial mode, auto, is not accepted as a value: it is what remains when the
            // option is left out.
            if (v != "none" && v != "tpdf") Refuse("--dither", v, "none or tpdf");
            o->mode = v;
          },
          "none or tpdf: triangular dither of ±1 code before rounding (default: tpdf for "
          "integer formats of 16 bits or fewer, none otherwise)")
      ->type_name("none|tpdf");
  command
      ->add_option_function<std::string>(
          "--seed",
          [o](const std::string& v) {
            // Read as a signed number, so the largest seed is 2^63 - 1 although the field is
            // unsigned.
            o->seed = static_cast<uint64_t>(
                WholeNumber("--seed", v, 0, INT64_MAX, "a whole number from 0 up"));
            // Needed because 0 is a valid seed and cannot also mean that none was given.
            o->seedGiven = true;
          },
          "the dither's seed, so that a run repeats bit for bit (default: a fresh one)")
      ->type_name("N");
}

Dither ResolveDither(const DitherOptions& o, int32_t format) {
  Dither d;
  // An explicit tpdf turns dither on for any format, auto asks the format, and none matches
  // neither test and leaves it off.
  d.on = o.mode == "tpdf" || (o.mode == "auto" && DitheredByDefault(format));
  std::random_device fresh;
  // Two draws fill the upper and lower 32 bits. The first is widened before the shift, because
  // shifting a 32-bit value by 32 is undefined. Without --seed each call draws anew, so keep the
  // result where the same seed is needed again.
  d.seed = o.seedGiven ? o.seed : (uint64_t{fresh()} << 32) ^ fresh();
  return d;
}
