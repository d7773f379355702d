// kvhost demo: a generated sweep plus noise split, rebuilt through the plug-in, and judged.
#include <cmath>
#include <cstdio>
#include <memory>

#include "tools/AtomicFile.h"
#include "tools/BankRun.h"
#include "tools/Commands.h"
#include "tools/Report.h"
#include "tools/Signal.h"
#include "tools/SubbandFiles.h"

int RunDemo(const DemoOptions& options) {
  const char* cmd = "demo";
  BankOptions o = options.common.bank;
  std::string why;
  if (!CheckBlockLength(o, &why)) return Fail(cmd, why);
  int32_t format = 0;
  if (!ParseFormat(options.format, &format, &why)) return Fail(cmd, why);
  auto library = OpenLibrary(options.common.plugin, &why);
  if (!library) return Fail(cmd, why);
  if (!MakeDirectories(options.outputDir, &why)) return Fail(cmd, why);

  // The panel and the delay as the plug-in reports them for this configuration.
  ReferenceHost panel(*library, o.blockLength, o.sampleRate);
  int32_t reported = -1;
  if (!ConfigurePanel(panel, o, &reported, &why)) return Fail(cmd, why);

  const int64_t frames = static_cast<int64_t>(std::llround(options.seconds * o.sampleRate));
  if (frames <= 0) return Fail(cmd, "the signal must last longer than one sample");
  const double top = 0.45 * o.sampleRate;
  Channels input{SweepPlusNoise(frames, o.sampleRate, 20.0, top, 0.5, 0.05, 1)};
  // Enough blocks that the whole signal comes out of the bank, delay included.
  const int64_t blocks = (frames + reported + o.blockLength - 1) / o.blockLength;

  SubbandSignals subbands;
  if (!Analyze(*library, o, input, blocks, &subbands, &why)) return Fail(cmd, why);
  Channels output;
  double seconds = 0.0;
  if (!Synthesize(*library, o, subbands, blocks, &output, &seconds, &why)) return Fail(cmd, why);

  const std::string dir = options.outputDir + "/";
  std::unique_ptr<PendingFile> inputFile, outputFile;
  SubbandFiles bandFiles;
  if (!WriteChannels(dir + "input." + Extension(format), format, o.sampleRate, input, 0, frames,
                     &inputFile, &why) ||
      !PrepareSubbandFiles(o, subbands, blocks, dir + "subbands", format, frames, &bandFiles,
                           &why) ||
      !WriteChannels(dir + "output." + Extension(format), format, o.sampleRate, output, 0,
                     blocks * o.blockLength, &outputFile, &why))
    return Fail(cmd, why);
  std::vector<std::string> names{inputFile->path()};
  names.insert(names.end(), bandFiles.names.begin(), bandFiles.names.end());
  names.push_back(outputFile->path());
  std::vector<PendingFile*> files{inputFile.get()};
  for (auto& f : bandFiles.files) files.push_back(f.get());
  files.push_back(outputFile.get());
  if (!CommitAll(files, &why)) return Fail(cmd, why);

  const int64_t measured = CrossCorrelationDelay(input[0], output[0], 2 * reported + 4096);
  const double snr = ReconstructionSnrDb(input[0], output[0], reported);
  const double audioSeconds = static_cast<double>(blocks * o.blockLength) / o.sampleRate;

  const size_t w = 22;
  std::printf("kvhost demo: %s\n\n", DescribeBank(o).c_str());
  std::printf("%s%s (%s)\n", Indent("plug-in", w).c_str(), panel.Name().c_str(),
              LibraryPath(options.common.plugin).c_str());
  for (int32_t id : {PROP_INFO, PROP_SUBBAND_SAMPLE_RATE, PROP_SUBBAND_RANGE}) {
    const RecordedProperty* p = panel.Property(id);
    std::printf("%s%s\n", Indent(p != nullptr ? p->descriptor.label : "?", w).c_str(),
                panel.Show(id).c_str());
  }
  std::printf("%s%s\n", Indent("input pins", w).c_str(), PinList(panel).c_str());
  std::string outName;
  panel.PinName(0, PIN_OUTPUT, &outName);
  std::printf("%s%s %d samples per block\n", Indent("output pin", w).c_str(), outName.c_str(),
              panel.OutputBlockLength());
  std::printf("%s%s s log sweep 20 Hz to %s Hz plus white noise, %lld samples\n",
              Indent("signal", w).c_str(), Fixed(options.seconds, 1).c_str(), Fixed(top, 0).c_str(),
              static_cast<long long>(frames));
  std::printf("%smeasured %lld samples (cross-correlation peak), reported %d samples: %s\n",
              Indent("delay", w).c_str(), static_cast<long long>(measured), reported,
              measured == reported ? "equal" : "DIFFERENT");
  std::printf("%s%s dB (output against the input delayed by %d samples)\n",
              Indent("reconstruction SNR", w).c_str(), Fixed(snr, 1).c_str(), reported);
  std::printf("%s%s x real time (%s s of audio rebuilt in %s s)\n", Indent("speed", w).c_str(),
              Fixed(seconds > 0 ? audioSeconds / seconds : 0.0, 0).c_str(),
              Fixed(audioSeconds, 2).c_str(), Fixed(seconds, 4).c_str());
  std::printf("%s%s\n", Indent("files", w).c_str(), FilesSummary(options.outputDir, names).c_str());
  if (measured != reported)
    return Fail(cmd, "the measured delay differs from the one the plug-in reports");
  return 0;
}
