// kvhost synth: subband files rebuilt through the plug-in into one full-band file, read,
// rebuilt and written block by block. Everything that can be checked is checked while the
// plan is made, before the first sample is read: the files against each other, against
// their places in the order, and against the options given.
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <set>

#include "bankhost/BankRun.h"
#include "bankhost/Gains.h"
#include "bankhost/PanelReport.h"
#include "tools/AtomicFile.h"
#include "tools/Batch.h"
#include "tools/Commands.h"
#include "tools/Paths.h"
#include "tools/Report.h"
#include "tools/SubbandBlock.h"
#include "tools/SubbandFiles.h"

namespace {

const char* const kCmd = "synth";

struct SynthOptions {
  CommonOptions common;
  std::vector<std::string> inputs;  // subband files lowest first, the one serial file, or folders
  std::string output;
  std::string format;  // empty: from the output's name, else the recording's that was split
  bool align = false;  // drop the bank delay from the start
  GainOptions gains;
  DitherOptions dither;
  int32_t jobs = 1;
  NameBy names = NameBy::kName;  // in the folder -o DIR/ names
};

// Everything the run needs, resolved and checked.
struct SynthPlan {
  std::vector<std::string> names;
  std::vector<std::unique_ptr<SoundReader>> inputs;
  bool recorded = false;  // the files carry their settings
  SubbandMetadata split;  // …these
  BankConfig bank;
  std::string output;
  int32_t channels = 0, format = 0, delay = 0;
  Dither dither;
  std::vector<double> gains;
  int64_t full = 0, first = 0, frames = 0;
  std::unique_ptr<PluginLibrary> library;
  std::string rateNote;    // how the full-band rate was found, when the files did not say
  std::string lengthNote;  // what the settings expected of files that were all trimmed
};

// The settings the first file with metadata records, against an option given that
// disagrees: "" when they agree.
std::string OptionConflict(const GivenOptions& given, const BankConfig& option,
                           const SubbandMetadata& file) {
  const BankSettings &a = option.settings, &b = file.bank.settings;
  auto tree = [](const BankSettings& s) { return s.IsOctaveTree() ? "octave" : "uniform"; };
  auto layout = [](const BankSettings& s) { return s.inputStructure != 0 ? "serial" : "parallel"; };
  if (given.tree && a.IsOctaveTree() != b.IsOctaveTree())
    return std::string("--tree ") + tree(b) + ", not " + tree(a);
  if (given.stages && a.numStages != b.numStages)
    return "--stages " + std::to_string(b.numStages) + ", not " + std::to_string(a.numStages);
  if (given.filter && a.filterType != b.filterType)
    return std::string("--filter ") + FilterName(b.filterType) + ", not " +
           FilterName(a.filterType);
  if (given.layout && a.inputStructure != b.inputStructure)
    return std::string("--layout ") + layout(b) + ", not " + layout(a);
  if (given.block && option.blockLength != file.bank.blockLength)
    return "--block " + std::to_string(file.bank.blockLength) + ", not " +
           std::to_string(option.blockLength);
  if (given.rate && option.sampleRate != file.bank.sampleRate)
    return "--rate " + std::to_string(file.bank.sampleRate) + ", not " +
           std::to_string(option.sampleRate);
  return "";
}

// Resolves the command line and the files into a plan, step by step; each step returns
// false with the reason in *why, naming the file.
struct Planner {
  Planner(const SynthOptions& options, const std::vector<std::string>& files,
          const std::string& output, SynthPlan* plan, std::string* why)
      : options(options), files(files), output(output), plan(plan), why(why), inputs(plan->inputs) {
    plan->names = files;
    plan->output = output;
  }

  bool Resolve() {
    return OpenInputs() && ReadSettings() && CheckFiles() && ResolveRate() && CheckLengths() &&
           ResolveOutput();
  }

  // The output's name and format first: a name that cannot become the file is refused
  // before any input is opened.
  bool OpenInputs() {
    if (!CheckOutputName(output, "-o", why)) return false;
    if (!OutputFormat(output, options.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT, &format, why))
      return false;
    for (const std::string& path : files) {
      plan->inputs.push_back(std::make_unique<SoundReader>(path));
      if (!plan->inputs.back()->ok()) {
        *why = plan->inputs.back()->error();
        return false;
      }
    }
    return true;
  }

