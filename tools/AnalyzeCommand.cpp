// kvhost analyze: a full-band file split into the subband files that synth takes back,
// read, split and written block by block; "-" reads a stream on standard input, whose
// length the end tells.
#include <algorithm>
#include <cstdio>
#include <memory>

#include "bankhost/BankRun.h"
#include "bankhost/PanelReport.h"
#include "tools/AtomicFile.h"
#include "tools/Batch.h"
#include "tools/Commands.h"
#include "tools/FullBand.h"
#include "tools/Paths.h"
#include "tools/Report.h"
#include "tools/SubbandBlock.h"
#include "tools/SubbandFiles.h"

namespace {

const char* const kCmd = "analyze";

// The option parser writes straight into these fields after AddAnalyzeCommand has bound them; Run
// and what it calls then read them as const.
struct AnalyzeOptions {
  CommonOptions common;
  std::vector<std::string> inputs;
  std::string prefix;    // empty: the input's path without its extension; DIR/: in DIR
  std::string format;    // empty: floating point (see SubbandFormat)
  DitherOptions dither;  // for integer subband files that --format asks for
  int32_t jobs = 1;
  NameBy names = NameBy::kName;               // in the folder -o DIR/ names
  const CLI::Option* prefixOption = nullptr;  // tells -o '' from no -o
};

// What Plan hands to Execute for one recording: the opened input, the settled bank and format, the
// output names and the loaded libraries. Plan returning true means every field Execute reads is
// filled; after false the plan must not be run.
struct AnalyzePlan {
  std::unique_ptr<SoundReader> input;
  BankConfig bank;
  int32_t format = 0, delay = 0;
  Dither dither;
  std::string prefix;
  std::vector<std::string> names;
  std::unique_ptr<PluginLibrary> library, splitter;
};

// The prefix of each input's subband files: as given, in the folder given (ending in a
// slash) under the name --names gives it, or the input's own path; the name's sound
// extension, if given, is not part of it (-o m/pfx.wav).
std::vector<std::string> Prefixes(const AnalyzeOptions& options) {
  std::vector<std::string> stems, prefixes;
  for (const std::string& input : options.inputs) stems.push_back(WithoutExtension(input));
  const std::string& given = options.prefix;
  // Worked out for the whole list at once, in input order, so that names[i] belongs to inputs[i].
  const std::vector<std::string> names = BatchNames(stems, options.names);
  for (size_t i = 0; i < stems.size(); ++i) {
    // The empty case must come first, since back() needs a character. For an input a/x.wav: no
    // prefix gives a/x, out/ gives out/ and names[0], m/pfx.wav gives m/pfx, and m/pfx.v2 stays
    // whole unless v2 names a container. The last two give every input the same prefix, which is
    // why Run refuses them for several inputs.
    prefixes.push_back(given.empty()                        ? stems[i]
                       : given.back() == '/'                ? given + names[i]
                       : NamesContainer(ExtensionOf(given)) ? WithoutExtension(given)
                                                            : given);
  }
  return prefixes;
}

// Does everything that can refuse the job before Execute makes the SubbandWriter. It stops at the
// first failure and returns false with the reason in *why.
bool Plan(const AnalyzeOptions& options, const std::string& path, const std::string& prefix,
          AnalyzePlan* plan, std::string* why) {
  if (path == "-" && options.prefix.empty()) {
    *why = "reading standard input, analyze needs -o PREFIX for the subband files' names";
    return false;
  }
  // back() is reached only for standard input, and the check above has already returned if the
  // prefix was empty there.
  if (path == "-" && options.prefix.back() == '/') {
    *why = "reading standard input, -o needs a name to start the files with, not only a folder";
    return false;
  }
  plan->prefix = prefix;
  if (!CheckOutputName(plan->prefix, "-o", why)) return false;
  BankConfig o;
  plan->input = OpenFullBand(path, options.common, &o, why);
  // OpenFullBand fills in the bank too, so the rates are checked only once it has given an input.
  if (!plan->input || !CheckSubbandRates(o, why)) return false;
  SoundReader& input = *plan->input;
  // The container that --format or -o's extension names (-o m/pfx.flac), in floating point
  // where it holds that; by default floating point (see SubbandFormat).
  const std::string& given = options.prefix;
  // Asked of the option as typed, because Prefixes has already cut a container's extension off
  // plan->prefix: with -o m/pfx.flac that is m/pfx, and only options.prefix still says flac. A
  // folder or the default prefix names no container, so OutputFormat gets an empty name.
  const bool named = !given.empty() && given.back() != '/' && NamesContainer(ExtensionOf(given));
  int32_t format = 0;
  if (!OutputFormat(named ? given : "", options.format, SubbandFormat(input.format()), &format,
                    why))
    return false;
  plan->names = SubbandFileNames(o, plan->prefix, format);
  if (!CheckOutputs({path}, plan->names, why)) return false;
  for (size_t i = 0; i < plan->names.size(); ++i) {
    // A nonzero inputStructure puts all subbands into one serial file at the full rate; otherwise
    // file i holds subband i at that subband's own rate.
    const bool serial = o.settings.inputStructure != 0;
    const int32_t rate = serial ? o.sampleRate : SubbandFileRate(o, static_cast<int32_t>(i));
    if (!CheckWritable(plan->names[i], format, rate, input.channels(), why)) return false;
  }
  // Begun before the plug-in library is opened and its panel report read; TakeSplitter collects
  // the result from the future afterwards.
  std::future<std::unique_ptr<PluginLibrary>> splitter = StartSplitter(options.common.plugin);
  plan->library = OpenLibrary(options.common.plugin, why);
  if (!plan->library) return false;
  PanelReport report;
  if (!ReadPanelReport(*plan->library, o, false, &report, why)) return false;
  // Execute passes this delay to FullBandRuns, which needs it to add the tail blocks.
  plan->delay = report.delay;
  plan->splitter = TakeSplitter(splitter, why);
  if (!plan->splitter) return false;
  plan->bank = o;
  plan->format = format;
  plan->dither = ResolveDither(options.dither, format);
  return true;
}

int Execute(AnalyzePlan& plan, bool oneLine) {
  std::string why;
  const BankConfig& o = plan.bank;
  SoundReader& input = *plan.input;
  AnalysisRun analysis(*plan.splitter, o, input.channels());
  // Captures by reference, so the error text is the one standing when a step fails, not the one
  // from here.
  auto failed = [&] { return Fail(kCmd, std::string(analysis.name()) + ": " + analysis.error()); };
  if (!analysis.ok()) return failed();
  // A file cut short tells at once; a stream, once it has ended.
  const bool warnedShort = !input.ShortReport().empty();
  if (warnedShort) Warn(kCmd, input.ShortReport() + "; split as far as it goes");
  if (!oneLine) {
    if (const std::string odd = OddStageWarning(o); !odd.empty()) Warn(kCmd, odd);
    if (!CarriesComment(plan.format))
      Warn(kCmd, FormatName(plan.format) +
                     " files keep no comment, so these carry no settings: synth "
                     "will need the same options again");
  }
  SubbandMetadata metadata;
  metadata.bank = o;
  metadata.bands = SubbandCount(o.settings);
  metadata.split = NewSplitId();
  metadata.frames = input.frames();
  metadata.format = FormatName(input.format());
  metadata.name = BaseName(plan.prefix);
  if (!MakeParentDirectories(plan.prefix, &why)) return Fail(kCmd, why);
  SubbandWriter files(metadata, plan.names, plan.format, input.channels(), plan.dither);
  if (!files.ok()) return Fail(kCmd, files.error());

  // The subbands also carry the bank's tail, so that synth gives back the whole signal. A
  // stream's length is known at its end: its tail blocks follow then. The banks take a run
  // of blocks at a time.
  FullBandRuns runs(input, o, plan.delay, analysis.blocksPerRun());
  // A reference to the run's own buffer, which each Next refills; a run has to be processed before
  // the next is asked for.
  SignalRun& block = runs.run();
  SubbandBlock subbands(o, input.channels(), analysis.blocksPerRun());
  Progress progress(kCmd, oneLine ? -1 : runs.total(),
                    static_cast<double>(o.blockLength) / o.sampleRate);
  // n is the number of blocks in this run, and zero ends the loop. It may be less than
  // blocksPerRun, so Process and Write are both told n.
  for (int64_t n = 0;;) {
    if (!runs.Next(&n, &why)) return Fail(kCmd, why);
    if (n == 0) break;
    if (!analysis.Process(block.data(), block.stride(), subbands.bands(), subbands.strides(), n))
      return failed();
    if (!files.Write(subbands, static_cast<int32_t>(n))) return Fail(kCmd, files.error());
    progress.Update(runs.done());
  }
  const int64_t blocks = runs.done();
  // The metadata took input.frames() before anything was read. Where that length was not known, or
  // there were no blocks, the position reached replaces it, and this has to come before CommitAll.
  if (!input.lengthKnown() || runs.total() == 0) files.SetFrames(input.position());
  if (!warnedShort && !input.ShortReport().empty())
    Warn(kCmd, input.ShortReport() + "; split as far as it went");
  // Any earlier return leaves the files uncommitted. The clip warnings and the summary follow, so
  // neither is printed for a split that failed here.
  if (!CommitAll(files.files(), &why)) return Fail(kCmd, why);
  for (PendingFile* f : files.files())
    if (f->clipped() > 0) Warn(kCmd, f->ClipReport());

  if (oneLine) {
    std::fprintf(Out(), "kvhost analyze: %s: %zu subband file%s %s.*\n", input.path().c_str(),
                 plan.names.size(), plan.names.size() == 1 ? "" : "s", plan.prefix.c_str());
    return 0;
  }
  std::fprintf(Out(), "kvhost analyze: %s\n", DescribeBank(o).c_str());
  for (size_t i = 0; i < plan.names.size(); ++i) {
    const int32_t p = static_cast<int32_t>(i);
    if (o.settings.inputStructure != 0) {
      std::fprintf(Out(), "  %s: all %d subbands, %d samples per block, %d Hz\n",
                   plan.names[i].c_str(), SubbandCount(o.settings), o.blockLength, o.sampleRate);
    } else {
      double low, high;
      SubbandEdges(o, p, &low, &high);
      // File rates are whole numbers: a subband at 1378.125 Hz gets the note, one at 1500 Hz does
      // not.
      std::fprintf(
          Out(), "  %s: subband %d, %s to %s Hz, sampled at %s Hz%s\n", plan.names[i].c_str(), p,
          Fixed(low, 1).c_str(), Fixed(high, 1).c_str(), Fixed(SubbandRate(o, p), 2).c_str(),
          SubbandRate(o, p) != SubbandFileRate(o, p) ? " (the file says the nearest whole Hz)"
                                                     : "");
    }
  }
  std::fprintf(Out(), "%lld blocks of %d samples: the input and the bank delay of %d samples; %s\n",
               static_cast<long long>(blocks), o.blockLength, plan.delay,
               CarriesComment(plan.format)
                   ? "each file records the settings, so synth needs no options"
                   : "synth needs these options again");
  return 0;
}

// Each call has its own plan, so recordings split by different workers share only the const
// options.
int RunOne(const AnalyzeOptions& options, const std::string& path, const std::string& prefix,
           bool oneLine) {
  AnalyzePlan plan;
  std::string why;
  if (!Plan(options, path, prefix, &plan, &why)) return Fail(kCmd, why);
  return Execute(plan, oneLine);
}

int Run(const AnalyzeOptions& options) {
  std::string why;
  // An empty prefix alone could mean either no -o or -o ''. The option's count tells them apart,
  // and only the second goes to CheckOutputName.
  if (options.prefix.empty() && options.prefixOption->count() > 0 &&
      !CheckOutputName(options.prefix, "-o", &why))
    return Fail(kCmd, why);
  const std::vector<std::string> prefixes = Prefixes(options);
  if (options.inputs.size() == 1) return RunOne(options, options.inputs[0], prefixes[0], false);
  // With -o m/pfx, two recordings would both get the prefix m/pfx.
  if (!options.prefix.empty() && options.prefix.back() != '/')
    return Fail(kCmd, "-o " + options.prefix +
                          ": with several recordings, -o names the folder for their subband "
                          "files (end it with a slash)");
  for (const std::string& input : options.inputs)
    if (input == "-") return Fail(kCmd, "standard input (-) is one recording: give it alone");
  // Every recording's files apart from every other's, before any is split.
  std::vector<std::string> stems;
  for (const std::string& input : options.inputs) stems.push_back(WithoutExtension(input));
  // Two forms are enough, since a prefix that is not a folder was refused above: a/x.* beside the
  // input, or out/ with the given name and .* after it.
  const auto output = [&](size_t i, const std::string& name) {
    return (options.prefix.empty() ? stems[i] : options.prefix + name) + ".*";
  };
  if (!CheckApart(options.inputs, stems, options.names, output, &why)) return Fail(kCmd, why);
  return RunBatch(kCmd, options.jobs, options.inputs,
                  [&](size_t i) { return RunOne(options, options.inputs[i], prefixes[i], true); });
}

}  // namespace

