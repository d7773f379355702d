// kvhost synth: subband files rebuilt through the plug-in into one full-band file, read,
// rebuilt and written block by block. Everything that can be checked is checked while the
// plan is made, before the first sample is read: the files against each other, against
// their places in the order, and against the options given.
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "tools/AtomicFile.h"
#include "tools/BankRun.h"
#include "tools/Batch.h"
#include "tools/Commands.h"
#include "tools/Gains.h"
#include "tools/Paths.h"
#include "tools/Report.h"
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
};

// Everything the run needs, resolved and checked.
struct SynthPlan {
  std::vector<std::string> names;
  std::vector<std::unique_ptr<SoundReader>> inputs;
  bool recorded = false;  // the files carry their settings
  SubbandMetadata split;  // …these
  BankOptions bank;
  std::string output;
  int32_t channels = 0, format = 0, delay = 0;
  Dither dither;
  std::vector<double> gains;
  int64_t full = 0, first = 0, frames = 0;
  std::unique_ptr<PluginLibrary> library;
  std::string rateNote;  // how the full-band rate was found, when the files did not say
};

// The settings the first file with metadata records, against an option given that
// disagrees: "" when they agree.
std::string OptionConflict(const GivenOptions& given, const BankOptions& option,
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

// The full-band rates whose subband rates, rounded to whole Hz as a file stores them, are
// the files' own: [*low, *high]; empty (low > high) when none is.
void AdmittedRates(const BankOptions& o, const SynthPlan& plan, int64_t* low, int64_t* high) {
  *low = 1;
  *high = INT64_MAX;
  const bool serial = o.settings.inputStructure != 0;
  for (size_t i = 0; i < plan.inputs.size(); ++i) {
    const int64_t length =
        serial ? o.blockLength
               : SubbandBlockLength(o.settings, o.blockLength, static_cast<int32_t>(i));
    const double r = plan.inputs[i]->rate();
    // lround(F·length/M) == r  ⇔  (r − ½)·M/length ≤ F < (r + ½)·M/length
    const double scale = static_cast<double>(o.blockLength) / static_cast<double>(length);
    *low = std::max<int64_t>(*low, static_cast<int64_t>(std::ceil((r - 0.5) * scale)));
    *high = std::min<int64_t>(*high, static_cast<int64_t>(std::ceil((r + 0.5) * scale)) - 1);
  }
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
    }
    serial = o.settings.inputStructure != 0;
    count = SubbandCount(o.settings);
    tree = std::string(o.settings.IsOctaveTree() ? "octave" : "uniform") + " tree, " +
           std::to_string(o.settings.numStages) +
           (o.settings.numStages == 1 ? " stage" : " stages");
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
      AdmittedRates(o, *plan, &low, &high);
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
      if (low < high) {
        *why =
            "the files carry no settings, and their whole-Hz rates fit every full-band rate "
            "from " +
            std::to_string(low) + " to " + std::to_string(high) + " Hz: give the rate with --rate";
        return false;
      }
      o.sampleRate = static_cast<int32_t>(low);
      plan->rateNote = "the files carry no settings; " + std::to_string(low) +
                       " Hz is the one full-band rate whose subband rates round to theirs";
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
    // M / length(i) full-band samples. The longest sets the mark, so that the file named is
    // the one that falls short.
    auto factor = [&](size_t i) -> int64_t { return o.blockLength / length(i); };
    size_t longest = 0;
    for (size_t i = 1; i < inputs.size(); ++i)
      if (inputs[i]->frames() * factor(i) > inputs[longest]->frames() * factor(longest))
        longest = i;
    full = inputs[longest]->frames() * factor(longest);
    for (size_t i = 0; i < inputs.size(); ++i)
      if (inputs[i]->frames() * factor(i) != full) {
        *why = files[i] + ": " + std::to_string(inputs[i]->frames()) + " frames, expected " +
               std::to_string(full / factor(i)) + " to last as long as " + files[longest] + " (" +
               std::to_string(inputs[longest]->frames()) + " frames)";
        return false;
      }
    if (full <= 0) {
      *why = files[0] + " holds no samples";
      return false;
    }
    return true;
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
    ReferenceHost panel(*plan->library, o.blockLength, o.sampleRate);
    if (!ConfigurePanel(panel, o, &plan->delay, why)) return false;
    plan->full = full;
    plan->frames = full;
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
  const std::vector<std::string>& files;
  const std::string& output;
  SynthPlan* plan;
  std::string* why;
  std::vector<std::unique_ptr<SoundReader>>& inputs;
  BankOptions o;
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
  const BankOptions& o = plan.bank;
  SynthesisRun synthesis(*plan.library, o, plan.channels);
  if (!synthesis.ok()) return Fail(kCmd, synthesis.error());
  if (!oneLine) {
    if (!plan.rateNote.empty()) Warn(kCmd, plan.rateNote);
    if (const std::string odd = OddStageWarning(o); !odd.empty()) Warn(kCmd, odd);
  }
  if (!MakeParentDirectories(plan.output, &why)) return Fail(kCmd, why);
  PendingFile file(plan.output, plan.format, o.sampleRate, plan.channels, "", plan.dither);
  if (!file.ok()) return Fail(kCmd, file.error());
  // A run of blocks at a time through the banks.
  const int64_t m = o.blockLength;
  const int32_t run = BlocksPerRun(o.blockLength);
  SubbandReader reader(o, &plan.inputs);
  SubbandBlock block(o, plan.channels, run);
  std::vector<std::vector<double>> output(static_cast<size_t>(plan.channels),
                                          std::vector<double>(static_cast<size_t>(m * run)));
  const std::vector<double*> outputPointers = Pointers(output);
  const std::vector<const double*> written = ConstPointers(output);
  const int64_t end = plan.first + plan.frames;
  const int64_t blocks = (end + m - 1) / m;
  Progress progress(kCmd, oneLine ? -1 : blocks, static_cast<double>(m) / o.sampleRate);
  for (int64_t b = 0; b < blocks; b += run) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(run, blocks - b));
    if (!reader.Read(&block, &why, n)) return Fail(kCmd, why);
    block.Scale(plan.gains);
    synthesis.Process(block, outputPointers, n);
    if (synthesis.failed()) return Fail(kCmd, synthesis.error());
    // The part of this run inside [first, first + frames).
    const int64_t from = std::max<int64_t>(plan.first, b * m), to = std::min(end, (b + n) * m);
    if (to > from && !file.Write(written, from - b * m, to - from)) return Fail(kCmd, file.error());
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

