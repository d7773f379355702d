// kvhost synth: subband files rebuilt through the plug-in into one full-band file, read,
// rebuilt and written block by block. Everything that can be checked is checked before
// the first sample is written: the files against each other, against their places in the
// order, and against the options given.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

#include "tools/AtomicFile.h"
#include "tools/BankRun.h"
#include "tools/Commands.h"
#include "tools/Report.h"
#include "tools/SubbandFiles.h"

namespace {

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

// "--gain BAND=DB" or "--gain BAND=mute" into a factor per subband; false with the reason.
bool ParseGains(const std::vector<std::string>& texts, int32_t count, std::vector<double>* gains,
                std::string* why) {
  gains->assign(static_cast<size_t>(count), 1.0);
  std::vector<bool> named(static_cast<size_t>(count), false);
  for (const std::string& text : texts) {
    const size_t equals = text.find('=');
    const std::string band = text.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : text.substr(equals + 1);
    char* end = nullptr;
    errno = 0;
    const long p = std::strtol(band.c_str(), &end, 10);
    if (equals == std::string::npos || band.empty() || *end != '\0' || errno != 0) {
      *why = "--gain " + text + ": write BAND=DB or BAND=mute, for example 2=-6 or 0=mute";
      return false;
    }
    if (p < 0 || p >= count) {
      *why = "--gain " + text + ": " + NoSuchSubband(static_cast<int32_t>(p), count);
      return false;
    }
    if (named[static_cast<size_t>(p)]) {
      *why = "--gain names subband " + band + " twice";
      return false;
    }
    named[static_cast<size_t>(p)] = true;
    if (value == "mute") {
      (*gains)[static_cast<size_t>(p)] = 0.0;
      continue;
    }
    errno = 0;
    const double db = std::strtod(value.c_str(), &end);
    if (value.empty() || *end != '\0' || errno != 0 || !std::isfinite(db) || db > MAX_GAIN_DB) {
      *why = "--gain " + text + ": " + GAIN_VALUES;
      return false;
    }
    (*gains)[static_cast<size_t>(p)] = std::pow(10.0, db / 20.0);
  }
  return true;
}

}  // namespace