  // What the files record: every file that carries settings must agree with the first that
  // does, and those settings take the place of the options (which may only repeat them).
  bool ReadSettings() {
    recorded.assign(inputs.size(), SubbandMetadata{});
    carries.assign(inputs.size(), false);
    for (size_t i = 0; i < inputs.size(); ++i) {
      const MetadataFound found = ReadMetadata(inputs[i]->comment(), &recorded[i], why);
      if (found == MetadataFound::kBroken) {
        *why = files[i] + ": " + *why;
        return false;
      }
      carries[i] = found == MetadataFound::kRead;
      if (carries[i] && reference < 0) reference = static_cast<int>(i);
    }
    o = options.common.bank;
    if (reference >= 0) {
      plan->recorded = true;
      plan->split = recorded[static_cast<size_t>(reference)];
      const std::string& name = files[static_cast<size_t>(reference)];
      for (size_t i = 0; i < inputs.size(); ++i) {
        std::string mine, theirs;
        if (carries[i] && MetadataDiffers(recorded[i], plan->split, &mine, &theirs)) {
          *why = files[i] + " was split " + mine + ", but " + name + " " + theirs +
                 ": they are not one recording's subbands";
          return false;
        }
      }
      const std::string conflict = OptionConflict(options.common.given, o, plan->split);
      if (!conflict.empty()) {
        *why = name + " records " + conflict +
               " as given (leave the option out: synth reads the settings from the files)";
        return false;
      }
      o = plan->split.bank;
      if (!OrderBySubband()) return false;
    }
    serial = o.settings.inputStructure != 0;
    count = SubbandCount(o.settings);
    tree = std::string(o.settings.IsOctaveTree() ? "octave" : "uniform") + " tree, " +
           std::to_string(o.settings.numStages) +
           (o.settings.numStages == 1 ? " stage" : " stages");
    return true;
  }

  // Files that all record their subband take the order of what they record, whatever the
  // order they were given in: a subband given twice, or one missing, is refused by number.
  bool OrderBySubband() {
    if (std::find(carries.begin(), carries.end(), false) != carries.end()) return true;
    std::vector<size_t> order;
    if (!SubbandOrder(files, recorded, &order, why)) return false;
    auto reorder = [&](auto& v) {
      auto copy = std::move(v);
      v.clear();
      for (const size_t i : order) v.push_back(std::move(copy[i]));
    };
    reorder(files);
    reorder(inputs);
    reorder(recorded);
    plan->names = files;
    reference = 0;
    return true;
  }

  // The files against the configuration: their number, places, channels and lengths.
  bool CheckFiles() {
    const size_t expected = serial ? 1 : static_cast<size_t>(count);
    // A recording given where subbands belong: say what to do with it.
    const std::string notSubbands =
        " is not a subband file (it carries no kvhost settings, and its rate or length fits no "
        "subband of the " +
        tree + "): split a recording first with kvhost analyze " + files[0];
    if (inputs.size() != expected) {
      if (reference < 0 && inputs.size() == 1) {
        *why = files[0] + notSubbands;
        return false;
      }
      *why = serial
                 ? "expected 1 file in the single-pin layout, got " + std::to_string(inputs.size())
                 : "expected " + std::to_string(expected) + " subband files for the " + tree +
                       " (one per subband, lowest first), got " + std::to_string(inputs.size());
      return false;
    }
    for (size_t i = 0; i < inputs.size(); ++i) {
      const int32_t place = serial ? -1 : static_cast<int32_t>(i);
      if (carries[i] && recorded[i].band != place) {
        *why = files[i] + " holds " +
               (recorded[i].band < 0 ? std::string("all subbands (the single-pin layout)")
                                     : "subband " + std::to_string(recorded[i].band) + " of " +
                                           std::to_string(recorded[i].bands)) +
               " but is given in place " + std::to_string(i) +
               " (the files go lowest subband first)";
        return false;
      }
    }
    if (!CheckBlockLength(o, why)) return false;
    channels = inputs[0]->channels();
    for (size_t i = 1; i < inputs.size(); ++i)
      if (inputs[i]->channels() != channels) {
        *why = files[i] + ": " + std::to_string(inputs[i]->channels()) + " channels, expected " +
               std::to_string(channels) + " like " + files[0];
        return false;
      }
    // A subband file cut short would rebuild into a recording with a hole.
    for (size_t i = 0; i < inputs.size(); ++i) {
      if (!inputs[i]->lengthKnown()) {
        *why = files[i] + ": synth reads subband files, not a stream";
        return false;
      }
      if (!inputs[i]->ShortReport().empty()) {
        *why = inputs[i]->ShortReport() + "; a subband file must be whole";
        return false;
      }
    }
    // Without settings, a subband file holds whole blocks of its subband, as analyze writes.
    if (reference < 0)
      for (size_t i = 0; i < inputs.size(); ++i)
        if (inputs[i]->frames() % length(i) != 0) {
          *why = files[i] + notSubbands;
          return false;
        }

    return true;
  }

