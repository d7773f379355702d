// kvhost response: the round trip's magnitude response and aliasing, as a table and a plot.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <sstream>

#include "bankhost/Prototype.h"
#include "tools/AtomicFile.h"
#include "tools/BankRun.h"
#include "tools/Commands.h"
#include "tools/Report.h"
#include "tools/Signal.h"

extern char** environ;

int RunResponse(const ResponseOptions& options) {
  const char* cmd = "response";
  std::string why;
  const BankOptions& o = options.common.bank;
  if (!CheckBlockLength(o, &why)) return Fail(cmd, why);
  const std::string csvPath = options.prefix + ".csv";
  const std::string pngPath = options.prefix + ".png";
  std::vector<std::string> outputs{csvPath};
  if (options.plot) outputs.push_back(pngPath);
  if (!CheckOutputs({}, outputs, &why)) return Fail(cmd, why);
  // The plotting script lies beside kvhost in the build tree, in share/ once installed.
  const std::string script = BesideProgram("plot_response.py", KVHOST_SCRIPT_DIR);
  if (options.plot && access(script.c_str(), R_OK) != 0)
    return Fail(
        cmd, "cannot find the plotting script " + script + " (--no-plot writes the table alone)");
  auto library = OpenLibrary(options.common.plugin, &why);
  if (!library) return Fail(cmd, why);
  ReferenceHost panel(*library, o.blockLength, o.sampleRate);
  int32_t delay = -1;
  if (!ConfigurePanel(panel, o, &delay, &why)) return Fail(cmd, why);

  // The bank repeats itself every 2^S samples; averaging the responses to an impulse at
  // each of those positions keeps the time-invariant part, and what is left over is the
  // aliasing that the bank does not cancel.
  const int32_t period = 1 << o.settings.numStages;
  const int64_t span = 2 * static_cast<int64_t>(delay) + period + 2 * o.blockLength;
  const int64_t blocks = (span + o.blockLength - 1) / o.blockLength;
  const int64_t length = blocks * o.blockLength;
  const size_t n = std::max<size_t>(NextPowerOfTwo(static_cast<size_t>(length)), 8192);
  std::vector<std::complex<double>> sum(n), spectrum(n);
  std::vector<double> power(n / 2 + 1, 0.0);
  auto analyzers = MakeAnalyzers(*library, o, 1, &why);
  if (analyzers.empty()) return Fail(cmd, why);
  SubbandAnalyzer& analysis = *analyzers[0];
  SynthesisChannel synthesis(*library, o);
  if (!synthesis.ok()) return Fail(cmd, synthesis.error());
  const int32_t count = SubbandCount(o.settings);
  std::vector<std::vector<double>> bands(static_cast<size_t>(count));
  std::vector<double*> bandPointers(static_cast<size_t>(count));
  std::vector<const double*> constPointers(static_cast<size_t>(count));
  std::vector<double> in(static_cast<size_t>(o.blockLength)), out(static_cast<size_t>(length));
  Progress progress("response", period);
  for (int32_t offset = 0; offset < period; ++offset) {
    analysis.Reset();
    synthesis.host().Stop();
    synthesis.host().Start();
    for (int32_t p = 0; p < count; ++p) {
      bands[static_cast<size_t>(p)].assign(
          static_cast<size_t>(SubbandBlockLength(o.settings, o.blockLength, p)), 0.0);
      bandPointers[static_cast<size_t>(p)] = bands[static_cast<size_t>(p)].data();
      constPointers[static_cast<size_t>(p)] = bands[static_cast<size_t>(p)].data();
    }
    for (int64_t b = 0; b < blocks; ++b) {
      std::fill(in.begin(), in.end(), 0.0);
      if (b == 0) in[static_cast<size_t>(offset)] = 1.0;
      analysis.Process(in.data(), bandPointers.data());
      synthesis.Process(constPointers, out.data() + b * o.blockLength);
    }
    std::fill(spectrum.begin(), spectrum.end(), 0.0);
    for (int64_t i = 0; i + offset < length; ++i)
      spectrum[static_cast<size_t>(i)] = out[static_cast<size_t>(i + offset)];
    Fft(spectrum, false);
    for (size_t k = 0; k < n; ++k) sum[k] += spectrum[k];
    for (size_t k = 0; k <= n / 2; ++k) power[k] += std::norm(spectrum[k]);
    progress.Update(offset + 1);
  }

  // The four designs' prototypes on the same grid.
  std::vector<std::vector<double>> designs;
  for (int32_t f = 0; f < 4; ++f) {
    std::vector<double> h = ProbePrototype(*library, f, &why);
    if (h.empty()) return Fail(cmd, why);
    std::vector<std::complex<double>> hs(n);
    std::copy(h.begin(), h.end(), hs.begin());
    Fft(hs, false);
    std::vector<double> db(n / 2 + 1);
    for (size_t k = 0; k <= n / 2; ++k) db[k] = 20.0 * std::log10(std::max(std::abs(hs[k]), 1e-12));
    designs.push_back(std::move(db));
  }

  std::ostringstream csv;
  csv << "frequency_hz,roundtrip_db,aliasing_db,prototype_32C_db,prototype_32D_db,"
         "prototype_32E_db,prototype_64E_db\n";
  double lowest = 1e9, highest = -1e9, aliasPeak = -1e9;
  char line[256];
  for (size_t k = 0; k <= n / 2; ++k) {
    const std::complex<double> mean = sum[k] / static_cast<double>(period);
    const double magnitude = 20.0 * std::log10(std::max(std::abs(mean), 1e-12));
    const double residual = std::max(power[k] / period - std::norm(mean), 1e-24);
    const double alias = 10.0 * std::log10(residual);
    lowest = std::min(lowest, magnitude);
    highest = std::max(highest, magnitude);
    aliasPeak = std::max(aliasPeak, alias);
    std::snprintf(line, sizeof line, "%.6f,%.8f,%.4f,%.4f,%.4f,%.4f,%.4f\n",
                  static_cast<double>(k) * o.sampleRate / static_cast<double>(n), magnitude, alias,
                  designs[0][k], designs[1][k], designs[2][k], designs[3][k]);
    csv << line;
  }

  if (!MakeParentDirectories(options.prefix, &why)) return Fail(cmd, why);
  AtomicFile csvFile(csvPath);
  if (!csvFile.Write(csv.str()) || !csvFile.Commit()) return Fail(cmd, csvFile.error());
  std::printf("kvhost response: %s\n", DescribeBank(o).c_str());
  std::printf("  bank delay: %d samples (%s ms), as the plug-in reports it\n", delay,
              Fixed(1000.0 * delay / o.sampleRate, 3).c_str());
  std::printf("  round trip: %s to %s dB (ripple %s dB peak to peak), aliasing at most %s dB\n",
              Fixed(lowest, 4).c_str(), Fixed(highest, 4).c_str(),
              Fixed(highest - lowest, 4).c_str(), Fixed(aliasPeak, 1).c_str());
  std::printf("  %s: %zu frequencies from 0 to %d Hz\n", csvPath.c_str(), n / 2 + 1,
              o.sampleRate / 2);
  if (!options.plot) return 0;

  // The plot: matplotlib through python3, with fixed arguments and no shell.
  std::string edges;
  for (int32_t p = 1; p < count; ++p) {
    double low, high;
    SubbandEdges(o, p, &low, &high);
    if (!edges.empty()) edges += ',';
    edges += Fixed(low, 3);
  }
  // The plot is drawn into its pending file; matplotlib judges the format by the suffix.
  AtomicFile pngFile(pngPath, ".png");
  if (!pngFile.ok()) return Fail(cmd, pngFile.error());
  close(pngFile.TakeDescriptor());
  const std::string title = DescribeBank(o);
  const std::string filter = FilterName(o.settings.filterType);
  const std::string rate = std::to_string(o.sampleRate);
  // Debian's own interpreter first: that is where python3-matplotlib installs.
  const std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  // The octave tree's bands are even on a log axis.
  const std::string scale = o.settings.treeStructure != 0 ? "log" : "linear";
  std::vector<std::string> args{python, script, csvPath, pngFile.temporaryPath(), title, filter,
                                rate,   edges,  scale,   std::to_string(delay)};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  int status = 0;
  if (posix_spawnp(&child, python.c_str(), nullptr, nullptr, argv.data(), environ) != 0 ||
      waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return Fail(cmd, "python3 with matplotlib could not draw " + pngPath + " (the table is in " +
                         csvPath + ")");
  if (!pngFile.Commit()) return Fail(cmd, pngFile.error());
  std::printf("  %s: the plot\n", pngPath.c_str());
  return 0;
}