int RunSynth(const SynthOptions& options) {
  const char* cmd = "synth";
  std::string why;
  std::vector<std::unique_ptr<SoundReader>> inputs;
  for (const std::string& path : options.inputs) {
    inputs.push_back(std::make_unique<SoundReader>(path));
    if (!inputs.back()->ok()) return Fail(cmd, inputs.back()->error());
  }

  // What the files record: every file that carries settings must agree with the first that
  // does, and those settings take the place of the options (which may only repeat them).
  std::vector<SubbandMetadata> recorded(inputs.size());
  std::vector<bool> carries(inputs.size(), false);
  int reference = -1;
  for (size_t i = 0; i < inputs.size(); ++i) {
    const MetadataFound found = ReadMetadata(inputs[i]->comment(), &recorded[i], &why);
    if (found == MetadataFound::kBroken) return Fail(cmd, options.inputs[i] + ": " + why);
    carries[i] = found == MetadataFound::kRead;
    if (carries[i] && reference < 0) reference = static_cast<int>(i);
  }
  BankOptions o = options.common.bank;
  const SubbandMetadata* split =
      reference >= 0 ? &recorded[static_cast<size_t>(reference)] : nullptr;
  if (split != nullptr) {
    const std::string& name = options.inputs[static_cast<size_t>(reference)];
    for (size_t i = 0; i < inputs.size(); ++i) {
      std::string mine, theirs;
      if (carries[i] && MetadataDiffers(recorded[i], *split, &mine, &theirs))
        return Fail(cmd, options.inputs[i] + " was split " + mine + ", but " + name + " " + theirs +
                             ": they are not one recording's subbands");
    }
    const std::string conflict = OptionConflict(options.common.given, o, *split);
    if (!conflict.empty())
      return Fail(cmd, name + " records " + conflict +
                           " as given (leave the option out: synth reads the settings from the "
                           "files)");
    o = split->bank;
  }
  const BankSettings& s = o.settings;
  const bool serial = s.inputStructure != 0;
  const int32_t count = SubbandCount(s);
  const size_t expected = serial ? 1 : static_cast<size_t>(count);
  const std::string tree = std::string(s.IsOctaveTree() ? "octave" : "uniform") + " tree, " +
                           std::to_string(s.numStages) + (s.numStages == 1 ? " stage" : " stages");
  if (inputs.size() != expected)
    return Fail(
        cmd, serial
                 ? "expected 1 file in the single-pin layout, got " + std::to_string(inputs.size())
                 : "expected " + std::to_string(expected) + " subband files for the " + tree +
                       " (one per subband, lowest first), got " + std::to_string(inputs.size()));
  for (size_t i = 0; i < inputs.size(); ++i) {
    const int32_t place = serial ? -1 : static_cast<int32_t>(i);
    if (carries[i] && recorded[i].band != place)
      return Fail(
          cmd, options.inputs[i] + " holds " +
                   (recorded[i].band < 0 ? std::string("all subbands (the single-pin layout)")
                                         : "subband " + std::to_string(recorded[i].band) + " of " +
                                               std::to_string(recorded[i].bands)) +
                   " but is given in place " + std::to_string(i) +
                   " (the files go lowest subband first)");
  }
  if (!CheckBlockLength(o, &why)) return Fail(cmd, why);
  const int32_t channels = inputs[0]->channels();
  for (size_t i = 1; i < inputs.size(); ++i)
    if (inputs[i]->channels() != channels)
      return Fail(cmd, options.inputs[i] + ": " + std::to_string(inputs[i]->channels()) +
                           " channels, expected " + std::to_string(channels) + " like " +
                           options.inputs[0]);

  // The full-band rate: recorded, given, or the one the files imply.
  if (split == nullptr && !options.common.given.rate) {
    // The highest band has the highest rate, rounded the least.
    const size_t top = inputs.size() - 1;
    const int32_t length =
        serial ? o.blockLength : SubbandBlockLength(s, o.blockLength, static_cast<int32_t>(top));
    const double implied = static_cast<double>(inputs[top]->rate()) * o.blockLength / length;
    if (implied > KVHOST_MAX_RATE)
      return Fail(cmd, options.inputs[top] + ": sampled at " + std::to_string(inputs[top]->rate()) +
                           " Hz, it implies a full-band rate of " + Fixed(implied, 0) +
                           " Hz, beyond the " + std::to_string(KVHOST_MAX_RATE) +
                           " Hz kvhost takes (--rate gives the rate)");
    o.sampleRate = static_cast<int32_t>(std::llround(implied));
  }
  for (size_t i = 0; i < inputs.size(); ++i) {
    const int32_t p = static_cast<int32_t>(i);
    const int32_t want = serial ? o.sampleRate : SubbandFileRate(o, p);
    if (inputs[i]->rate() != want)
      return Fail(cmd,
                  options.inputs[i] + ": sampled at " + std::to_string(inputs[i]->rate()) +
                      " Hz, expected " + std::to_string(want) + " Hz for " +
                      (serial ? std::string("the single-pin layout")
                              : "subband " + std::to_string(p) + " of " + std::to_string(count)) +
                      " at a full-band rate of " + std::to_string(o.sampleRate) + " Hz");
  }
  // Every file must cover the same stretch of time: file i holds one sample for every
  // `factor(i)` full-band samples.
  auto factor = [&](size_t i) -> int64_t {
    return serial ? 1
                  : o.blockLength / SubbandBlockLength(s, o.blockLength, static_cast<int32_t>(i));
  };
  const int64_t full = inputs[0]->frames() * factor(0);
  for (size_t i = 1; i < inputs.size(); ++i)
    if (inputs[i]->frames() * factor(i) != full)
      return Fail(cmd, options.inputs[i] + ": " + std::to_string(inputs[i]->frames()) +
                           " frames, expected " + std::to_string(full / factor(i)) +
                           " to last as long as " + options.inputs[0] + " (" +
                           std::to_string(inputs[0]->frames()) + " frames)");
  if (full <= 0) return Fail(cmd, options.inputs[0] + " holds no samples");
  std::vector<double> gains;
  if (!ParseGains(options.gains, count, &gains, &why)) return Fail(cmd, why);

  // The output takes the format of the recording that was split, when the files know it.
  int32_t format = 0;
  if (!options.format.empty() || split == nullptr || split->format.empty() ||
      !ParseFormat(split->format, &format, &why)) {
    bool formatOk = true;
    format = OutputFormat(options.format, inputs[0]->format(), &why, &formatOk);
    if (!formatOk) return Fail(cmd, why);
  }
  if (!CheckOutputs(options.inputs, {options.output}, &why) ||
      !CheckWritable(options.output, format, o.sampleRate, channels, &why))
    return Fail(cmd, why);
  auto library = OpenLibrary(options.common.plugin, &why);
  if (!library) return Fail(cmd, why);
  ReferenceHost panel(*library, o.blockLength, o.sampleRate);
  int32_t delay = -1;
  if (!ConfigurePanel(panel, o, &delay, &why)) return Fail(cmd, why);
  int64_t first = 0, frames = full;
  if (options.align) {
    first = delay;
    frames = full - delay;
    if (split != nullptr && split->frames < frames) frames = split->frames;
    if (frames <= 0) return Fail(cmd, SHORTER_THAN_DELAY);
  }
  SynthesisRun synthesis(*library, o, channels);
  if (!synthesis.ok()) return Fail(cmd, synthesis.error());
  if (const std::string odd = OddStageWarning(o); !odd.empty()) Warn(cmd, odd);

  if (!MakeParentDirectories(options.output, &why)) return Fail(cmd, why);
  PendingFile file(options.output, format, o.sampleRate, channels, "");
  if (!file.ok()) return Fail(cmd, file.error());
  SubbandReader reader(o, &inputs);
  SubbandBlock block(o, channels);
  std::vector<std::vector<double>> output(static_cast<size_t>(channels),
                                          std::vector<double>(static_cast<size_t>(o.blockLength)));
  const std::vector<double*> outputPointers = Pointers(output);
  const std::vector<const double*> written = ConstPointers(output);
  const int64_t m = o.blockLength;
  const int64_t blocks = (full + m - 1) / m;
  Progress progress("synth", blocks);
  for (int64_t b = 0; b < blocks && b * m < first + frames; ++b) {
    if (!reader.Read(&block, &why)) return Fail(cmd, why);
    for (int32_t p = 0; p < count; ++p)
      if (gains[static_cast<size_t>(p)] != 1.0) block.Scale(p, gains[static_cast<size_t>(p)]);
    synthesis.Process(block, outputPointers);
    // The part of this block inside [first, first + frames).
    const int64_t from = std::max<int64_t>(first, b * m), to = std::min(first + frames, b * m + m);
    if (to > from && !file.Write(written, from - b * m, to - from)) return Fail(cmd, file.error());
    progress.Update(b + 1);
  }
  if (!synthesis.guardsIntact())
    return Fail(cmd, "the plug-in wrote outside the blocks the host gave it");
  if (!file.Commit()) return Fail(cmd, file.error());
  if (file.clipped() > 0) Warn(cmd, file.ClipReport());
  std::printf("kvhost synth: %s\n  %s: %lld frames at %d Hz, %d channel%s%s\n",
              DescribeBank(o).c_str(), options.output.c_str(), static_cast<long long>(frames),
              o.sampleRate, channels, channels == 1 ? "" : "s",
              options.align
                  ? (", the bank delay of " + std::to_string(delay) + " samples removed").c_str()
                  : ", delayed by the bank delay (--align removes it)");
  return 0;
}