  bool ResolveRate() {
    // The full-band rate: recorded, given, or the one the files' whole-Hz rates admit.
    if (reference < 0 && !options.common.given.rate) {
      int64_t low = 0, high = 0;
      std::vector<int32_t> rates;
      for (const auto& input : inputs) rates.push_back(input->rate());
      AdmittedRates(o, rates, &low, &high);
      if (low > high) {
        *why = "no full-band rate gives these files' rates (" + files[0] + " at " +
               std::to_string(inputs[0]->rate()) + " Hz, " + files.back() + " at " +
               std::to_string(inputs.back()->rate()) + " Hz) for the " + tree +
               ": give the rate with --rate";
        return false;
      }
      if (low > KVHOST_MAX_RATE) {
        *why = files.back() + ": sampled at " + std::to_string(inputs.back()->rate()) +
               " Hz, it implies a full-band rate of " +
               std::to_string(static_cast<int64_t>(inputs.back()->rate()) * o.blockLength /
                              length(inputs.size() - 1)) +
               " Hz, beyond the " + std::to_string(KVHOST_MAX_RATE) +
               " Hz kvhost takes (--rate gives the rate)";
        return false;
      }
      const int64_t rate = ImpliedRate(low, high);
      if (low == high) {
        plan->rateNote = "the files carry no settings; " + std::to_string(rate) +
                         " Hz is the one full-band rate whose subband rates round to theirs";
      } else {
        const std::string range = "their whole-Hz rates fit every full-band rate from " +
                                  std::to_string(low) + " to " + std::to_string(high) + " Hz";
        if (rate == 0) {
          *why = "the files carry no settings, and " + range + ": give the rate with --rate";
          return false;
        }
        plan->rateNote = "the files carry no settings; " + range + ", of which " +
                         std::to_string(rate) +
                         " Hz is the one common rate: taken (--rate gives another)";
      }
      o.sampleRate = static_cast<int32_t>(rate);
    }
    for (size_t i = 0; i < inputs.size(); ++i) {
      const int32_t p = static_cast<int32_t>(i);
      const int32_t want = serial ? o.sampleRate : SubbandFileRate(o, p);
      if (inputs[i]->rate() != want) {
        *why = files[i] + ": sampled at " + std::to_string(inputs[i]->rate()) + " Hz, expected " +
               std::to_string(want) + " Hz for " +
               (serial ? std::string("the single-pin layout")
                       : "subband " + std::to_string(p) + " of " + std::to_string(count)) +
               " at a full-band rate of " + std::to_string(o.sampleRate) + " Hz";
        return false;
      }
    }
    return true;
  }

  bool CheckLengths() {
    // Every file must cover the same stretch of time: file i holds one sample for every
    // M / length(i) full-band samples.
    std::vector<int64_t> frames, step;
    for (size_t i = 0; i < inputs.size(); ++i) {
      frames.push_back(inputs[i]->frames());
      step.push_back(o.blockLength / length(i));
    }
    return CheckSubbandLengths(files, frames, step, &full, why);
  }

