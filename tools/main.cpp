// kvhost, the command-line host: runs SubbandMixer through the reference host, as the host
// application would, on sound files. This file wires the command line to the commands:
// every value is read by kvhost's own parsers, so that every mistake is one line in words,
// "kvhost COMMAND: …", with exit status 1.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/Commands.h"

namespace {

// Raised by the option parsers below; CLI11 passes it through untouched.
[[noreturn]] void Refuse(const std::string& option, const std::string& text,
                         const std::string& expected) {
  throw CLI::ValidationError(option + " takes " + expected + ", not '" + text + "'");
}

int32_t WholeNumber(const std::string& option, const std::string& text, int64_t low, int64_t high,
                    const std::string& expected) {
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || v < low || v > high)
    Refuse(option, text, expected);
  return static_cast<int32_t>(v);
}

// Where a command's defaults come from, for its help text.
enum class Defaults {
  kFixed,      // the option's own default applies (demo, info, response)
  kFromFiles,  // what the subband files record, else the option's default (synth)
  kFromInput,  // the rate is the input file's (analyze)
};

// The options every command takes: the bank's settings and the library.
void AddBankOptions(CLI::App* command, CommonOptions* o, Defaults defaults) {
  BankSettings& s = o->bank.settings;
  GivenOptions& given = o->given;
  auto shown = [defaults](const std::string& value) {
    return defaults == Defaults::kFromFiles
               ? " (default: what the files record, else " + value + ")"
               : " (default " + value + ")";
  };
  command
      ->add_option_function<std::string>(
          "-s,--stages",
          [&s, &given](const std::string& v) {
            s.numStages = WholeNumber("--stages", v, 1, MAX_STAGES, STAGES_VALUES);
            given.stages = true;
          },
          "synthesis stages, 1 to 8" + shown("4"))
      ->type_name("S");
  command
      ->add_option_function<std::string>(
          "-t,--tree",
          [&s, &given](const std::string& v) {
            if (v != "octave" && v != "uniform") Refuse("--tree", v, TREE_VALUES);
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
            s.inputStructure = v == "serial" ? 1 : 0;
            given.layout = true;
          },
          "input layout: parallel (one pin and file per subband) or serial (all on one)" +
              shown("parallel"))
      ->type_name("parallel|serial");
  command
      ->add_option_function<std::string>(
          "-b,--block",
          [o](const std::string& v) {
            o->bank.blockLength = WholeNumber("--block", v, 1, MAX_BLOCK_LENGTH, BLOCK_VALUES);
            o->given.block = true;
          },
          "samples per block on the output pin; a multiple of 2^stages" + shown("1024"))
      ->type_name("M");
  command
      ->add_option_function<std::string>(
          "-r,--rate",
          [o](const std::string& v) {
            o->bank.sampleRate = WholeNumber("--rate", v, 1, KVHOST_MAX_RATE, RATE_VALUES);
            o->given.rate = true;
          },
          defaults == Defaults::kFromInput
              ? std::string("the input's rate in Hz, if you want it checked (analyze always "
                            "takes the file's own)")
              : "full-band sampling rate in Hz" +
                    (defaults == Defaults::kFromFiles
                         ? std::string(" (default: what the files record, else implied by "
                                       "the highest subband's rate)")
                         : shown("48000")))
      ->type_name("HZ");
  command
      ->add_option("--plugin", o->plugin,
                   "the plug-in library (default: the one beside kvhost, or where "
                   "cmake --install puts it); a name without a slash is in this folder; a "
                   ".dll runs under Wine through the bridge")
      ->type_name("PATH");
}

// The command line parsed so far names this command, or none.
std::string CommandName(CLI::App& app) {
  for (CLI::App* sub : app.get_subcommands()) return sub->get_name();
  return "";
}

// The words after "…: " in CLI11's message.
std::string After(const std::string& text, const std::string& marker) {
  const size_t at = text.find(marker);
  return at == std::string::npos ? text : text.substr(at + marker.size());
}

