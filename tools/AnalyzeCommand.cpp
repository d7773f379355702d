// kvhost analyze: a full-band file split into the subband files that synth takes back.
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
  Audio input;
  if (!ReadAudio(options.input, &input, &why)) return Fail(cmd, why);
  BankOptions o = options.common.bank;
  if (options.common.rateGiven && o.sampleRate != input.rate)
    return Fail(cmd, options.input + " is sampled at " + std::to_string(input.rate) +
                         " Hz, not at the " + std::to_string(o.sampleRate) + " Hz given");
  o.sampleRate = input.rate;
  if (!CheckBlockLength(o, &why)) return Fail(cmd, why);
  bool formatOk = true;
  const int32_t format = OutputFormat(options.format, input.format, &why, &formatOk);
  if (!formatOk) return Fail(cmd, why);
  auto library = OpenLibrary(options.common.plugin, &why);
  if (!library) return Fail(cmd, why);

  ReferenceHost panel(*library, o.blockLength, o.sampleRate);
  int32_t delay = -1;
  if (!ConfigurePanel(panel, o, &delay, &why)) return Fail(cmd, why);

  // The subbands also carry the bank's tail, so that synth gives back the whole signal.
  const int64_t blocks = (input.frames() + delay + o.blockLength - 1) / o.blockLength;
  SubbandSignals subbands;
  if (!Analyze(*library, o, input.samples, blocks, &subbands, &why)) return Fail(cmd, why);

  std::string prefix = options.prefix;
  if (prefix.empty()) {
    prefix = options.input;
    const size_t dot = prefix.find_last_of('.');
    const size_t slash = prefix.find_last_of('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) prefix.erase(dot);
  }
  SubbandFiles files;
  if (!MakeParentDirectories(prefix, &why)) return Fail(cmd, why);
  if (!PrepareSubbandFiles(o, subbands, blocks, prefix, format, input.frames(), &files, &why))
    return Fail(cmd, why);
  std::vector<PendingFile*> pending;
  for (auto& f : files.files) pending.push_back(f.get());
  if (!CommitAll(pending, &why)) return Fail(cmd, why);
  std::printf("kvhost analyze: %s\n", DescribeBank(o).c_str());
  for (size_t i = 0; i < files.names.size(); ++i) {
    const int32_t p = static_cast<int32_t>(i);
    if (o.settings.inputStructure != 0) {
      std::printf("  %s: all %d subbands, %d samples per block, %d Hz\n", files.names[i].c_str(),
                  SubbandCount(o.settings), o.blockLength, o.sampleRate);
    } else {
      double low, high;
      SubbandEdges(o, p, &low, &high);
      std::printf(
          "  %s: subband %d, %s to %s Hz, sampled at %s Hz%s\n", files.names[i].c_str(), p,
          Fixed(low, 1).c_str(), Fixed(high, 1).c_str(), Fixed(SubbandRate(o, p), 2).c_str(),
          SubbandRate(o, p) != SubbandFileRate(o, p) ? " (the file says the nearest whole Hz)"
                                                     : "");
    }
  }
  std::printf("%lld blocks of %d samples: the input and the bank delay of %d samples\n",
              static_cast<long long>(blocks), o.blockLength, delay);
  return 0;
}