  // Gains, the output's format and dither, the library and the delay.
  bool ResolveOutput() {
    if (!ResolveGains(options.gains, count, &plan->gains, why)) return false;

    // The output takes the format its name asks for, in the sample type of the recording
    // that was split when the files know it.
    int32_t follow = inputs[0]->format();
    if (plan->recorded && !plan->split.format.empty()) {
      std::string ignored;
      int32_t original = 0;
      if (ParseFormat(plan->split.format, &original, &ignored)) follow = original;
    }
    if (!OutputFormat(output, options.format, follow, &format, why)) return false;
    plan->format = format;
    plan->dither = ResolveDither(options.dither, format);
    if (!CheckOutputs(files, {output}, why) ||
        !CheckWritable(output, format, o.sampleRate, channels, why))
      return false;
    plan->library = OpenLibrary(options.common.plugin, why);
    if (!plan->library) return false;
    PanelReport report;
    if (!ReadPanelReport(*plan->library, o, false, &report, why)) return false;
    plan->delay = report.delay;
    plan->full = full;
    plan->frames = full;
    if (plan->recorded) plan->lengthNote = TrimmedReport(files, plan->split, full, plan->delay);
    if (options.align) {
      plan->first = plan->delay;
      plan->frames = full - plan->delay;
      if (plan->recorded && plan->split.frames < plan->frames) plan->frames = plan->split.frames;
      if (plan->frames <= 0) {
        *why = SHORTER_THAN_DELAY;
        return false;
      }
    }
    plan->bank = o;
    plan->channels = channels;
    return true;
  }

  // Samples per block of file i: its subband's, or the whole block in the serial layout.
  int64_t length(size_t i) const {
    return serial ? o.blockLength
                  : SubbandBlockLength(o.settings, o.blockLength, static_cast<int32_t>(i));
  }

  const SynthOptions& options;
  std::vector<std::string> files;  // in subband order once ReadSettings has read them
  const std::string& output;
  SynthPlan* plan;
  std::string* why;
  std::vector<std::unique_ptr<SoundReader>>& inputs;
  BankConfig o;
  std::vector<SubbandMetadata> recorded;
  std::vector<bool> carries;
  int reference = -1;
  bool serial = false;
  int32_t count = 0, channels = 0, format = 0;
  int64_t full = 0;
  std::string tree;
};

bool Plan(const SynthOptions& options, const std::vector<std::string>& files,
          const std::string& output, SynthPlan* plan, std::string* why) {
  return Planner(options, files, output, plan, why).Resolve();
}

int Execute(SynthPlan& plan, const SynthOptions& options, bool oneLine) {
  std::string why;
  const BankConfig& o = plan.bank;
  SynthesisRun synthesis(*plan.library, o, plan.channels);
  if (!synthesis.ok()) return Fail(kCmd, ConfigurationRefused(o, synthesis.error()));
  // About the result: said in a batch too.
  if (!plan.lengthNote.empty()) Warn(kCmd, plan.lengthNote);
  if (!oneLine) {
    if (!plan.rateNote.empty()) Warn(kCmd, plan.rateNote);
    if (const std::string odd = OddStageWarning(o); !odd.empty()) Warn(kCmd, odd);
  }
  if (!MakeParentDirectories(plan.output, &why)) return Fail(kCmd, why);
  PendingFile file(plan.output, plan.format, o.sampleRate, plan.channels, "", plan.dither);
  if (!file.ok()) return Fail(kCmd, file.error());
  // A run of blocks at a time through the banks.
  const int64_t m = o.blockLength;
  const int32_t run = synthesis.blocksPerRun();
  SubbandReader reader(o, &plan.inputs);
  SubbandBlock block(o, plan.channels, run);
  SignalRun output(plan.channels, m * run);
  const int64_t end = plan.first + plan.frames;
  const int64_t blocks = (end + m - 1) / m;
  Progress progress(kCmd, oneLine ? -1 : blocks, static_cast<double>(m) / o.sampleRate);
  for (int64_t b = 0; b < blocks; b += run) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(run, blocks - b));
    if (!reader.Read(&block, &why, n)) return Fail(kCmd, why);
    if (!synthesis.Process(block.bands(), block.strides(), output.data(), output.stride(), n,
                           plan.gains.data()))
      return Fail(kCmd, synthesis.error());
    // The part of this run inside [first, first + frames).
    const int64_t from = std::max<int64_t>(plan.first, b * m), to = std::min(end, (b + n) * m);
    if (to > from && !file.Write(output.constChannels(), from - b * m, to - from))
      return Fail(kCmd, file.error());
    progress.Update(b + n);
  }
  if (!file.Commit()) return Fail(kCmd, file.error());
  if (file.clipped() > 0) Warn(kCmd, file.ClipReport());
  const std::string where = plan.output == "-" ? "standard output" : plan.output;
  const std::string gains = DescribeGains(plan.gains);
  if (oneLine) {
    std::fprintf(Out(), "kvhost synth: %s: %lld frames at %d Hz from %zu file%s\n", where.c_str(),
                 static_cast<long long>(plan.frames), o.sampleRate, plan.inputs.size(),
                 plan.inputs.size() == 1 ? "" : "s");
    return 0;
  }
  std::fprintf(
      Out(), "kvhost synth: %s\n  %s: %lld frames at %d Hz, %d channel%s, %s%s%s\n",
      DescribeBank(o).c_str(), where.c_str(), static_cast<long long>(plan.frames), o.sampleRate,
      plan.channels, plan.channels == 1 ? "" : "s", FormatName(plan.format).c_str(),
      plan.dither.on ? " with TPDF dither" : "",
      options.align
          ? (", the bank delay of " + std::to_string(plan.delay) + " samples removed").c_str()
          : ", delayed by the bank delay (--align removes it)");
  if (!gains.empty()) std::fprintf(Out(), "  %s\n", gains.c_str());
  return 0;
}

