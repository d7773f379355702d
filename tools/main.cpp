// kvhost, the command-line host: runs SubbandMixer through the reference host, as the host
// application would, on sound files.
#include <CLI/CLI.hpp>

#include <map>
#include <string>

#include "tools/Commands.h"

namespace {

// The options every command takes: the bank's settings and the library.
void AddBankOptions(CLI::App* command, CommonOptions* o, bool withRate = true) {
  static const std::map<std::string, int32_t> trees{{"octave", 1}, {"uniform", 0}};
  static const std::map<std::string, int32_t> filters{
      {"32C", 0}, {"32D", 1}, {"32E", 2}, {"64E", 3}, {"0", 0}, {"1", 1}, {"2", 2}, {"3", 3}};
  static const std::map<std::string, int32_t> layouts{{"parallel", 0}, {"serial", 1}};
  BankSettings& s = o->bank.settings;
  command->add_option("-s,--stages", s.numStages, "synthesis stages, 1 to 8")
      ->check(CLI::Range(1, 8))
      ->capture_default_str();
  command
      ->add_option("-t,--tree", s.treeStructure,
                   "tree shape: octave (S+1 subbands of halving width) or uniform (2^S equal)")
      ->transform(CLI::CheckedTransformer(trees, CLI::ignore_case).description(""))
      ->type_name("octave|uniform")
      ->default_str("octave");
  command
      ->add_option("-f,--filter", s.filterType,
                   "prototype: 32C, 32D, 32E (32 taps) or 64E (64 taps), or 0 to 3")
      ->transform(CLI::CheckedTransformer(filters, CLI::ignore_case).description(""))
      ->type_name("32C|32D|32E|64E")
      ->default_str("32C");
  command
      ->add_option_function<int32_t>(
          "-l,--layout", [&s](const int32_t& v) { s.inputStructure = static_cast<uint8_t>(v); },
          "input layout: parallel (one pin and file per subband) or serial (all on one)")
      ->transform(CLI::CheckedTransformer(layouts, CLI::ignore_case).description(""))
      ->type_name("parallel|serial")
      ->default_str("parallel");
  command
      ->add_option("-b,--block", o->bank.blockLength,
                   "samples per block on the output pin; a multiple of 2^stages")
      ->check(CLI::Range(1, 1 << 20))
      ->capture_default_str();
  if (withRate)
    command
        ->add_option_function<int32_t>(
            "-r,--rate",
            [o](const int32_t& v) {
              o->bank.sampleRate = v;
              o->rateGiven = true;
            },
            "full-band sampling rate in Hz")
        ->check(CLI::Range(1, 1 << 30))
        ->default_str("48000");
  command
      ->add_option("--plugin", o->plugin,
                   "the plug-in library (default: the one beside kvhost); a .dll runs under Wine "
                   "through the bridge")
      ->check(CLI::ExistingFile);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "kvhost: runs the SubbandMixer plug-in the way its host does, on sound files.\n"
      "It splits full-band recordings into subbands with the matching analysis bank and\n"
      "rebuilds them through the plug-in, block by block."};
  app.require_subcommand(1);

  DemoOptions demo;
  CLI::App* demoCmd = app.add_subcommand(
      "demo", "split a generated sweep plus noise, rebuild it through the plug-in, and report");
  AddBankOptions(demoCmd, &demo.common);
  demoCmd->add_option("-o,--output", demo.outputDir, "folder for the WAV files")
      ->capture_default_str();
  demoCmd->add_option("--seconds", demo.seconds, "length of the test signal")
      ->check(CLI::Range(0.001, 600.0))
      ->capture_default_str();
  demoCmd->add_option("--format", demo.format, "file format, e.g. wav, wav:pcm24, flac")
      ->capture_default_str();

  SynthOptions synth;
  CLI::App* synthCmd = app.add_subcommand(
      "synth", "rebuild a full-band file from subband files (lowest subband first)");
  AddBankOptions(synthCmd, &synth.common);
  synthCmd
      ->add_option("inputs", synth.inputs,
                   "one file per subband, lowest first, or one file in the serial layout")
      ->required()
      ->check(CLI::ExistingFile);
  synthCmd->add_option("-o,--output", synth.output, "the full-band file to write")->required();
  synthCmd->add_option("--format", synth.format,
                       "file format (default: that of the first input), e.g. wav:float, flac");
  synthCmd->add_flag("--align", synth.align,
                     "drop the bank delay from the start, so the output lines up with the "
                     "original recording");

  AnalyzeOptions analyze;
  CLI::App* analyzeCmd = app.add_subcommand(
      "analyze", "split a full-band file into subband files that synth takes back");
  AddBankOptions(analyzeCmd, &analyze.common);
  analyzeCmd->add_option("input", analyze.input, "the full-band file")
      ->required()
      ->check(CLI::ExistingFile);
  analyzeCmd->add_option("-o,--prefix", analyze.prefix,
                         "start of the subband files' names (default: the input's name): "
                         "PREFIX.band0.wav, PREFIX.band1.wav, … or PREFIX.serial.wav");
  analyzeCmd->add_option("--format", analyze.format,
                         "file format (default: that of the input), e.g. wav:double, flac");

  InfoOptions info;
  CLI::App* infoCmd = app.add_subcommand(
      "info", "show the plug-in's properties, texts and pins for the given settings");
  AddBankOptions(infoCmd, &info.common);

  ResponseOptions response;
  CLI::App* responseCmd = app.add_subcommand(
      "response",
      "measure the round trip's magnitude response and aliasing through the plug-in, with the "
      "prototypes' responses, as CSV and a PNG plot");
  AddBankOptions(responseCmd, &response.common);
  responseCmd->add_option("-o,--output", response.prefix, "writes PREFIX.csv and PREFIX.png")
      ->capture_default_str();
  bool noPlot = false;
  responseCmd->add_flag("--no-plot", noPlot, "write the CSV only");

  CLI11_PARSE(app, argc, argv);
  if (demoCmd->parsed()) return RunDemo(demo);
  if (synthCmd->parsed()) return RunSynth(synth);
  if (analyzeCmd->parsed()) return RunAnalyze(analyze);
  if (infoCmd->parsed()) return RunInfo(info);
  response.plot = !noPlot;
  return RunResponse(response);
}
