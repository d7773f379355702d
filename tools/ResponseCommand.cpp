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

#include "bankhost/BankRun.h"
#include "bankhost/Gains.h"
#include "bankhost/PanelReport.h"
#include "bankhost/Prototype.h"
#include "bankhost/Response.h"
#include "tools/AtomicFile.h"
#include "tools/Commands.h"
#include "tools/Paths.h"
#include "tools/Report.h"
#include "tools/Signal.h"

// Passed to posix_spawnp so that the child gets this process's environment, PATH included.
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
  // These redirections take effect in the child alone; the command's own output and error streams
  // stay as they are.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  int status = 0;
  // The order matters: there is a child to wait for only after a successful spawn, and an exit
  // status only after a normal exit. A child ended by a signal counts as failed.
  const bool ran = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0 &&
                   waitpid(child, &status, 0) == child && WIFEXITED(status) &&
                   WEXITSTATUS(status) == 0;
  posix_spawn_file_actions_destroy(&actions);
  return ran;
}

// Goes from cheap checks to the measurement, then writes the table, then the plot. Each step that
// fails ends the run through Fail. Folders and files are left until the numbers are ready, so a
// refusal before that leaves nothing behind.
int Run(const ResponseOptions& options) {
  const char* cmd = "response";
  const bool plot = !options.noPlot;
  std::string why;
  const BankConfig& o = options.common.bank;
  if (!CheckBlockLength(o, &why)) return Fail(cmd, why);
  const std::string csvPath = options.prefix + ".csv";
  const std::string pngPath = options.prefix + ".png";
  std::vector<std::string> outputs{csvPath};
  // The picture's name is checked only when it will be written, so --no-plot is not stopped by a
  // folder called PREFIX.png.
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
  // Locals are destroyed in reverse order, so the library outlives the splitter and both runs made
  // further down. Keep this order of declaration.
  auto library = OpenLibrary(options.common.plugin, &why);
  if (!library) return Fail(cmd, why);
  PanelReport report;
  if (!ReadPanelReport(*library, o, false, &report, &why)) return Fail(cmd, why);
  const int32_t delay = report.delay;
  auto splitter = OpenSplitter(*library, &why);
  if (!splitter) return Fail(cmd, why);

  const ResponsePlan plan = PlanResponse(o.settings, delay, o.blockLength);
  const size_t n = static_cast<size_t>(plan.points);
  AnalysisRun analysis(*splitter, o, 1);
  if (!analysis.ok()) return Fail(cmd, std::string(analysis.name()) + ": " + analysis.error());
  SynthesisRun synthesis(*library, o, 1);
  if (!synthesis.ok()) return Fail(cmd, ConfigurationRefused(o, synthesis.error()));
  // Progress counts positions here, plan.period in all, not blocks of sound. The 0.0 seconds per
  // block therefore make its audio and speed figures zero, while the share and the time left still
  // hold.
  Progress progress("response", plan.period, 0.0);
  std::vector<double> rows;
  // A new position starts when the one before it is done.
  const auto done = [&](int32_t position) {
    // Position 0 is skipped since nothing is finished when it starts; the call after MeasureBank
    // reports the full count.
    if (position > 0) progress.Update(position);
  };
  if (!MeasureBank(analysis, synthesis, plan, gains, done, &rows, &why)) return Fail(cmd, why);
  progress.Update(plan.period);
  ResponseTally tally(plan.period, plan.points);
  std::vector<std::complex<double>> spectrum(n);
  for (int32_t r = 0; r < plan.period; ++r) {
    // Fft works in place, so the previous spectrum must be cleared. The zeros after the copied row
    // also pad it from plan.length to n points, which requires plan.length to be no more than n.
    std::fill(spectrum.begin(), spectrum.end(), 0.0);
    std::copy(rows.begin() + r * plan.length, rows.begin() + (r + 1) * plan.length,
              spectrum.begin());
    Fft(spectrum, false);
    tally.Add(spectrum.data());
  }

  // The four designs' prototypes on the same grid.
  std::vector<std::vector<double>> designs;
  for (int32_t f = 0; f < 4; ++f) {
    std::vector<double> h = ProbePrototype(*library, f, &why);
    if (h.empty()) return Fail(cmd, why);
    // Padding each prototype with zeros to the same n makes bin k the same frequency as in the
    // tally, so the columns can share one row.
    std::vector<std::complex<double>> hs(n);
    std::copy(h.begin(), h.end(), hs.begin());
    Fft(hs, false);
    std::vector<double> db(n / 2 + 1);
    // The floor of 1e-12 turns an exact zero into -240 dB instead of minus infinity. Bins 0 to n/2
    // are enough because the prototype is real and its upper half mirrors the lower one.
    for (size_t k = 0; k <= n / 2; ++k) db[k] = 20.0 * std::log10(std::max(std::abs(hs[k]), 1e-12));
    designs.push_back(std::move(db));
  }

  std::ostringstream csv;
  // The four prototype columns are named by hand, in the order in which the loop above probed
  // designs 0 to 3. A change to that order or number has to be made here and in the row's format
  // too.
  csv << "frequency_hz,roundtrip_db,aliasing_db,prototype_32C_db,prototype_32D_db,"
         "prototype_32E_db,prototype_64E_db\n";
  double lowest = 1e9, highest = -1e9, aliasPeak = -1e9;
  char line[256];
  for (size_t k = 0; k <= n / 2; ++k) {
    const double magnitude = tally.RoundTripDb(static_cast<int64_t>(k));
    const double alias = tally.AliasingDb(static_cast<int64_t>(k));
    lowest = std::min(lowest, magnitude);
    highest = std::max(highest, magnitude);
    aliasPeak = std::max(aliasPeak, alias);
    // Bin k lies at k · rate / n: with 48000 Hz and 4096 points, bin 1 is 11.71875 Hz and the
    // last, 2048, is 24000 Hz.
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
  // From here on the table is already committed, so a failure in the plot still leaves the CSV in
  // place.
  if (!plot) return 0;

  // The plot: matplotlib through python3, with fixed arguments and no shell.
  std::string edges;
  // Starts at 1 because only the borders between subbands are wanted: four subbands give three
  // lower edges, joined by commas into a single argument.
  for (int32_t p = 1; p < SubbandCount(o.settings); ++p) {
    double low, high;
    SubbandEdges(o, p, &low, &high);
    if (!edges.empty()) edges += ',';
    edges += Fixed(low, 3);
  }
  // The plot is drawn into its pending file; matplotlib judges the format by the suffix.
  AtomicFile pngFile(pngPath, ".png");
  if (!pngFile.ok()) return Fail(cmd, pngFile.error());
  // The script opens the file by its path, so this process gives up its own descriptor first.
  close(pngFile.TakeDescriptor());
  const std::string edited = DescribeGains(gains);
  const std::string title = DescribeBank(o) + (edited.empty() ? "" : "; " + edited);
  const std::string filter = FilterName(o.settings.filterType);
  const std::string rate = std::to_string(o.sampleRate);
  const std::string python = Python();
  // The octave tree's bands are even on a log axis.
  const std::string scale = o.settings.treeStructure != 0 ? "log" : "linear";
  // The arguments are positional, so their order has to agree with what the script reads. As no
  // shell splits them, a title with spaces or a semicolon arrives whole.
  std::vector<std::string> args{python, script, csvPath, pngFile.temporaryPath(), title, filter,
                                rate,   edges,  scale,   std::to_string(delay)};
  if (!RunQuietly(args))
    return Fail(cmd, "python3 with matplotlib could not draw " + pngPath + " (the table is in " +
                         csvPath + ")");
  // The picture is committed only after the script has exited with status 0, so a failed drawing
  // never gets that far.
  if (!pngFile.Commit()) return Fail(cmd, pngFile.error());
  std::fprintf(Out(), "  %s: the plot\n", pngPath.c_str());
  return 0;
}

}  // namespace

Command AddResponseCommand(CLI::App& app) {
  // The options are filled when the command line is parsed, after this function has returned. The
  // lambda's copy of the shared pointer keeps them alive for the references CLI11 holds and for
  // Run.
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
  AddGainOptions(c, &o.gains, GainUse::kResponse);
  return {c, [options] { return Run(*options); }};
}