int RunOne(const SynthOptions& options, const std::vector<std::string>& files,
           const std::string& output, bool oneLine) {
  SynthPlan plan;
  std::string why;
  if (!Plan(options, files, output, &plan, &why)) return Fail(kCmd, why);
  return Execute(plan, options, oneLine);
}

// One recording of a batch: its subband files, lowest first, and the name it is rebuilt
// under.
struct Recording {
  std::vector<std::string> files;
  std::string stem;       // the files' folder and the recording's name ("bands/song")
  std::string extension;  // the output's
};

// "song.band0.wav" → "song": the name of a split that records none.
std::string PrefixOfFile(const std::string& file) {
  const std::string base = BaseName(file);
  const size_t mark = base.rfind(base.find(".band") != std::string::npos ? ".band" : ".serial");
  return mark == std::string::npos || mark == 0 ? WithoutExtension(base) : base.substr(0, mark);
}

// The subband files under the inputs (folders, or files), grouped into recordings by what
// each file records (its split, its subband), so that one flat folder holds any number of
// recordings and their files may come in any order; files that record nothing go by their
// folder and name. Checked before any work: every file's settings, and a subband given
// twice or missing in a recording.
bool GroupRecordings(const SynthOptions& options, const std::string& outDir,
                     std::vector<Recording>* recordings, std::string* why) {
  std::vector<std::string> files;
  std::set<std::string> seen;
  // An output folder inside an input folder holds what an earlier run rebuilt: not inputs.
  const std::string outside = Canonical(outDir.substr(0, outDir.size() - 1)) + "/";
  for (const std::string& input : options.inputs) {
    const std::vector<std::string> found =
        NamesFolder(input) ? FilesUnder(input) : std::vector<std::string>{input};
    if (found.empty()) {
      *why = input + " holds no subband files";
      return false;
    }
    for (const std::string& f : found)
      if (Canonical(f).rfind(outside, 0) != 0 && seen.insert(Canonical(f)).second)
        files.push_back(f);
  }
  int32_t forced = 0;
  if (!options.format.empty() && !ParseFormat(options.format, &forced, why)) {
    *why = "--format " + options.format + ": " + *why;
    return false;
  }
  struct Group {
    std::vector<std::string> files;
    std::vector<SubbandMetadata> recorded;
    bool carries = false;
  };
  std::vector<Group> groups;
  std::map<std::string, size_t> byKey;
  for (const std::string& f : files) {
    const SoundReader reader(f);
    if (!reader.ok()) {
      *why = reader.error() + ": synth -j reads every file in its folders, so move it out";
      return false;
    }
    SubbandMetadata m;
    const MetadataFound found = ReadMetadata(reader.comment(), &m, why);
    if (found == MetadataFound::kBroken) {
      *why = f + ": " + *why;
      return false;
    }
    const bool carries = found == MetadataFound::kRead;
    const std::string key =
        carries ? "split " + m.split
                : "name " + f.substr(0, f.size() - BaseName(f).size()) + PrefixOfFile(f);
    const auto [at, fresh] = byKey.emplace(key, groups.size());
    if (fresh) groups.push_back({{}, {}, carries});
    groups[at->second].files.push_back(f);
    groups[at->second].recorded.push_back(m);
  }
  for (Group& g : groups) {
    Recording r;
    std::string name;
    if (g.carries) {
      std::vector<size_t> order;
      if (!SubbandOrder(g.files, g.recorded, &order, why)) return false;
      for (const size_t i : order) r.files.push_back(g.files[i]);
      name = g.recorded[0].name;
    } else {
      r.files = g.files;
    }
    if (name.empty()) name = PrefixOfFile(r.files[0]);
    r.stem = r.files[0].substr(0, r.files[0].size() - BaseName(r.files[0]).size()) + name;
    // The recording's own container when the files record it, as it was split.
    int32_t original = 0;
    std::string ignored;
    r.extension = !options.format.empty() ? Extension(forced)
                  : g.carries && ParseFormat(g.recorded[0].format, &original, &ignored)
                      ? Extension(original)
                      : ExtensionOf(r.files[0]);
    recordings->push_back(std::move(r));
  }
  return true;
}