Command AddAnalyzeCommand(CLI::App& app) {
  // Parsing happens after this function returns and writes through references to these fields. The
  // returned action holds a shared_ptr copy that keeps them alive, so it must be kept until
  // parsing and the run are over.
  auto options = std::make_shared<AnalyzeOptions>();
  AnalyzeOptions& o = *options;
  CLI::App* c = app.add_subcommand(
      "analyze", "split a full-band file into subband files that synth takes back");
  AddBankOptions(c, &o.common, Defaults::kFromInput, Side::kAnalysis);
  AddRunOptions(c);
  AddJobsOption(c, &o.jobs);
  AddNamesOption(c, &o.names);
  AddDitherOptions(c, &o.dither);
  c->add_option("input", o.inputs,
                "the full-band file (- reads standard input); several, each split on its own "
                "worker with -j, into the folder -o DIR/ names")
      ->required()
      ->type_name("FILE");
  // Only the pointer is taken here; its count() means something once the command line has been
  // parsed, which is when Run asks.
  o.prefixOption =
      c->add_option("-o,--prefix", o.prefix,
                    "start of the subband files' names (default: the input's name): "
                    "PREFIX.band0.wav, PREFIX.band1.wav, … or PREFIX.serial.wav; DIR/ puts them "
                    "in DIR under the input's name")
          ->type_name("PREFIX");
  c->add_option("--format", o.format,
                "file format, e.g. wav:double, flac (default: the container -o's extension "
                "names, else the input's; floating point where the container holds it)")
      ->type_name("FORMAT");
  return {c, [options] { return Run(*options); }};
}
