// kvhost synth: subband files rebuilt through the plug-in into one full-band file.
#include <climits>
#include <cmath>
#include <cstdio>
#include <memory>

#include "tools/AtomicFile.h"
#include "tools/BankRun.h"
#include "tools/Commands.h"
#include "tools/Report.h"
#include "tools/SubbandFiles.h"

int RunSynth(const SynthOptions& options) {
  const char* cmd = "synth";
  std::string why;
  BankOptions o = options.common.bank;
  const BankSettings& s = o.settings;
  const bool serial = s.inputStructure != 0;
  const int32_t count = SubbandCount(s);
  const size_t expected = serial ? 1 : static_cast<size_t>(count);
  const std::string tree = std::string(s.treeStructure != 0 ? "octave" : "uniform") + " tree, " +
                           std::to_string(s.numStages) + (s.numStages == 1 ? " stage" : " stages");
  if (options.inputs.size() != expected)
    return Fail(cmd, serial ? "expected 1 file in the single-pin layout, got " +
                                  std::to_string(options.inputs.size())
                            : "expected " + std::to_string(expected) + " subband files for the " +
                                  tree + " (one per subband, lowest first), got " +
                                  std::to_string(options.inputs.size()));
  if (!CheckBlockLength(o, &why)) return Fail(cmd, why);

  std::vector<Audio> inputs(options.inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i)
    if (!ReadAudio(options.inputs[i], &inputs[i], &why)) return Fail(cmd, why);
  for (size_t i = 1; i < inputs.size(); ++i)
    if (inputs[i].channels != inputs[0].channels)
      return Fail(cmd, options.inputs[i] + ": " + std::to_string(inputs[i].channels) +
                           " channels, expected " + std::to_string(inputs[0].channels) + " like " +
                           options.inputs[0]);

  // A filter other than the one that split the files is allowed, but hardly ever meant.
  const std::string splitWith = CommentText(inputs[0].comment, "filter");
  if (!splitWith.empty() && splitWith != FilterName(s.filterType))
    std::fprintf(stderr,
                 "kvhost synth: warning: %s was split with filter %s; rebuilding with %s "
                 "(--filter %s matches it)\n",
                 options.inputs[0].c_str(), splitWith.c_str(), FilterName(s.filterType),
                 splitWith.c_str());
  // The full-band rate: given, or left by analyze in the files, or the one the files imply.
  if (!options.common.rateGiven) {
    const int64_t recorded = CommentValue(inputs[0].comment, "fullrate");
    if (recorded > 0 && recorded <= INT32_MAX) {
      o.sampleRate = static_cast<int32_t>(recorded);
    } else {
      // The highest band has the highest rate, rounded the least.
      const size_t top = inputs.size() - 1;
      const int32_t length =
          serial ? o.blockLength : SubbandBlockLength(s, o.blockLength, static_cast<int32_t>(top));
      o.sampleRate = static_cast<int32_t>(
          std::llround(static_cast<double>(inputs[top].rate) * o.blockLength / length));
    }
  }
  for (size_t i = 0; i < inputs.size(); ++i) {
    const int32_t p = static_cast<int32_t>(i);
    const int32_t want = serial ? o.sampleRate : SubbandFileRate(o, p);
    if (inputs[i].rate != want)
      return Fail(cmd,
                  options.inputs[i] + ": sampled at " + std::to_string(inputs[i].rate) +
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
  const int64_t full = inputs[0].frames() * factor(0);
  for (size_t i = 1; i < inputs.size(); ++i)
    if (inputs[i].frames() * factor(i) != full)
      return Fail(cmd, options.inputs[i] + ": " + std::to_string(inputs[i].frames()) +
                           " frames, expected " + std::to_string(full / factor(i)) +
                           " to last as long as " + options.inputs[0] + " (" +
                           std::to_string(inputs[0].frames()) + " frames)");
  if (full <= 0) return Fail(cmd, options.inputs[0] + " holds no samples");

  bool formatOk = true;
  const int32_t format = OutputFormat(options.format, inputs[0].format, &why, &formatOk);
  if (!formatOk) return Fail(cmd, why);
  auto library = OpenLibrary(options.common.plugin, &why);
  if (!library) return Fail(cmd, why);

  const int64_t blocks = (full + o.blockLength - 1) / o.blockLength;
  SubbandSignals subbands(static_cast<size_t>(inputs[0].channels));
  for (size_t c = 0; c < subbands.size(); ++c) {
    if (serial) {
      subbands[c] = FromSerial(o, inputs[0].samples[c], blocks);
      continue;
    }
    for (int32_t p = 0; p < count; ++p) {
      std::vector<double> band = inputs[static_cast<size_t>(p)].samples[c];
      band.resize(static_cast<size_t>(blocks * SubbandBlockLength(s, o.blockLength, p)), 0.0);
      subbands[c].push_back(std::move(band));
    }
  }
  Channels output;
  double seconds = 0.0;
  if (!Synthesize(*library, o, subbands, blocks, &output, &seconds, &why)) return Fail(cmd, why);

  int64_t first = 0, frames = full;
  int32_t delay = -1;
  if (options.align) {
    ReferenceHost panel(*library, o.blockLength, o.sampleRate);
    if (!ConfigurePanel(panel, o, &delay, &why)) return Fail(cmd, why);
    first = delay;
    frames = full - delay;
    const int64_t original = CommentValue(inputs[0].comment, "frames");
    if (original > 0 && original < frames) frames = original;
    if (frames <= 0) return Fail(cmd, "the subbands are shorter than the bank delay");
  }
  std::unique_ptr<PendingFile> file;
  if (!MakeParentDirectories(options.output, &why)) return Fail(cmd, why);
  if (!WriteChannels(options.output, format, o.sampleRate, output, first, frames, &file, &why) ||
      !file->Commit())
    return Fail(cmd, file ? file->error() : why);
  std::printf("kvhost synth: %s\n  %s: %lld frames at %d Hz, %d channel%s%s\n",
              DescribeBank(o).c_str(), options.output.c_str(), static_cast<long long>(frames),
              o.sampleRate, inputs[0].channels, inputs[0].channels == 1 ? "" : "s",
              options.align
                  ? (", the bank delay of " + std::to_string(delay) + " samples removed").c_str()
                  : ", delayed by the bank delay (--align removes it)");
  return 0;
}