// CLI11's own messages, in the words the README promises.
std::string Explain(const CLI::ParseError& e, const std::string& command) {
  const std::string what = e.what();
  const std::string help = command.empty() ? "kvhost --help" : "kvhost " + command + " --help";
  if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) {
    const std::string extra = After(what, "expected: ");
    if (command.empty())
      return "'" + extra +
             "' is not a command; the commands are demo, analyze, synth, info and "
             "response (" +
             help + ")";
    return "does not take '" + extra + "' (" + help + " lists what it takes)";
  }
  if (dynamic_cast<const CLI::RequiredError*>(&e) != nullptr) {
    if (command.empty())
      return "name a command: demo, analyze, synth, info or response (" + help + ")";
    std::string name = what.substr(0, what.find(" is required"));
    if (name.rfind("inputs", 0) == 0) name = "the subband files";
    if (name.rfind("input", 0) == 0) name = "the full-band file";
    return "needs " + name + " (" + help + ")";
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr)
    return what.substr(0, what.find(':')) + " needs a value (" + help + ")";
  return what;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "kvhost: runs the SubbandMixer plug-in the way its host does, on sound files.\n"
      "It splits full-band recordings into subbands with the matching analysis bank and\n"
      "rebuilds them through the plug-in, block by block."};
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("kvhost ") + KVHOST_VERSION);

  DemoOptions demo;
  CLI::App* demoCmd = app.add_subcommand(
      "demo", "split a generated sweep plus noise, rebuild it through the plug-in, and report");
  AddBankOptions(demoCmd, &demo.common, Defaults::kFixed);
  demoCmd
      ->add_option("-o,--output", demo.outputDir, "folder for the sound files (default out/demo)")
      ->type_name("DIR");
  demoCmd
      ->add_option_function<std::string>(
          "--seconds",
          [&demo](const std::string& v) {
            char* end = nullptr;
            const double seconds = std::strtod(v.c_str(), &end);
            if (v.empty() || *end != '\0' || !std::isfinite(seconds) || seconds < 0.001 ||
                seconds > 3600.0)
              Refuse("--seconds", v, "a length in seconds from 0.001 to 3600");
            demo.seconds = seconds;
          },
          "length of the test signal (default 4)")
      ->type_name("SECONDS");
  demoCmd
      ->add_option("--format", demo.format,
                   "format of the full-band files, e.g. wav, wav:pcm24, flac (default "
                   "wav:float); the subband files are floating point")
      ->type_name("FORMAT");

  SynthOptions synth;
  CLI::App* synthCmd = app.add_subcommand(
      "synth", "rebuild a full-band file from subband files (lowest subband first)");
  AddBankOptions(synthCmd, &synth.common, Defaults::kFromFiles);
  synthCmd
      ->add_option("inputs", synth.inputs,
                   "one file per subband, lowest first, or one file in the serial layout")
      ->required()
      ->type_name("FILES");
  synthCmd->add_option("-o,--output", synth.output, "the full-band file to write")
      ->required()
      ->type_name("FILE");
  synthCmd
      ->add_option("--format", synth.format,
                   "file format, e.g. wav:float, flac (default: that of the recording "
                   "that was split, else that of the first input)")
      ->type_name("FORMAT");
  synthCmd->add_flag("--align", synth.align,
                     "drop the bank delay from the start, so the output lines up with the "
                     "original recording");
  synthCmd
      ->add_option("--gain", synth.gains,
                   "BAND=DB or BAND=mute: scales that subband before the plug-in; repeatable")
      ->type_name("BAND=DB");

  AnalyzeOptions analyze;
  CLI::App* analyzeCmd = app.add_subcommand(
      "analyze", "split a full-band file into subband files that synth takes back");
  AddBankOptions(analyzeCmd, &analyze.common, Defaults::kFromInput);
  analyzeCmd->add_option("input", analyze.input, "the full-band file")
      ->required()
      ->type_name("FILE");
  analyzeCmd
      ->add_option("-o,--prefix", analyze.prefix,
                   "start of the subband files' names (default: the input's name): "
                   "PREFIX.band0.wav, PREFIX.band1.wav, … or PREFIX.serial.wav")
      ->type_name("PREFIX");
  analyzeCmd
      ->add_option("--format", analyze.format,
                   "file format, e.g. wav:double, flac (default: floating point, in the "
                   "input's container when it holds floats)")
      ->type_name("FORMAT");

  InfoOptions info;
  CLI::App* infoCmd = app.add_subcommand(
      "info", "show the plug-in's properties, texts and pins for the given settings");
  AddBankOptions(infoCmd, &info.common, Defaults::kFixed);
  infoCmd->add_flag("--taps", info.taps, "also print the prototype's coefficients");

  ResponseOptions response;
  CLI::App* responseCmd = app.add_subcommand(
      "response",
      "measure the round trip's magnitude response and aliasing through the plug-in, with the "
      "prototypes' responses, as CSV and a PNG plot");
  AddBankOptions(responseCmd, &response.common, Defaults::kFixed);
  responseCmd
      ->add_option("-o,--output", response.prefix,
                   "writes PREFIX.csv and PREFIX.png (default response)")
      ->type_name("PREFIX");
  bool noPlot = false;
  responseCmd->add_flag("--no-plot", noPlot, "write the CSV only");

  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    return app.exit(e);  // --help, --version
  } catch (const CLI::ParseError& e) {
    const std::string command = CommandName(app);
    if (command.empty() && argc > 1 && argv[1][0] != '-') {
      std::fprintf(stderr,
                   "kvhost: '%s' is not a command; the commands are demo, analyze, synth, info "
                   "and response (kvhost --help)\n",
                   argv[1]);
      return 1;
    }
    std::fprintf(stderr, "kvhost%s: %s\n", command.empty() ? "" : (" " + command).c_str(),
                 Explain(e, command).c_str());
    return 1;
  }
  if (demoCmd->parsed()) return RunDemo(demo);
  if (synthCmd->parsed()) return RunSynth(synth);
  if (analyzeCmd->parsed()) return RunAnalyze(analyze);
  if (infoCmd->parsed()) return RunInfo(info);
  response.plot = !noPlot;
  return RunResponse(response);
}