int Run(const SynthOptions& options) {
  if (options.output == "-") SetSoundOnStandardOutput();
  const bool batch = std::any_of(options.inputs.begin(), options.inputs.end(), NamesFolder);
  if (!batch) return RunOne(options, options.inputs, options.output, false);
  // Many recordings, each rebuilt into the output folder under its own name.
  std::string why;
  if (options.output.empty() && !CheckOutputName(options.output, "-o", &why))
    return Fail(kCmd, why);
  if (!NamesFolder(options.output))
    return Fail(kCmd, "-o " + options.output +
                          ": with folders of subband files, -o names the folder of the "
                          "rebuilt recordings (end it with a slash)");
  const std::string outDir = options.output.back() == '/' ? options.output : options.output + "/";
  std::vector<Recording> recordings;
  if (!GroupRecordings(options, outDir, &recordings, &why)) return Fail(kCmd, why);
  std::vector<std::string> labels, stems, outputs;
  for (const Recording& r : recordings) {
    labels.push_back(r.files[0] + (r.files.size() > 1 ? " …" : ""));
    stems.push_back(r.stem);
  }
  const auto output = [&](size_t i, const std::string& name) {
    return outDir + name + "." + recordings[i].extension;
  };
  if (!CheckApart(labels, stems, options.names, output, &why)) return Fail(kCmd, why);
  const std::vector<std::string> names = BatchNames(stems, options.names);
  for (size_t i = 0; i < recordings.size(); ++i) outputs.push_back(output(i, names[i]));
  return RunBatch(kCmd, options.jobs, outputs,
                  [&](size_t i) { return RunOne(options, recordings[i].files, outputs[i], true); });
}

}  // namespace

Command AddSynthCommand(CLI::App& app) {
  auto options = std::make_shared<SynthOptions>();
  SynthOptions& o = *options;
  CLI::App* c = app.add_subcommand(
      "synth", "rebuild a full-band file from subband files (lowest subband first)");
  AddBankOptions(c, &o.common, Defaults::kFromFiles, Side::kSynthesis);
  AddRunOptions(c);
  AddJobsOption(c, &o.jobs);
  AddNamesOption(c, &o.names);
  c->add_option("inputs", o.inputs,
                "one file per subband (in any order when they record their subbands, else "
                "lowest first), or one file in the serial layout; or folders of subband files "
                "of any number of recordings, each rebuilt into -o DIR/ (with -j)")
      ->required()
      ->type_name("FILES");
  c->add_option("-o,--output", o.output,
                "the full-band file to write; its extension chooses the format (.wav, .flac, "
                ".ogg, .opus, .mp3, .aiff, .caf, .w64, .au); - writes standard output")
      ->required()
      ->type_name("FILE");
  c->add_option("--format", o.format,
                "file format, e.g. wav:float, flac, au:pcm16 (default: what the output's name "
                "says, in the sample type of the recording that was split, else that of the "
                "first input); it must agree with the extension")
      ->type_name("FORMAT");
  c->add_flag("--align", o.align,
              "drop the bank delay from the start, so the output lines up with the original "
              "recording");
  AddGainOptions(c, &o.gains, GainUse::kRebuild);
  AddDitherOptions(c, &o.dither);
  return {c, [options] { return Run(*options); }};
}
