/*
 * Checks settings, finds and loads the two plug-in libraries, and runs blocks through them,
 * reporting failure by exceptions and without touching Python objects. Settings pass through
 * ParseSettings and then CheckBlockAndRate, and the resulting BankConfig is what the report, the
 * layout and the runs are made from. Analysis and Synthesis share the base LockedHalf, which keeps
 * the libraries loaded and checks the hosted run after each call. Plug-in work takes the lock from
 * Libraries::lock, which is a real one when a library runs through the bridge. That lock isn't
 * recursive, so code holding it must not construct a half or call Run.
 */
#include "python/Native.h"

#include <dlfcn.h>
#include <unistd.h>

#include "bankhost/Gains.h"
#include "bankhost/Response.h"

namespace sbm {

namespace {

// Words the refusals alike: a setting's name, what it takes, and the value given in quotes.
[[noreturn]] void Refuse(const std::string& setting, const std::string& value,
                         const std::string& values) {
  throw BadValue(setting + " takes " + values + ", not '" + value + "'");
}

// Asks for read permission and not just presence, so a file that can't be read counts as missing
// and the search goes on.
bool Exists(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

// The folder of the module's own file, found from one of its addresses.
std::string ModuleFolder() {
  // dladdr names the loaded file that contains an address; a function of this module gives the
  // module's own path, whatever the current folder or sys.path is.
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ModuleFolder), &info) == 0 || info.dli_fname == nullptr)
    return ".";
  const std::string file = info.dli_fname;
  const size_t slash = file.find_last_of('/');
  // For a file directly under the root the folder is empty, and adding "/SubbandMixer.so" to it
  // still makes a right path.
  return slash == std::string::npos ? "." : file.substr(0, slash);
}

}  // namespace

BankSettings ParseSettings(const std::string& tree, int64_t stages, const std::string& filter,
                           const std::string& layout) {
  BankSettings s;
  if (tree != "octave" && tree != "uniform") Refuse("tree", tree, TREE_VALUES);
  s.treeStructure = tree == "octave" ? 1 : 0;
  // Checked while still 64 bits wide. Narrowed first, 4294967300 would turn into 4 and pass.
  if (stages < 1 || stages > 8) Refuse("stages", std::to_string(stages), STAGES_VALUES);
  s.numStages = static_cast<int32_t>(stages);
  // A negative number means that the name isn't known.
  s.filterType = FilterFromName(filter);
  if (s.filterType < 0) Refuse("filter", filter, FILTER_VALUES);
  if (layout != "parallel" && layout != "serial") Refuse("layout", layout, LAYOUT_VALUES);
  s.inputStructure = layout == "serial" ? 1 : 0;
  return s;
}

// Checks the ranges before the casts to 32 bits, then whether the block suits the tree. With 4
// stages a block of 1008 = 63*16 is accepted, while 1000 isn't a multiple of 16 and is refused.
BankConfig CheckBlockAndRate(const BankSettings& settings, int64_t block, int64_t rate) {
  if (block < 1 || block > MAX_BLOCK_LENGTH) Refuse("block", std::to_string(block), BLOCK_VALUES);
  if (rate < 1 || rate > MAX_SAMPLE_RATE) Refuse("rate", std::to_string(rate), RATE_VALUES);
  const BankConfig config{settings, static_cast<int32_t>(block), static_cast<int32_t>(rate)};
  const std::string problem = BlockLengthProblem(config);
  if (!problem.empty()) throw BadValue(problem);
  return config;
}

// Lists the samples of each subband in one block, lowest first. The default octave bank splits
// 1024 into 64, 64, 128, 256 and 512.
BlockLayout LayoutOf(const BankConfig& config) {
  BlockLayout layout{config.blockLength, {}};
  for (int32_t p = 0; p < SubbandCount(config.settings); ++p)
    layout.lengths.push_back(SubbandBlockLength(config.settings, config.blockLength, p));
  return layout;
}

// Written as keyword arguments in the constructor's order, because Bank::Describe puts it between
// parentheses; the docstring examples compare it letter by letter.
std::string SettingsText(const BankConfig& c) {
  return std::string("tree='") + (c.settings.IsOctaveTree() ? "octave" : "uniform") +
         "', stages=" + std::to_string(c.settings.numStages) + ", filter='" +
         FilterName(c.settings.filterType) + "', layout='" +
         (c.settings.inputStructure != 0 ? "serial" : "parallel") +
         "', block=" + std::to_string(c.blockLength) + ", rate=" + std::to_string(c.sampleRate);
}

// A library in the module's own folder wins over the one in the install folder, and the error
// names both places.
std::string DefaultMixerPath() {
  const std::string here = ModuleFolder();
  const std::string beside = here + "/SubbandMixer.so";
  if (Exists(beside)) return beside;
  const std::string installed = here + "/" + SUBBANDMIXER_PLUGIN_DIR + "/SubbandMixer.so";
  if (Exists(installed)) return installed;
  throw LibraryFailure("cannot find SubbandMixer.so beside the module (" + here + ") or in " +
                       here + "/" + SUBBANDMIXER_PLUGIN_DIR +
                       ", where cmake --install puts it (plugin= names another build)");
}

// The splitter is looked for beside the mixer, so the two halves come from one build. If it fails
// to load, the exception also releases the mixer loaded just before.
Libraries::Libraries(const std::string& mixerPath)
    : m_mixer(std::make_unique<PluginLibrary>(mixerPath)) {
  if (!m_mixer->loaded()) throw LibraryFailure(m_mixer->error());
  m_splitter = std::make_unique<PluginLibrary>(SplitterBeside(mixerPath));
  if (!m_splitter->loaded()) throw LibraryFailure(m_splitter->error());
}

