// kvhost edit: a round trip in one streaming pass. A full-band file is split into its
// subbands, the gains applied and the subbands rebuilt through the plug-in, run of blocks by
// run of blocks, with no subband files between; the output is aligned with the input. It
// gives the bits of `analyze --format wav:double` followed by `synth --align` with the same
// gains and output format: the same blocks through the same instances, the same factors on
// the same samples, the same stretch of the output kept.
#include <algorithm>
#include <cstdio>
#include <memory>

#include "bankhost/BankRun.h"
#include "bankhost/Gains.h"
#include "bankhost/PanelReport.h"
#include "tools/Batch.h"
#include "tools/Commands.h"
#include "tools/FullBand.h"
#include "tools/Paths.h"
#include "tools/Report.h"
#include "tools/SubbandBlock.h"

namespace {

const char* const kCmd = "edit";

struct EditOptions {
  CommonOptions common;
  std::vector<std::string> inputs;
  std::string output;
  std::string format;  // empty: from the output's name, in the input's sample type
  GainOptions gains;
  DitherOptions dither;
  int32_t jobs = 1;
  NameBy names = NameBy::kName;  // in the folder -o DIR/ names
};

struct EditPlan {
  std::unique_ptr<SoundReader> input;
  BankConfig bank;
  std::string output;
  int32_t format = 0, delay = 0;
  Dither dither;
  std::vector<double> gains;
  std::unique_ptr<PluginLibrary> library, splitter;
};

bool Plan(const EditOptions& options, const std::string& path, const std::string& output,
          EditPlan* plan, std::string* why) {
  if (!CheckOutputName(output, "-o", why)) return false;
  BankConfig o;
  plan->input = OpenFullBand(path, options.common, &o, why);
  if (!plan->input) return false;
  SoundReader& input = *plan->input;
  if (!ResolveGains(options.gains, SubbandCount(o.settings), &plan->gains, why)) return false;
  // As synth writes a rebuilt recording: the format the output's name asks for, in the
  // sample type of the recording that was split.
  if (!OutputFormat(output, options.format, input.format(), &plan->format, why)) return false;
  if (!CheckOutputs({path}, {output}, why) ||
      !CheckWritable(output, plan->format, o.sampleRate, input.channels(), why))
    return false;
  plan->library = OpenLibrary(options.common.plugin, why);
  if (!plan->library) return false;
  PanelReport report;
  if (!ReadPanelReport(*plan->library, o, false, &report, why)) return false;
  plan->splitter = OpenSplitter(*plan->library, why);
  if (!plan->splitter) return false;
  plan->delay = report.delay;
  plan->bank = o;
  plan->output = output;
  plan->dither = ResolveDither(options.dither, plan->format);
  return true;
}

int Execute(EditPlan& plan, bool oneLine) {
  std::string why;
  const BankConfig& o = plan.bank;
  SoundReader& input = *plan.input;
  const int32_t channels = input.channels();
  AnalysisRun analysis(*plan.splitter, o, channels);
  if (!analysis.ok()) return Fail(kCmd, std::string(analysis.name()) + ": " + analysis.error());
  SynthesisRun synthesis(*plan.library, o, channels);
  if (!synthesis.ok()) return Fail(kCmd, ConfigurationRefused(o, synthesis.error()));
  // A file cut short tells at once; a stream, once it has ended.
  const bool warnedShort = !input.ShortReport().empty();
  if (warnedShort) Warn(kCmd, input.ShortReport() + "; edited as far as it goes");
  if (!oneLine)
    if (const std::string odd = OddStageWarning(o); !odd.empty()) Warn(kCmd, odd);
  if (!MakeParentDirectories(plan.output, &why)) return Fail(kCmd, why);
  PendingFile file(plan.output, plan.format, o.sampleRate, channels, "", plan.dither);
  if (!file.ok()) return Fail(kCmd, file.error());

  // The input and the bank's tail go through both halves; the output keeps the samples
  // from the bank delay on, as many as the input holds. A stream's length is known at its
  // end: until then, what the frames read so far answer is written.
  const int64_t m = o.blockLength;
  const int32_t run = synthesis.blocksPerRun();
  FullBandRuns runs(input, o, plan.delay, run);
  SignalRun& in = runs.run();
  SignalRun out(channels, m * run);
  SubbandBlock bands(o, channels, run);
  Progress progress(kCmd, oneLine ? -1 : runs.total(), static_cast<double>(m) / o.sampleRate);
  for (int64_t n = 0;;) {
    if (!runs.Next(&n, &why)) return Fail(kCmd, why);
    if (n == 0) break;
    const int64_t blocks = runs.done() - n;  // before this run
    if (!analysis.Process(in.data(), in.stride(), bands.bands(), bands.strides(), n))
      return Fail(kCmd, std::string(analysis.name()) + ": " + analysis.error());
    if (!synthesis.Process(bands.bands(), bands.strides(), out.data(), out.stride(), n,
                           plan.gains.data()))
      return Fail(kCmd, synthesis.error());
    // The part of this run inside [delay, delay + the frames read so far).
    const int64_t from = std::max<int64_t>(plan.delay, blocks * m);
    const int64_t to = std::min((blocks + n) * m, plan.delay + input.position());
    if (to > from && !file.Write(out.constChannels(), from - blocks * m, to - from))
      return Fail(kCmd, file.error());
    progress.Update(runs.done());
  }
  if (!warnedShort && !input.ShortReport().empty())
    Warn(kCmd, input.ShortReport() + "; edited as far as it went");
  if (!file.Commit()) return Fail(kCmd, file.error());
  if (file.clipped() > 0) Warn(kCmd, file.ClipReport());
  const std::string where = plan.output == "-" ? "standard output" : plan.output;
  const int64_t frames = input.position();
  if (oneLine) {
    std::fprintf(Out(), "kvhost edit: %s: %lld frames at %d Hz from %s\n", where.c_str(),
                 static_cast<long long>(frames), o.sampleRate, input.path().c_str());
    return 0;
  }
  std::fprintf(Out(),
               "kvhost edit: %s\n  %s: %lld frames at %d Hz, %d channel%s, %s%s, aligned with "
               "%s (the bank delay of %d samples removed)\n",
               DescribeBank(o).c_str(), where.c_str(), static_cast<long long>(frames), o.sampleRate,
               channels, channels == 1 ? "" : "s", FormatName(plan.format).c_str(),
               plan.dither.on ? " with TPDF dither" : "", input.path().c_str(), plan.delay);
  if (const std::string gains = DescribeGains(plan.gains); !gains.empty())
    std::fprintf(Out(), "  %s\n", gains.c_str());
  return 0;
}

int RunOne(const EditOptions& options, const std::string& input, const std::string& output,
           bool oneLine) {
  EditPlan plan;
  std::string why;
  if (!Plan(options, input, output, &plan, &why)) return Fail(kCmd, why);
  return Execute(plan, oneLine);
}

int Run(const EditOptions& options) {
  if (options.output == "-") SetSoundOnStandardOutput();
  if (options.inputs.size() == 1) return RunOne(options, options.inputs[0], options.output, false);
  // Several recordings: each into the folder -o names, under its own name.
  if (options.output.empty() || options.output.back() != '/')
    return Fail(kCmd, "-o " + options.output +
                          ": with several recordings, -o names the folder for the edited "
                          "files (end it with a slash)");
  std::string extension;  // empty: each input's own
  if (!options.format.empty()) {
    int32_t format = 0;
    std::string why;
    if (!ParseFormat(options.format, &format, &why))
      return Fail(kCmd, "--format " + options.format + ": " + why);
    extension = Extension(format);
  }
  std::vector<std::string> stems;
  for (const std::string& input : options.inputs) {
    if (input == "-") return Fail(kCmd, "standard input (-) is one recording: give it alone");
    stems.push_back(WithoutExtension(input));
  }
  const auto output = [&](size_t i, const std::string& name) {
    return options.output + name + "." +
           (extension.empty() ? ExtensionOf(options.inputs[i]) : extension);
  };
  // Every recording's output apart from every other's, before any is edited.
  std::string why;
  if (!CheckApart(options.inputs, stems, options.names, output, &why)) return Fail(kCmd, why);
  const std::vector<std::string> names = BatchNames(stems, options.names);
  std::vector<std::string> outputs;
  for (size_t i = 0; i < stems.size(); ++i) outputs.push_back(output(i, names[i]));
  if (!CheckOutputs(options.inputs, outputs, &why)) return Fail(kCmd, why);
  return RunBatch(kCmd, options.jobs, options.inputs,
                  [&](size_t i) { return RunOne(options, options.inputs[i], outputs[i], true); });
}

}  // namespace