int Run(const SynthOptions& options) {
  if (options.output == "-") SetSoundOnStandardOutput();
  // Folders of subband files, one per recording, each rebuilt into the output folder.
  if (!options.inputs.empty() && NamesFolder(options.inputs[0])) {
    std::string why;
    if (!NamesFolder(options.output) && options.output != "")
      return Fail(kCmd, "-o " + options.output +
                            ": with folders of subband files, -o names the folder of the "
                            "rebuilt recordings (end it with a slash)");
    const std::string outDir = options.output.back() == '/' ? options.output : options.output + "/";
    std::vector<std::vector<std::string>> sets;
    std::vector<std::string> outputs;
    for (const std::string& folder : options.inputs) {
      if (!NamesFolder(folder))
        return Fail(kCmd, folder + " is not a folder, like the first input");
      const std::vector<std::string> files = FilesIn(folder);
      if (files.empty()) return Fail(kCmd, folder + " holds no subband files");
      // "song.band0.wav" → "song": the recording's name.
      const std::string first = BaseName(files[0]);
      const size_t mark =
          first.rfind(first.find(".band") != std::string::npos ? ".band" : ".serial");
      const std::string name =
          mark == std::string::npos ? WithoutExtension(first) : first.substr(0, mark);
      sets.push_back(files);
      std::string ext = ExtensionOf(files[0]);
      if (!options.format.empty()) {
        int32_t f = 0;
        if (!ParseFormat(options.format, &f, &why))
          return Fail(kCmd, "--format " + options.format + ": " + why);
        ext = Extension(f);
      }
      outputs.push_back(outDir + name + "." + ext);
    }
    SetProgressStyle(ProgressStyle::kNone);
    return RunBatch(options.jobs, sets.size(),
                    [&](size_t i) { return RunOne(options, sets[i], outputs[i], true); });
  }
  return RunOne(options, options.inputs, options.output, false);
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
  c->add_option("inputs", o.inputs,
                "one file per subband, lowest first, or one file in the serial layout; or "
                "folders of subband files, one per recording (with -o DIR/ and -j)")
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
  c->add_option(
       "--gain", o.gains.gains,
       "BANDS=DB, BANDS=DBdB or BANDS=mute, where BANDS is a subband, a range (0-3) or all; "
       "scales those subbands before the plug-in; repeatable, one value each. The bank "
       "cancels its aliasing only while neighbouring bands keep their levels: near an edge a "
       "gain also lets an alias through (a 1300 Hz tone at 44.1 kHz, octave tree, 4 stages, "
       "edge 1378.125 Hz: --gain 1=mute leaves an alias at 1456 Hz 5.3 dB under the tone, "
       "--gain 0=mute one 5.3 dB over what is left of it); kvhost response --gain shows the "
       "edited bank")
      ->allow_extra_args(false)  // one value each: the files after it stay files
      ->type_name("BANDS=DB");
  c->add_option(
       "--solo", o.gains.solos,
       "BANDS: hear only these subbands (a subband or a range), the others muted; repeatable")
      ->allow_extra_args(false)
      ->type_name("BANDS");
  AddDitherOptions(c, &o.dither);
  return {c, [options] { return Run(*options); }};
}