// Two native libraries get an empty lock, so runs on separate instances go on in parallel. When
// either one is bridged, both halves take the same mutex, since the bridge serves one call at a
// time.
std::unique_lock<std::mutex> Libraries::lock() const {
  if (m_mixer->bridged() || m_splitter->bridged()) return std::unique_lock<std::mutex>(m_bridge);
  return std::unique_lock<std::mutex>();
}

PanelReport ReadReport(const Libraries& libraries, const BankConfig& config) {
  const auto held = libraries.lock();
  PanelReport report;
  std::string why;
  // The reason gets the plug-in's name in front when the library itself has failed; otherwise it
  // stands alone.
  if (!ReadPanelReport(libraries.mixer(), config, true, &report, &why))
    throw LibraryFailure(libraries.mixer().failed() ? "SubbandMixer: " + why : why);
  return report;
}

// Returns one factor per subband, or throws BadValue naming the entry at fault. Each gain becomes
// a range from its subband to the same subband, the form ResolveGains takes.
std::vector<double> GainFactors(const std::vector<Gain>& gains, int32_t count) {
  std::vector<GainEntry> entries;
  for (const Gain& g : gains)
    entries.push_back(GainEntry{{g.subband, g.subband, false}, g.mute, g.db});
  std::vector<double> factors;
  GainRefusal refusal;
  if (ResolveGains(entries, {}, count, &factors, &refusal)) return factors;
  // The entries were added in the order of gains, so the refused index fits both lists.
  const Gain& g = gains[refusal.entry];
  const std::string entry = "gains[" + std::to_string(g.subband) + "]";
  if (refusal.problem == GainProblem::kOutOfRange)
    throw BadValue(entry + " = " + g.shown +
                   ": the gain is a number of dB up to +120, or None (or 'mute') to mute");
  if (refusal.problem == GainProblem::kNamedTwice) throw BadValue("gains " + refusal.reason);
  throw BadValue(entry + ": " + refusal.reason);
}

template <class HostedRun, class Half>
LockedHalf<HostedRun, Half>::LockedHalf(std::shared_ptr<const Libraries> libraries,
                                        const PluginLibrary& library, const BankConfig& config,
                                        int32_t channels)
    : m_libraries(std::move(libraries)) {
  // Held until the constructor ends, as making the run already calls into the plug-in.
  const auto held = m_libraries->lock();
  m_run = std::make_unique<HostedRun>(library, config, channels);
  if (!m_run->ok())
    throw LibraryFailure(std::string(m_run->name()) + ": " +
                         ConfigurationRefused(config, m_run->error()));
}

template <class HostedRun, class Half>
void LockedHalf<HostedRun, Half>::Check() const {
  // Called after each Process, which reports trouble through ok() and not by a return value.
  if (!m_run->ok()) throw LibraryFailure(std::string(m_run->name()) + ": " + m_run->error());
}

// The template's bodies are in this source file, so other files link against these two instances;
// another kind of half would need its own line.
template class LockedHalf<AnalysisRun, AnalysisHalf>;
template class LockedHalf<SynthesisRun, SynthesisHalf>;

// The pointer is copied and not moved into the base, because the next argument still reads the
// library through it.
Analysis::Analysis(std::shared_ptr<const Libraries> libraries, const BankConfig& config,
                   int32_t channels)
    : LockedHalf(libraries, libraries->splitter(), config, channels) {}

// Locks for one run of blocks at a time, so other threads get a turn at the bridge between runs.
// It returns true or throws.
bool Analysis::Run(const double* input, int64_t inputStride, double* const* bands,
                   const int64_t* bandStrides, int64_t blocks) {
  const auto held = m_libraries->lock();
  m_run->Process(input, inputStride, bands, bandStrides, blocks);
  Check();
  return true;
}

Synthesis::Synthesis(std::shared_ptr<const Libraries> libraries, const BankConfig& config,
                     int32_t channels)
    : LockedHalf(libraries, libraries->mixer(), config, channels) {}

// Like Analysis::Run, with one factor per subband for the plug-in's host to apply on the way in.
bool Synthesis::Run(const double* const* bands, const int64_t* bandStrides, double* output,
                    int64_t outputStride, int64_t blocks, const double* factors) {
  const auto held = m_libraries->lock();
  m_run->Process(bands, bandStrides, output, outputStride, blocks, factors);
  Check();
  return true;
}

std::vector<double> ImpulseResponses(std::shared_ptr<const Libraries> libraries,
                                     const BankConfig& config, int32_t delay,
                                     const std::vector<double>& factors, int64_t* length) {
  const ResponsePlan plan = PlanResponse(config.settings, delay, config.blockLength);
  *length = plan.length;
  Analysis analysis(libraries, config, 1);
  Synthesis synthesis(libraries, config, 1);
  // Taken after both halves are made, because their constructors take the same lock and would wait
  // for it forever. For the same reason MeasureBank is given the hosted runs directly and not
  // through Run.
  const auto held = libraries->lock();
  std::vector<double> rows;
  std::string why;
  if (!MeasureBank(analysis.run(), synthesis.run(), plan, factors, nullptr, &rows, &why))
    throw LibraryFailure(why);
  return rows;
}

}  // namespace sbm