Command AddEditCommand(CLI::App& app) {
  auto options = std::make_shared<EditOptions>();
  EditOptions& o = *options;
  CLI::App* c = app.add_subcommand(
      "edit",
      "split a full-band file, apply per-subband gains and rebuild it in one pass, aligned "
      "with the input (analyze and synth --align without the subband files)");
  AddBankOptions(c, &o.common, Defaults::kFromInput, Side::kBoth);
  AddRunOptions(c);
  AddJobsOption(c, &o.jobs);
  AddNamesOption(c, &o.names);
  AddGainOptions(c, &o.gains, GainUse::kRebuild);
  AddDitherOptions(c, &o.dither);
  c->add_option("input", o.inputs,
                "the full-band file (- reads standard input); several, each edited on its own "
                "worker with -j, into the folder -o DIR/ names")
      ->required()
      ->type_name("FILE");
  c->add_option("-o,--output", o.output,
                "the edited file; its extension chooses the format (.wav, .flac, .ogg, .opus, "
                ".mp3, .aiff, .caf, .w64, .au); - writes standard output; DIR/ with several "
                "inputs")
      ->required()
      ->type_name("FILE");
  c->add_option("--format", o.format,
                "file format, e.g. wav:float, flac, au:pcm16 (default: what the output's name "
                "says, in the input's sample type); it must agree with the extension")
      ->type_name("FORMAT");
  return {c, [options] { return Run(*options); }};
}
