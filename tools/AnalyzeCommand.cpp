// kvhost analyze: a full-band file split into the subband files that synth takes back,
// read, split and written block by block.
#include <cstdio>
#include <memory>

#include "tools/AtomicFile.h"
#include "tools/BankRun.h"
#include "tools/Commands.h"
#include "tools/Report.h"
#include "tools/SubbandFiles.h"

int RunAnalyze(const AnalyzeOptions& options) {
  const char* cmd = "analyze";
  std::string why;
  SoundReader input(options.input);
  if (!input.ok()) return Fail(cmd, input.error());
  if (input.frames() == 0) return Fail(cmd, options.input + " holds no samples");
  BankOptions o = options.common.bank;
  if (options.common.given.rate && o.sampleRate != input.rate())
    return Fail(cmd, options.input + " is sampled at " + std::to_string(input.rate()) +
                         " Hz, not at the " + std::to_string(o.sampleRate) + " Hz given");
  o.sampleRate = input.rate();
  if (!CheckBlockLength(o, &why) || !CheckSubbandRates(o, &why)) return Fail(cmd, why);
  int32_t format = SubbandFormat(input.format());
  if (!options.format.empty() && !ParseFormat(options.format, &format, &why)) return Fail(cmd, why);

  std::string prefix = options.prefix;
  if (prefix.empty()) {
    prefix = options.input;
    const size_t dot = prefix.find_last_of('.');
    const size_t slash = prefix.find_last_of('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) prefix.erase(dot);
  }
  const std::vector<std::string> names = SubbandFileNames(o, prefix, format);
  if (!CheckOutputs({options.input}, names, &why)) return Fail(cmd, why);
  for (size_t i = 0; i < names.size(); ++i) {
    const bool serial = o.settings.inputStructure != 0;
    const int32_t rate = serial ? o.sampleRate : SubbandFileRate(o, static_cast<int32_t>(i));
    if (!CheckWritable(names[i], format, rate, input.channels(), &why)) return Fail(cmd, why);
  }
  auto library = OpenLibrary(options.common.plugin, &why);
  if (!library) return Fail(cmd, why);
  ReferenceHost panel(*library, o.blockLength, o.sampleRate);
  int32_t delay = -1;
  if (!ConfigurePanel(panel, o, &delay, &why)) return Fail(cmd, why);
  AnalysisRun analysis(*library, o, input.channels());
  if (!analysis.ok()) return Fail(cmd, analysis.error());
  if (const std::string odd = OddStageWarning(o); !odd.empty()) Warn(cmd, odd);
  if (!CarriesComment(format))
    Warn(cmd, FormatName(format) +
                  " files keep no comment, so these carry no settings: synth "
                  "will need the same options again");

  SubbandMetadata metadata;
  metadata.bank = o;
  metadata.bands = SubbandCount(o.settings);
  metadata.split = NewSplitId();
  metadata.frames = input.frames();
  metadata.format = FormatName(input.format());
  if (!MakeParentDirectories(prefix, &why)) return Fail(cmd, why);
  SubbandWriter files(metadata, names, format, input.channels());
  if (!files.ok()) return Fail(cmd, files.error());

  // The subbands also carry the bank's tail, so that synth gives back the whole signal.
  const int64_t blocks = (input.frames() + delay + o.blockLength - 1) / o.blockLength;
  std::vector<std::vector<double>> block(static_cast<size_t>(input.channels()),
                                         std::vector<double>(static_cast<size_t>(o.blockLength)));
  const std::vector<double*> pointers = Pointers(block);
  SubbandBlock subbands(o, input.channels());
  Progress progress("analyze", blocks);
  for (int64_t b = 0; b < blocks; ++b) {
    if (!input.Read(o.blockLength, pointers)) return Fail(cmd, input.error());
    analysis.Process(pointers, &subbands);
    if (!files.Write(subbands)) return Fail(cmd, files.error());
    progress.Update(b + 1);
  }
  if (!CommitAll(files.files(), &why)) return Fail(cmd, why);
  for (PendingFile* f : files.files())
    if (f->clipped() > 0) Warn(cmd, f->ClipReport());

  std::printf("kvhost analyze: %s\n", DescribeBank(o).c_str());
  for (size_t i = 0; i < names.size(); ++i) {
    const int32_t p = static_cast<int32_t>(i);
    if (o.settings.inputStructure != 0) {
      std::printf("  %s: all %d subbands, %d samples per block, %d Hz\n", names[i].c_str(),
                  SubbandCount(o.settings), o.blockLength, o.sampleRate);
    } else {
      double low, high;
      SubbandEdges(o, p, &low, &high);
      std::printf(
          "  %s: subband %d, %s to %s Hz, sampled at %s Hz%s\n", names[i].c_str(), p,
          Fixed(low, 1).c_str(), Fixed(high, 1).c_str(), Fixed(SubbandRate(o, p), 2).c_str(),
          SubbandRate(o, p) != SubbandFileRate(o, p) ? " (the file says the nearest whole Hz)"
                                                     : "");
    }
  }
  std::printf("%lld blocks of %d samples: the input and the bank delay of %d samples; %s\n",
              static_cast<long long>(blocks), o.blockLength, delay,
              CarriesComment(format) ? "each file records the settings, so synth needs no options"
                                     : "synth needs these options again");
  return 0;
}
