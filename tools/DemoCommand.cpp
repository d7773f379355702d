// kvhost demo: a generated sweep plus noise split, rebuilt through the plug-in, and judged.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>

#include "bankhost/BankRun.h"
#include "bankhost/PanelReport.h"
#include "tools/AtomicFile.h"
#include "tools/Commands.h"
#include "tools/Paths.h"
#include "tools/Report.h"
#include "tools/Signal.h"
#include "tools/SubbandBlock.h"
#include "tools/SubbandFiles.h"

namespace {

// The defaults set here are the ones that apply when an option is left out. The help texts in
// AddDemoCommand repeat them in words, so a change to a folder, length or format here has to be
// made there too.
struct DemoOptions {
  CommonOptions common;
  std::string outputDir = "out/demo";
  double seconds = 4.0;
  std::string format = "wav:float";  // the full-band files'; the subband files are float
};

// Settles everything it can before touching the disk: settings, file names, plug-in, splitter and
// both runs come first, then folders and files. The files stay pending through the whole loop and
// are committed together, so a failed block returns before any of them is committed.
int Run(const DemoOptions& options) {
  const char* cmd = "demo";
  const auto begin = std::chrono::steady_clock::now();
  BankConfig o = options.common.bank;
  std::string why;
  // The second check runs only if the first passes, so why holds the reason of whichever failed
  // first.
  if (!CheckBlockLength(o, &why) || !CheckSubbandRates(o, &why)) return Fail(cmd, why);
  int32_t format = 0;
  if (!ParseFormat(options.format, &format, &why))
    return Fail(cmd, "--format " + options.format + ": " + why);
  const int32_t bandFormat = SubbandFormat(format);
  // Rounded to the nearest whole sample: 4 s at 44100 Hz gives 176400. The shortest length the
  // option accepts, 0.001 s, would round to 0 at a rate below 500 Hz, which is what the next test
  // catches.
  const int64_t frames = static_cast<int64_t>(std::llround(options.seconds * o.sampleRate));
  if (frames <= 0) return Fail(cmd, "the signal must last longer than one sample");
  const std::string dir = options.outputDir + "/";
  const std::string inputName = dir + "input." + Extension(format);
  const std::string outputName = dir + "output." + Extension(format);
  const std::vector<std::string> bandNames = SubbandFileNames(o, dir + "subbands", bandFormat);
  // Input, subbands, output: the pending files are gathered in this same order for the commit. The
  // input counts as an output here because the demo generates it, hence the empty list of files
  // read.
  std::vector<std::string> names{inputName};
  names.insert(names.end(), bandNames.begin(), bandNames.end());
  names.push_back(outputName);
  if (!CheckOutputs({}, names, &why)) return Fail(cmd, why);
  // Declared before the panel, the splitter and both runs, which are built on it. Locals are
  // destroyed in reverse order, so the library goes last; keep it above them.
  auto library = OpenLibrary(options.common.plugin, &why);
  if (!library) return Fail(cmd, why);

  // The panel and the delay as the plug-in reports them for this configuration.
  ReferenceHost panel(*library, o.blockLength, o.sampleRate);
  PanelReport report;
  if (!ReadPanelReport(panel, o, &report, &why)) return Fail(cmd, why);
  // This one figure sets the number of blocks, the shift in the SNR, the range of the delay search
  // and the final verdict.
  const int32_t reported = report.delay;
  auto splitter = OpenSplitter(*library, &why);
  if (!splitter) return Fail(cmd, why);
  AnalysisRun analysis(*splitter, o, 1);
  if (!analysis.ok()) return Fail(cmd, std::string(analysis.name()) + ": " + analysis.error());
  SynthesisRun synthesis(*library, o, 1);
  if (!synthesis.ok()) return Fail(cmd, ConfigurationRefused(o, synthesis.error()));
  if (const std::string odd = OddStageWarning(o); !odd.empty()) Warn(cmd, odd);

  if (!MakeDirectories(options.outputDir, &why)) return Fail(cmd, why);
  // Integers of 16 bits or fewer are dithered, as synth writes them by default.
  const Dither dither{DitheredByDefault(format), 1};
  PendingFile inputFile(inputName, format, o.sampleRate, 1, "", dither);
  if (!inputFile.ok()) return Fail(cmd, inputFile.error());
  SubbandMetadata metadata;
  metadata.bank = o;
  metadata.bands = SubbandCount(o.settings);
  metadata.split = NewSplitId();
  metadata.frames = frames;
  // The full-band format goes into the metadata, not bandFormat, which is what the subband files
  // themselves are written in.
  metadata.format = FormatName(format);
  SubbandWriter bandFiles(metadata, bandNames, bandFormat, 1);
  if (!bandFiles.ok()) return Fail(cmd, bandFiles.error());
  PendingFile outputFile(outputName, format, o.sampleRate, 1, "", dither);
  if (!outputFile.ok()) return Fail(cmd, outputFile.error());

  // Kept under half the sample rate, the highest frequency that rate can carry: at 48000 Hz the
  // sweep ends at 21600 Hz.
  const double top = 0.45 * o.sampleRate;
  SweepPlusNoise signal(frames, o.sampleRate, 20.0, top, 0.5, 0.05, 1);
  // Enough blocks that the whole signal comes out of the bank, delay included.
  const int64_t m = o.blockLength;
  // Rounds up to whole blocks. With 192000 frames, a delay of 1000 and blocks of 512, 193511 / 512
  // gives 377 blocks, or 193024 samples, enough for the 193000 needed; 376 blocks would stop at
  // 192512.
  const int64_t blocks = (frames + reported + m - 1) / m;
  // The delay search looks at lags up to twice the reported delay, over the first stretch
  // of the signal: its cost and memory stay the same however long the demo runs.
  const int64_t maxLag = 2 * static_cast<int64_t>(reported) + 4096;
  // At least 65536 samples and at least four times the largest lag, but never more than the signal
  // has. A delay of 1000 gives maxLag 6096 and a window of 65536; a delay of 10000 gives 24096 and
  // 96384.
  const int64_t window = std::min<int64_t>(frames, std::max<int64_t>(65536, 4 * maxLag));
  std::vector<double> inputWindow, outputWindow;
  SnrMeter snr(reported, frames);
  std::vector<double> in(static_cast<size_t>(m)), out(static_cast<size_t>(m));
  // Analysis fills this block, then synthesis and the subband files both read it, so the files
  // hold exactly what was rebuilt. It is reused for each block and must be written out before the
  // next analysis.
  SubbandBlock subbands(o, 1);
  Progress progress("demo", blocks, static_cast<double>(m) / o.sampleRate);
  for (int64_t b = 0; b < blocks; ++b) {
    signal.Next(in.data(), m);
    if (!analysis.Process(in.data(), 0, subbands.bands(), subbands.strides(), 1))
      return Fail(cmd, std::string(analysis.name()) + ": " + analysis.error());
    if (!synthesis.Process(subbands.bands(), subbands.strides(), out.data(), 0, 1))
      return Fail(cmd, synthesis.error());
    snr.Add(in.data(), out.data(), m);
    for (int64_t i = 0; i < m; ++i) {
      // Position in the whole signal, not in the block: b = 2, m = 512 and i = 5 give 1029.
      const int64_t n = b * m + i;
      if (n < window) inputWindow.push_back(in[static_cast<size_t>(i)]);
      // The output is kept maxLag samples further than the input, so that the end of the input
      // window still has output to be compared with at the larger lags.
      if (n < window + maxLag) outputWindow.push_back(out[static_cast<size_t>(i)]);
    }
    // The output is written in whole blocks with the bank delay left in, so it starts later and
    // runs longer than the input. Writing stops at the first file that fails, and the error is
    // looked up in the same order.
    if (!inputFile.Write({in.data()}, std::min(m, frames - b * m)) || !bandFiles.Write(subbands) ||
        !outputFile.Write({out.data()}, m))
      return Fail(cmd, !inputFile.error().empty()   ? inputFile.error()
                       : !bandFiles.error().empty() ? bandFiles.error()
                                                    : outputFile.error());
    progress.Update(b + 1);
  }
  std::vector<PendingFile*> files{&inputFile};
  for (PendingFile* f : bandFiles.files()) files.push_back(f);
  files.push_back(&outputFile);
  if (!CommitAll(files, &why)) return Fail(cmd, why);
  for (PendingFile* f : files)
    if (f->clipped() > 0) Warn(cmd, f->ClipReport());

  const int64_t measured = CrossCorrelationDelay(inputWindow, outputWindow, maxLag);
  const double seconds = synthesis.processSeconds();
  // Counts every block processed, tail included, because the timings cover those too: 193024
  // samples at 48000 Hz is 4.02 s, not the 4 s asked for.
  const double audioSeconds = static_cast<double>(blocks * m) / o.sampleRate;
  // Runs from the top of Run, so it includes opening the plug-in, committing the files and the
  // delay search, but not printing the report.
  const double wholeSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();

  const size_t w = 22;
  std::fprintf(Out(), "kvhost demo: %s\n\n", DescribeBank(o).c_str());
  const std::string pluginPath = LibraryPath(options.common.plugin);
  std::fprintf(Out(), "%s%s (%s)\n", Indent("plug-in", w).c_str(), panel.Name().c_str(),
               pluginPath.c_str());
  std::fprintf(Out(), "%sSubbandSplitter (%s)\n", Indent("analysis plug-in", w).c_str(),
               SplitterBeside(pluginPath).c_str());
  for (int32_t id : {PROP_INFO, PROP_SUBBAND_SAMPLE_RATE, PROP_SUBBAND_RANGE}) {
    const RecordedProperty* p = panel.Property(id);
    std::fprintf(Out(), "%s%s\n", Indent(p != nullptr ? p->descriptor.label : "?", w).c_str(),
                 panel.Show(id).c_str());
  }
  std::fprintf(Out(), "%s%s\n", Indent("input pins", w).c_str(), PinList(panel).c_str());
  std::string outName;
  panel.PinName(0, PIN_OUTPUT, &outName);
  std::fprintf(Out(), "%s%s %d samples per block\n", Indent("output pin", w).c_str(),
               outName.c_str(), panel.OutputBlockLength());
  std::fprintf(Out(), "%s%s s log sweep 20 Hz to %s Hz plus white noise, %lld samples\n",
               Indent("signal", w).c_str(), Fixed(options.seconds, 1).c_str(),
               Fixed(top, 0).c_str(), static_cast<long long>(frames));
  std::fprintf(Out(), "%smeasured %lld samples (cross-correlation peak), reported %d samples: %s\n",
               Indent("delay", w).c_str(), static_cast<long long>(measured), reported,
               measured == reported ? "equal" : "DIFFERENT");
  std::fprintf(Out(), "%s(lags 0 to %lld over the first %lld samples)\n", Indent("", w).c_str(),
               static_cast<long long>(maxLag), static_cast<long long>(window));
  std::fprintf(Out(), "%s%s dB (output against the input delayed by %d samples)\n",
               Indent("reconstruction SNR", w).c_str(), Fixed(snr.SnrDb(), 1).c_str(), reported);
  // A clock too coarse to see the work can give 0 seconds; the speed is then shown as 0 rather
  // than divided by zero.
  std::fprintf(Out(), "%s%s x real time inside Process%s (%s s of audio rebuilt in %s s)\n",
               Indent("speed", w).c_str(),
               Fixed(seconds > 0 ? audioSeconds / seconds : 0.0, 0).c_str(),
               library->bridged() ? ", the bridge's round trips included" : "",
               Fixed(audioSeconds, 2).c_str(), Fixed(seconds, 4).c_str());
  std::fprintf(Out(),
               "%s%s x real time for the whole command (%s s: signal, analysis, synthesis, "
               "files and delay search)\n",
               Indent("", w).c_str(),
               Fixed(wholeSeconds > 0 ? audioSeconds / wholeSeconds : 0.0, 0).c_str(),
               Fixed(wholeSeconds, 3).c_str());
  std::fprintf(Out(), "%s%s\n", Indent("files", w).c_str(),
               FilesSummary(options.outputDir, names).c_str());
  // Tested last, so on a mismatch the files are already committed and the full report printed, yet
  // the exit status is 1. The match must be exact: one sample off fails.
  if (measured != reported)
    return Fail(cmd, "the measured delay differs from the one the plug-in reports");
  return 0;
}

}  // namespace

