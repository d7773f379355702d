// kvhost response: the round trip's magnitude response and aliasing, as a table and a plot.
#include <fcntl.h>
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
#include "tools/Gains.h"
#include "tools/Paths.h"
#include "tools/Report.h"
#include "tools/Signal.h"

extern char** environ;

namespace {

struct ResponseOptions {
  CommonOptions common;
  std::string prefix = "response";  // writes PREFIX.csv and PREFIX.png
  bool noPlot = false;
  GainOptions gains;  // the edited bank: subbands scaled between the two halves
};

// Debian's own interpreter first: that is where python3-matplotlib installs.
std::string Python() {
  return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

// Runs `args` with its output silenced; true when it exited with status 0.
bool RunQuietly(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  int status = 0;
  const bool ran = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0 &&
                   waitpid(child, &status, 0) == child && WIFEXITED(status) &&
                   WEXITSTATUS(status) == 0;
  posix_spawn_file_actions_destroy(&actions);
  return ran;
}

int Run(const ResponseOptions& options) {
  const char* cmd = "response";
  const bool plot = !options.noPlot;
  std::string why;
  const BankOptions& o = options.common.bank;
  if (!CheckBlockLength(o, &why)) return Fail(cmd, why);
  const std::string csvPath = options.prefix + ".csv";
  const std::string pngPath = options.prefix + ".png";
  std::vector<std::string> outputs{csvPath};
  if (plot) outputs.push_back(pngPath);
  if (!CheckOutputs({}, outputs, &why)) return Fail(cmd, why);
  // The plotting script lies beside kvhost in the build tree, in share/ once installed.
  const std::string script = BesideProgram("plot_response.py", KVHOST_SCRIPT_DIR);
  if (plot && access(script.c_str(), R_OK) != 0)
    return Fail(
        cmd, "cannot find the plotting script " + script + " (--no-plot writes the table alone)");
  // Before the work: the plot needs matplotlib.
  if (plot && !RunQuietly({Python(), "-c",
                           "import matplotlib; matplotlib.use('Agg'); import matplotlib.pyplot, "
                           "numpy"}))
    return Fail(cmd,
                "the plot needs python3 with matplotlib and numpy (python3-matplotlib), which "
                "are not installed; --no-plot writes the table alone");
  std::vector<double> gains;
  if (!ResolveGains(options.gains, SubbandCount(o.settings), &gains, &why)) return Fail(cmd, why);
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
  AnalysisRun analysis(*library, o, 1);
  if (!analysis.ok()) return Fail(cmd, analysis.error());
  SynthesisRun synthesis(*library, o, 1);
  if (!synthesis.ok()) return Fail(cmd, synthesis.error());
  SubbandBlock bands(o, 1);
  std::vector<double> in(static_cast<size_t>(o.blockLength)), out(static_cast<size_t>(length));
  std::vector<double*> input{in.data()};
  std::vector<double*> output(1);
  Progress progress("response", period, 0.0);
  for (int32_t offset = 0; offset < period; ++offset) {
    analysis.Reset();
    synthesis.Reset();
    for (int64_t b = 0; b < blocks; ++b) {
      std::fill(in.begin(), in.end(), 0.0);
      if (b == 0) in[static_cast<size_t>(offset)] = 1.0;
      analysis.Process(input, &bands);
      bands.Scale(gains);
      output[0] = out.data() + b * o.blockLength;
      synthesis.Process(bands, output);
      if (analysis.failed() || synthesis.failed())
        return Fail(cmd, analysis.failed() ? analysis.error() : synthesis.error());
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
  std::fprintf(Out(), "kvhost response: %s\n", DescribeBank(o).c_str());
  if (const std::string edited = DescribeGains(gains); !edited.empty())
    std::fprintf(Out(),
                 "  edited bank: %s (the aliasing column shows what the edit lets through)\n",
                 edited.c_str());
  std::fprintf(Out(), "  bank delay: %d samples (%s ms), as the plug-in reports it\n", delay,
               Fixed(1000.0 * delay / o.sampleRate, 3).c_str());
  std::fprintf(Out(),
               "  round trip: %s to %s dB (ripple %s dB peak to peak), aliasing at most %s dB\n",
               Fixed(lowest, 4).c_str(), Fixed(highest, 4).c_str(),
               Fixed(highest - lowest, 4).c_str(), Fixed(aliasPeak, 1).c_str());
  std::fprintf(Out(), "  %s: %zu frequencies from 0 to %d Hz\n", csvPath.c_str(), n / 2 + 1,
               o.sampleRate / 2);
  if (!plot) return 0;

  // The plot: matplotlib through python3, with fixed arguments and no shell.
  std::string edges;
  for (int32_t p = 1; p < SubbandCount(o.settings); ++p) {
    double low, high;
    SubbandEdges(o, p, &low, &high);
    if (!edges.empty()) edges += ',';
    edges += Fixed(low, 3);
  }
  // The plot is drawn into its pending file; matplotlib judges the format by the suffix.
  AtomicFile pngFile(pngPath, ".png");
  if (!pngFile.ok()) return Fail(cmd, pngFile.error());
  close(pngFile.TakeDescriptor());
  const std::string edited = DescribeGains(gains);
  const std::string title = DescribeBank(o) + (edited.empty() ? "" : "; " + edited);
  const std::string filter = FilterName(o.settings.filterType);
  const std::string rate = std::to_string(o.sampleRate);
  const std::string python = Python();
  // The octave tree's bands are even on a log axis.
  const std::string scale = o.settings.treeStructure != 0 ? "log" : "linear";
  std::vector<std::string> args{python, script, csvPath, pngFile.temporaryPath(), title, filter,
                                rate,   edges,  scale,   std::to_string(delay)};
  if (!RunQuietly(args))
    return Fail(cmd, "python3 with matplotlib could not draw " + pngPath + " (the table is in " +
                         csvPath + ")");
  if (!pngFile.Commit()) return Fail(cmd, pngFile.error());
  std::fprintf(Out(), "  %s: the plot\n", pngPath.c_str());
  return 0;
}

}  // namespace

Command AddResponseCommand(CLI::App& app) {
  auto options = std::make_shared<ResponseOptions>();
  ResponseOptions& o = *options;
  CLI::App* c = app.add_subcommand(
      "response",
      "measure the round trip's magnitude response and aliasing through the plug-in, with the "
      "prototypes' responses, as CSV and a PNG plot");
  AddBankOptions(c, &o.common, Defaults::kFixed, Side::kBoth);
  c->add_option("-o,--output", o.prefix, "writes PREFIX.csv and PREFIX.png (default response)")
      ->type_name("PREFIX");
  c->add_flag("--no-plot", o.noPlot, "write the CSV only");
  c->add_option("--gain", o.gains.gains,
                "BANDS=DB or BANDS=mute, as synth takes it: the response of the edited bank, its "
                "aliasing included, as the user will hear it; repeatable")
      ->allow_extra_args(false)  // one value each: the files after it stay files
      ->type_name("BANDS=DB");
  c->add_option("--solo", o.gains.solos,
                "BANDS: the response with only these subbands kept; repeatable")
      ->allow_extra_args(false)
      ->type_name("BANDS");
  return {c, [options] { return Run(*options); }};
}