// The option parser writes into the shared options through references taken here, and the returned
// closure holds a shared pointer to them. That keeps them alive after this function returns, until
// the command runs.
Command AddDemoCommand(CLI::App& app) {
  auto options = std::make_shared<DemoOptions>();
  DemoOptions& o = *options;
  CLI::App* c = app.add_subcommand(
      "demo", "split a generated sweep plus noise, rebuild it through the plug-in, and report");
  AddBankOptions(c, &o.common, Defaults::kFixed, Side::kBoth);
  AddRunOptions(c);
  c->add_option("-o,--output", o.outputDir, "folder for the sound files (default out/demo)")
      ->type_name("DIR");
  c->add_option_function<std::string>(
       "--seconds",
       [&o](const std::string& v) {
         char* end = nullptr;
         const double seconds = std::strtod(v.c_str(), &end);
         // The empty text needs its own test, since strtod stops at its terminator as if all had
         // been read. Trailing characters are refused, so 4s fails while 4 and 4e0 pass; isfinite
         // turns away nan, which would slip through both range comparisons.
         if (v.empty() || *end != '\0' || !std::isfinite(seconds) || seconds < 0.001 ||
             seconds > 3600.0)
           Refuse("--seconds", v, "a length in seconds from 0.001 to 3600");
         o.seconds = seconds;
       },
       "length of the test signal (default 4)")
      ->type_name("SECONDS");
  c->add_option("--format", o.format,
                "format of the full-band files, e.g. wav, wav:pcm24, flac (default "
                "wav:float); the subband files are floating point")
      ->type_name("FORMAT");
  return {c, [options] { return Run(*options); }};
}
